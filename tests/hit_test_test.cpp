/*
 * Checks HitTest against a second, hand-written map of the keys, over a picture 560 pixels wide
 * and 70 high that holds four octaves of 140 pixels. One test compares every pixel with that map,
 * and others pin down the borders and extreme coordinates and probe outside the picture. The last
 * walks along one upper row to show which keys can be reached there and in what order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <span>

#include "HitTest.h"

namespace {

// The key areas of one octave as a player sees them, written independently
// of the slot tables: white keys of 20 pixels below, and above the black
// keys with the strips of C, E, F and B beside them.
int32_t ExpectedSemitone(int32_t xInOctave, int32_t y) {
    struct Area { int32_t from, to, semitone; };
    static const Area lower[] = {{0, 19, 0}, {20, 39, 2}, {40, 59, 4}, {60, 79, 5},
                                 {80, 99, 7}, {100, 119, 9}, {120, 139, 11}};
    // Both ends of a range belong to it: x 29 is still semitone 1 and x 30 is already 3, so D has
    // no area up here.
    static const Area upper[] = {{0, 9, 0}, {10, 29, 1}, {30, 49, 3}, {50, 59, 4}, {60, 69, 5},
                                 {70, 89, 6}, {90, 109, 8}, {110, 129, 10}, {130, 139, 11}};
    for (const Area& a : (y >= 36 ? std::span<const Area>(lower) : std::span<const Area>(upper)))
        if (xInOctave >= a.from && xInOctave <= a.to) return a.semitone;
    // Reached only for an x outside 0 to 139, since both tables cover that range without a gap.
    return -1;
}

TEST(HitTest, EveryPixelOfThePictureHitsItsKey) {
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 560; ++x) {
            const auto hit = HitTest(x, y);
            ASSERT_TRUE(hit) << x << "," << y;
            // For example, x 559 gives octave 559 / 140 = 3 and 559 % 140 = 139, which is semitone
            // 11.
            ASSERT_EQ(*hit, (KeyHit{x / 140, ExpectedSemitone(x % 140, y)})) << x << "," << y;
        }
}

TEST(HitTest, EdgeCases) {
    struct Case { int32_t x, y; std::optional<KeyHit> expected; };
    // Integer division rounds toward zero, so -1 / 140 is 0: a negative x must be refused before
    // dividing, or it would land in the first octave.
    const Case cases[] = {
        {0, 0, KeyHit{0, 0}},      {559, 69, KeyHit{3, 11}},  // both corners
        {25, 35, KeyHit{0, 1}},    {25, 36, KeyHit{0, 2}},    // the zone border
        {140, 50, KeyHit{1, 0}},   {280, 50, KeyHit{2, 0}},   {420, 50, KeyHit{3, 0}},
        {139, 0, KeyHit{0, 11}},   {139, 69, KeyHit{0, 11}},
        {29, 10, KeyHit{0, 1}},    {30, 10, KeyHit{0, 3}},    // the white gap plays D sharp
        {50, 10, KeyHit{0, 4}},
        {560, 10, std::nullopt},   {10, 70, std::nullopt},    {-1, 10, std::nullopt},
        {10, -1, std::nullopt},    {INT_MIN, INT_MIN, std::nullopt},
        {INT_MAX, 10, std::nullopt}, {10, INT_MAX, std::nullopt}, {-140, 10, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(HitTest, EverythingAroundThePictureMisses) {
    for (int32_t x = -300; x < 900; ++x)
        for (int32_t y : {-1000, -2, -1, 70, 71, 5000}) ASSERT_FALSE(HitTest(x, y)) << x << "," << y;
    for (int32_t y = -300; y < 400; ++y)
        for (int32_t x : {-1000, -1, 560, 561, 100000}) ASSERT_FALSE(HitTest(x, y)) << x << "," << y;
}

TEST(HitTest, UpperZoneSweepNeverPlaysDGOrA) {
    std::vector<int32_t> seen;
    for (int32_t x = 0; x < 140; ++x) {
        const int32_t s = HitTest(x, 10)->semitone;
        // Only neighbouring repeats are merged, so a key that came back further right would show
        // up twice and fail the comparison.
        if (seen.empty() || seen.back() != s) seen.push_back(s);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 8, 10, 11}));
}

}  // namespace
