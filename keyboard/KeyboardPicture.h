#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "HitTest.h"

// The keyboard picture: 560 x 70, black keys and lines on white, one label
// per key. Drawn from built-in glyph data, so it is the same on every machine.
// Pixel (x, y) is at index y * kKeyboardWidth + x; 1 is black, 0 white.
using KeyboardPixels = std::array<uint8_t, kKeyboardWidth * kKeyboardHeight>;

// Built on the first call, then shared.
const KeyboardPixels& KeyboardPicture();

// A rectangle of picture pixels, both ends included.
struct PixelRect {
    int32_t x0, x1, y0, y1;
};

// Where picture key 0..47 (PictureKey) is drawn: the rectangles of its own
// colour, its label inside them included; empty for any other number.
std::vector<PixelRect> KeyArea(int32_t key);
