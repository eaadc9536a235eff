#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "HitTest.h"

// Where each of the four octaves' keys is, at the keyboard's size: what the
// hit test, the picture, the marks and velocity by height all read.
//
// Made with no size it is the 560 x 70 picture, in its own pixels: its hit
// test and its rows, exactly. Made with a size (in device pixels, so lines
// and edges fall on whole pixels at any scale), the keys are shapes that
// fill it: 28 white keys of whole pixels, the black keys placed in each
// octave as the picture places them, over the upper 36 of its 70 rows.
class KeyboardGeometry {
public:
    KeyboardGeometry() = default;
    // width and height in device pixels; line: the width of every line
    // between keys and of the frame, in device pixels (at least 1).
    KeyboardGeometry(int32_t width, int32_t height, int32_t line);

    // The picture's own geometry (no size given).
    bool IsPicture() const { return picture_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Line() const { return line_; }

    // The key under pixel (x, y); any x and y may come in, outside is a miss.
    std::optional<KeyHit> Hit(int32_t x, int32_t y) const;
    // The rows a pointer's velocity by height runs over on that key: from
    // the first row the key reaches down to its last.
    int32_t TopRow(int32_t semitone) const;
    int32_t BottomRow(int32_t semitone) const;

    // The shapes, for drawing. White key w (0..27 from the left) spans
    // columns WhiteLeft(w) to WhiteLeft(w + 1) - 1, its left line included;
    // black key b of octave o spans Black(o, b) over rows 0..BlackBottom().
    int32_t WhiteLeft(int32_t white) const { return edges_[size_t(white)]; }
    struct Span {
        int32_t from, to;  // columns, both included
        int32_t semitone;
    };
    Span Black(int32_t octave, int32_t black) const;
    int32_t BlackBottom() const { return blackBottom_; }

    bool operator==(const KeyboardGeometry&) const = default;

private:
    bool picture_ = true;
    int32_t width_ = kKeyboardWidth, height_ = kKeyboardHeight, line_ = 1;
    int32_t blackBottom_ = kLastUpperRow;
    std::array<int32_t, 29> edges_{};
};

// The semitones of the white keys in an octave, from C.
inline constexpr int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The picture's black keys in an octave of 140 columns: their columns,
// both included.
struct PictureBlackKey {
    int32_t semitone, from, to;
};
inline constexpr PictureBlackKey kPictureBlackKeys[5] = {
    {1, 10, 29}, {3, 31, 50}, {6, 70, 89}, {8, 91, 109}, {10, 111, 130}};
