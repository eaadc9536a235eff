#pragma once

#include <cstdint>
#include <optional>

// The key under a point of the 560 x 70 keyboard picture.
struct KeyHit {
    int32_t octaveIndex;  // 0..3, from the left
    int32_t semitone;     // 0..11, 0 is C
    bool operator==(const KeyHit&) const = default;
};

inline constexpr int32_t kKeyboardWidth = 560;
inline constexpr int32_t kKeyboardHeight = 70;
inline constexpr int32_t kOctaveWidth = 140;
// Rows 0..35 hold the black keys; from row 36 down only white keys reach.
inline constexpr int32_t kLastUpperRow = 35;

// Whether semitone 0..11 (0 is C) is a black key.
constexpr bool IsBlackKey(int32_t semitone) { return (0b010101001010 >> semitone) & 1; }
// The first row of a key of semitone 0..11: 0 where it reaches the top of
// the picture (the black keys, and C, E, F and B by their narrow strips),
// else the first row below the black keys (D, G and A).
int32_t KeyTopRow(int32_t semitone);

// Pure geometry on a grid of 10-pixel slots. Any x and y may come in (the
// pointer is grabbed and can be anywhere); outside the picture is a miss.
std::optional<KeyHit> HitTest(int32_t x, int32_t y);
