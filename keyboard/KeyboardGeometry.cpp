#include "KeyboardGeometry.h"

#include <algorithm>

namespace {
constexpr int32_t kWhiteKeys = 28, kPictureOctave = 140;
// Of the picture's 70 rows, the black keys and the bar under them take 36.
constexpr int32_t kBlackRows = kLastUpperRow + 1;

int32_t Scaled(int32_t at, int32_t size, int32_t of) { return int32_t((int64_t(at) * size + of / 2) / of); }
}  // namespace

KeyboardGeometry::KeyboardGeometry(int32_t width, int32_t height, int32_t line)
    : picture_(false), width_(std::max(width, kWhiteKeys)), height_(std::max(height, 2)), line_(std::max(line, 1)) {
    for (int32_t w = 0; w <= kWhiteKeys; ++w) edges_[size_t(w)] = Scaled(w, width_, kWhiteKeys);
    blackBottom_ = std::max(Scaled(kBlackRows, height_, kKeyboardHeight) - 1, 0);
}

KeyboardGeometry::Span KeyboardGeometry::Black(int32_t octave, int32_t black) const {
    const PictureBlackKey& k = kPictureBlackKeys[black];
    const int32_t x = edges_[size_t(octave * 7)], size = edges_[size_t(octave * 7 + 7)] - x;
    return {x + Scaled(k.from, size, kPictureOctave), x + Scaled(k.to + 1, size, kPictureOctave) - 1, k.semitone};
}

std::optional<KeyHit> KeyboardGeometry::Hit(int32_t x, int32_t y) const {
    if (picture_) return HitTest(x, y);
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return std::nullopt;
    // The last edge at or left of x: the white key x is on.
    const int32_t white = int32_t(std::upper_bound(edges_.begin(), edges_.end(), x) - edges_.begin()) - 1;
    const int32_t octave = white / 7;
    if (y <= blackBottom_)
        for (int32_t b = 0; b < 5; ++b)
            if (const Span s = Black(octave, b); x >= s.from && x <= s.to) return KeyHit{octave, s.semitone};
    return KeyHit{octave, kWhiteSemitones[white % 7]};
}

int32_t KeyboardGeometry::TopRow(int32_t semitone) const {
    if (picture_) return KeyTopRow(semitone);
    return KeyTopRow(semitone) == 0 ? 0 : blackBottom_ + 1;
}

int32_t KeyboardGeometry::BottomRow(int32_t semitone) const {
    if (picture_) return IsBlackKey(semitone) ? kLastUpperRow : kKeyboardHeight - 1;
    return IsBlackKey(semitone) ? blackBottom_ : height_ - 1;
}
