// Any position on the picture, and on the keys at any size, scale and
// range: a hit exactly inside, with a key of the range; black keys only in
// their rows and where they are drawn; below them the white key of that
// column; the picture's own geometry is its hit test.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KeyboardGeometry.h"

namespace {

void Picture(int32_t x, int32_t y) {
    const auto hit = HitTest(x, y);
    const bool inside = x >= 0 && x < kKeyboardWidth && y >= 0 && y < kKeyboardHeight;
    if (hit.has_value() != inside) std::abort();
    if (hit && (hit->octaveIndex != x / kOctaveWidth || hit->semitone < 0 || hit->semitone > 11)) std::abort();
    // Black keys only in the upper zone.
    if (hit && y > kLastUpperRow && IsBlackKey(hit->semitone)) std::abort();
    if (KeyboardGeometry().Hit(x, y) != hit) std::abort();
}

void Shapes(uint16_t width, uint16_t height, uint8_t line, uint8_t choice, int32_t x, int32_t y) {
    const KeyRange range = *KeyRange::OfKeys(KeyRange::kChoices[choice % std::size(KeyRange::kChoices)]);
    const KeyboardGeometry g(width, height, 1 + line % 4, range);
    const auto hit = g.Hit(x, y);
    const bool inside = x >= 0 && x < g.Width() && y >= 0 && y < g.Height();
    if (hit.has_value() != inside) std::abort();
    if (!hit) return;
    const int32_t key = PictureKey(*hit);
    if (key < range.first || key > range.Last() || hit->semitone < 0 || hit->semitone > 11) std::abort();
    bool onBlack = false;
    for (const KeyboardGeometry::Span& s : g.Blacks()) {
        if (s.from > s.to || s.from < 0 || s.to >= g.Width()) std::abort();
        onBlack |= y <= g.BlackBottom() && x >= s.from && x <= s.to && s.key == key;
    }
    if (IsBlackKey(hit->semitone) != onBlack) std::abort();
    if (!onBlack && g.Hit(x, std::min(g.BlackBottom() + 1, g.Height() - 1)) != hit) std::abort();
    if (g.TopRow(hit->semitone) > g.BottomRow(hit->semitone)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int32_t x, y;
    std::memcpy(&x, data, 4);
    std::memcpy(&y, data + 4, 4);
    Picture(x, y);
    if (size < 14) return 0;
    uint16_t width, height;
    std::memcpy(&width, data + 8, 2);
    std::memcpy(&height, data + 10, 2);
    Shapes(width, height, data[12], data[13], x, y);
    return 0;
}
