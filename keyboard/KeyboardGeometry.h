#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "HitTest.h"

// The keys a keyboard shows: from key first (0 is the picture's first C,
// note 36 at the default Octave), count of them.
struct KeyRange {
    int32_t first = 0, count = 48;
    // The picture's four octaves, and the ranges players know: 25 to 61
    // keys C to C from the picture's first C, 76 E to G, 88 A to C.
    static std::optional<KeyRange> OfKeys(int32_t keys);
    static constexpr int32_t kChoices[] = {25, 37, 48, 49, 61, 76, 88};
    int32_t Last() const { return first + count - 1; }
    bool operator==(const KeyRange&) const = default;
};

// The key a hit names: 0 to 47 on the picture, counted from its first C.
constexpr int32_t PictureKey(const KeyHit& hit) { return hit.octaveIndex * 12 + hit.semitone; }
// And back.
constexpr KeyHit HitOfKey(int32_t key) { return {key >= 0 ? key / 12 : -((11 - key) / 12), ((key % 12) + 12) % 12}; }

// Where each key is, at the keyboard's size: what the hit test, the
// picture, the marks and velocity by height all read.
//
// Made with no size it is the 560 x 70 picture of four octaves, in its own
// pixels: its hit test and its rows, exactly. Made with a size (in device
// pixels, so lines and edges fall on whole pixels at any scale), the keys
// of the range are shapes that fill it: white keys of whole pixels, each
// black key placed against its white neighbours as the picture places it,
// over the upper 36 of its 70 rows.
class KeyboardGeometry {
public:
    KeyboardGeometry() = default;
    // width and height in device pixels; line: the width of every line
    // between keys and of the frame, in device pixels (at least 1).
    KeyboardGeometry(int32_t width, int32_t height, int32_t line, KeyRange range = {});

    // The picture's own geometry (no size given).
    bool IsPicture() const { return picture_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Line() const { return line_; }
    const KeyRange& Range() const { return range_; }

    // The key under pixel (x, y); any x and y may come in, outside is a miss.
    std::optional<KeyHit> Hit(int32_t x, int32_t y) const;
    // The rows a pointer's velocity by height runs over on that key: from
    // the first row the key reaches down to its last.
    int32_t TopRow(int32_t semitone) const;
    int32_t BottomRow(int32_t semitone) const;

    // The shapes, for drawing. White key w (0 from the left) spans columns
    // WhiteLeft(w) to WhiteLeft(w + 1) - 1, its left line included; each
    // black key spans its columns over rows 0..BlackBottom().
    int32_t Whites() const { return whites_; }
    int32_t WhiteLeft(int32_t white) const { return edges_[size_t(white)]; }
    int32_t WhiteKey(int32_t white) const { return whiteKeys_[size_t(white)]; }
    struct Span {
        int32_t from, to;  // columns, both included
        int32_t key;
        bool operator==(const Span&) const = default;
    };
    const std::vector<Span>& Blacks() const { return blacks_; }
    int32_t BlackBottom() const { return blackBottom_; }
    // Whole white keys at the picture's 20 columns each: a range's own width.
    static int32_t NaturalWidth(const KeyRange& range);

    bool operator==(const KeyboardGeometry&) const = default;

private:
    bool picture_ = true;
    int32_t width_ = kKeyboardWidth, height_ = kKeyboardHeight, line_ = 1;
    KeyRange range_;
    int32_t blackBottom_ = kLastUpperRow;
    int32_t whites_ = 28;
    std::vector<int32_t> edges_, whiteKeys_;
    std::vector<Span> blacks_;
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
