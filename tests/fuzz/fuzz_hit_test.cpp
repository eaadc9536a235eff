// Any position: a hit exactly inside the picture, with a key in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HitTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int32_t x, y;
    std::memcpy(&x, data, 4);
    std::memcpy(&y, data + 4, 4);
    const auto hit = HitTest(x, y);
    const bool inside = x >= 0 && x < kKeyboardWidth && y >= 0 && y < kKeyboardHeight;
    if (hit.has_value() != inside) std::abort();
    if (hit && (hit->octaveIndex != x / kOctaveWidth || hit->semitone < 0 || hit->semitone > 11)) std::abort();
    // Black keys only in the upper zone.
    if (hit && y > kLastUpperRow) {
        const int s = hit->semitone;
        if (s == 1 || s == 3 || s == 6 || s == 8 || s == 10) std::abort();
    }
    return 0;
}
