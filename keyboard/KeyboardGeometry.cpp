#include "KeyboardGeometry.h"

#include <algorithm>

namespace {
// Of the picture's 70 rows, the black keys and the bar under them take 36.
constexpr int32_t kBlackRows = kLastUpperRow + 1;
constexpr int32_t kPictureWhite = 20;

// num / den to the nearest whole number, halves up, for any sign.
int32_t Round(int64_t num, int64_t den) {
    const int64_t twice = 2 * num + den, by = 2 * den;
    return int32_t(twice >= 0 ? twice / by : -((-twice + by - 1) / by));
}

bool IsWhite(int32_t key) { return !IsBlackKey(HitOfKey(key).semitone); }

// A black key's columns against the line between its white neighbours, as
// the picture draws them: C# from 10 to 29 beside the line at 20, and so on.
struct Offsets {
    int32_t from, to;
};
Offsets PictureOffsets(int32_t semitone) {
    for (const PictureBlackKey& k : kPictureBlackKeys)
        if (k.semitone == semitone) {
            int32_t right = 0;  // the white key to its right, from C
            while (kWhiteSemitones[right] < semitone) ++right;
            return {k.from - kPictureWhite * right, k.to - kPictureWhite * right};
        }
    return {0, -1};
}
}  // namespace

std::optional<KeyRange> KeyRange::OfKeys(int32_t keys) {
    switch (keys) {
    case 25: case 37: case 48: case 49: case 61: return KeyRange{0, keys};
    case 76: return KeyRange{28 - 36, 76};  // E1 to G7 at the default Octave
    case 88: return KeyRange{21 - 36, 88};  // A0 to C8
    default: return std::nullopt;
    }
}

int32_t KeyboardGeometry::NaturalWidth(const KeyRange& range) {
    int32_t whites = 0;
    for (int32_t k = range.first; k <= range.Last(); ++k) whites += IsWhite(k);
    return whites * kPictureWhite;
}

KeyboardGeometry::KeyboardGeometry(int32_t width, int32_t height, int32_t line, KeyRange range)
    : picture_(false), height_(std::max(height, 2)), line_(std::max(line, 1)), range_(range) {
    for (int32_t k = range.first; k <= range.Last(); ++k)
        if (IsWhite(k)) whiteKeys_.push_back(k);
    whites_ = int32_t(whiteKeys_.size());
    width_ = std::max(width, whites_);
    for (int32_t w = 0; w <= whites_; ++w) edges_.push_back(Round(int64_t(w) * width_, whites_));
    blackBottom_ = std::max(Round(int64_t(kBlackRows) * height_, kKeyboardHeight) - 1, 0);
    // Each black key between two white keys of the range.
    for (int32_t w = 0; w + 1 < whites_; ++w) {
        if (whiteKeys_[size_t(w + 1)] - whiteKeys_[size_t(w)] != 2) continue;
        const int32_t key = whiteKeys_[size_t(w)] + 1;
        const Offsets o = PictureOffsets(HitOfKey(key).semitone);
        // Scaled by the two white keys' mean width.
        const int64_t pair = edges_[size_t(w + 2)] - edges_[size_t(w)];
        const int32_t between = edges_[size_t(w + 1)];
        blacks_.push_back({between + Round(o.from * pair, 2 * kPictureWhite),
                           between + Round((o.to + 1) * pair, 2 * kPictureWhite) - 1, key});
    }
}

std::optional<KeyHit> KeyboardGeometry::Hit(int32_t x, int32_t y) const {
    if (picture_) return HitTest(x, y);
    if (x < 0 || x >= width_ || y < 0 || y >= height_) return std::nullopt;
    if (y <= blackBottom_)
        for (const Span& s : blacks_)
            if (x >= s.from && x <= s.to) return HitOfKey(s.key);
    // The last edge at or left of x: the white key x is on.
    const auto white = std::upper_bound(edges_.begin(), edges_.end(), x) - edges_.begin() - 1;
    return HitOfKey(whiteKeys_[size_t(white)]);
}

int32_t KeyboardGeometry::TopRow(int32_t semitone) const {
    if (picture_) return KeyTopRow(semitone);
    return KeyTopRow(semitone) == 0 ? 0 : blackBottom_ + 1;
}

int32_t KeyboardGeometry::BottomRow(int32_t semitone) const {
    if (picture_) return IsBlackKey(semitone) ? kLastUpperRow : kKeyboardHeight - 1;
    return IsBlackKey(semitone) ? blackBottom_ : height_ - 1;
}
