#pragma once

#include <array>
#include <cstdint>

#include "HitTest.h"

// The keyboard picture: 560 x 70, black keys and lines on white, one label
// per key. Drawn from built-in glyph data, so it is the same on every machine.
// Pixel (x, y) is at index y * kKeyboardWidth + x; 1 is black, 0 white.
using KeyboardPixels = std::array<uint8_t, kKeyboardWidth * kKeyboardHeight>;

// Built on the first call, then shared.
const KeyboardPixels& KeyboardPicture();
