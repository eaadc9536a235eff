#include "HitTest.h"

namespace {
// Semitone of each 10-pixel slot of an octave. The black keys straddle the
// white-key borders, so D, G and A have no slot in the upper zone.
constexpr int32_t kUpper[14] = {0, 1, 1, 3, 3, 4, 5, 6, 6, 8, 8, 10, 10, 11};
constexpr int32_t kLower[14] = {0, 0, 2, 2, 4, 4, 5, 5, 7, 7, 9, 9, 11, 11};
}  // namespace

int32_t KeyTopRow(int32_t semitone) {
    for (int32_t s : kUpper)
        if (s == semitone) return 0;
    return kLastUpperRow + 1;
}

std::optional<KeyHit> HitTest(int32_t x, int32_t y) {
    if (x < 0 || x >= kKeyboardWidth || y < 0 || y >= kKeyboardHeight) return std::nullopt;
    const int32_t slot = (x % kOctaveWidth) / 10;
    return KeyHit{x / kOctaveWidth, y > kLastUpperRow ? kLower[slot] : kUpper[slot]};
}
