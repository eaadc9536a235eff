/*
 * Compares the generated keyboard picture, 560 by 70 pixels of 0 or 1, with coordinates worked out
 * by hand. Small helpers read a pixel, check that a rectangle has one colour, or measure the
 * extent of the ink inside it. Fixed parts such as lines and black keys are compared pixel by
 * pixel, while labels are judged by their extent, so the shape of a letter may vary as long as it
 * keeps to its rows and its centre.
 */
#include <gtest/gtest.h>

#include <string>

#include "KeyboardPicture.h"

// Expectations written from the picture's description: frame, key lines,
// black keys, gaps, bars, white fields, labels.
namespace {

// Pixels are stored row by row, 560 to a row. There is no range check: x = 560 would read the
// first pixel of the next row, so callers stay within 0 to 559 and 0 to 69.
bool Black(int x, int y) { return KeyboardPicture()[size_t(y * 560 + x)] == 1; }

// Starts inside out, left beyond right and top beyond bottom, so the first pixel found sets all
// four sides. While right is still -1 nothing was found.
struct Box { int left = 10000, right = -1, top = 10000, bottom = -1; bool Empty() const { return right < 0; } };

// Ink of the pixels in a rectangle that have the given colour.
Box InkIn(int x0, int x1, int y0, int y1, bool black) {
    Box b;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (Black(x, y) == black) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Both ends of each range belong to the rectangle. The first wrong pixel leaves this helper, so a
// misplaced part gives one message and not hundreds, and the caller goes on with the next part.
void ExpectRect(int x0, int x1, int y0, int y1, bool black, const std::string& what) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            ASSERT_EQ(Black(x, y), black) << what << " at " << x << "," << y;
}

TEST(KeyboardPicture, OnlyBlackAndWhite) {
    // Black() takes anything but 1 for white, so a stray value such as 2 would pass the other
    // tests unnoticed.
    for (uint8_t v : KeyboardPicture()) ASSERT_LE(v, 1);
}

TEST(KeyboardPicture, FrameLinesKeysGapsAndBars) {
    ExpectRect(0, 559, 0, 0, true, "top frame");
    ExpectRect(0, 559, 69, 69, true, "bottom frame");
    ExpectRect(0, 0, 0, 69, true, "left frame");
    ExpectRect(559, 559, 0, 69, true, "right frame");
    for (int o = 0; o < 4; ++o) {
        // An octave is seven white keys of 20 pixels, 140 in all.
        const int X = 140 * o;
        const std::string oct = " of octave " + std::to_string(o);
        // These lines run the full height because no black key lies over them: they stand before C
        // and between E and F. The others begin at row 36, under the black keys.
        for (int dx : {0, 60}) ExpectRect(X + dx, X + dx, 0, 69, true, "long key line" + oct);
        for (int dx : {20, 40, 80, 100, 120}) ExpectRect(X + dx, X + dx, 36, 68, true, "short key line" + oct);
        // Black keys, above and below the rows where their labels sit.
        struct { int from, to; const char* name; } keys[] = {
            {10, 29, "C#"}, {31, 50, "D#"}, {70, 89, "F#"}, {91, 109, "G#"}, {111, 130, "A#"}};
        for (const auto& k : keys) {
            // Rows 14 to 29 are left out here, since the label's white ink falls in them.
            ExpectRect(X + k.from, X + k.to, 1, 13, true, std::string(k.name) + oct);
            ExpectRect(X + k.from, X + k.to, 30, 35, true, std::string(k.name) + oct);
            // The key's edge columns stay black beside the label too.
            ExpectRect(X + k.from, X + k.from, 1, 35, true, std::string(k.name) + " left edge" + oct);
            ExpectRect(X + k.to, X + k.to, 1, 35, true, std::string(k.name) + " right edge" + oct);
        }
        for (int dx : {30, 90, 110}) {
            ExpectRect(X + dx, X + dx, 1, 34, false, "gap" + oct);
            ExpectRect(X + dx, X + dx, 35, 35, true, "bar under the gap" + oct);
        }
        ExpectRect(X + 10, X + 50, 35, 35, true, "bar C#-D#" + oct);
        ExpectRect(X + 70, X + 130, 35, 35, true, "bar F#-A#" + oct);
        // White strips in the upper zone, and the white fields above and below the labels.
        const int bEnd = o == 3 ? 558 - X : 139;
        for (auto [from, to] : {std::pair{1, 9}, {51, 59}, {61, 69}, {131, bEnd}})
            ExpectRect(X + from, X + to, 1, 35, false, "white strip" + oct);
        for (int k = 0; k < 7; ++k) {
            const int to = (k == 6) ? bEnd : 20 * k + 19;
            // Rows 50 to 66 are skipped because label ink may fall there.
            ExpectRect(X + 20 * k + 1, X + to, 36, 49, false, "white key above its label" + oct);
            ExpectRect(X + 20 * k + 1, X + to, 67, 68, false, "white key below its label" + oct);
        }
    }
}

// Label rows: where the tops and the baseline of each kind of letter fall.
struct LabelRows { int capTop, xTop, baseline, descender; };

// Letters are sorted by shape. Capitals and ascenders start at capTop, x-height letters at xTop; a
// letter in neither group, such as t or i, is checked at its bottom edge and centre. With tops at
// 51 and 55 and a baseline at 63, the heights are 13 and 9 rows.
void CheckLabel(char c, const Box& ink, const LabelRows& rows, double centre, const std::string& what) {
    ASSERT_FALSE(ink.Empty()) << what;
    const std::string ascenders = "bdfhkl", descenders = "gjpqy", xLetters = "acemnorsuvwxz";
    if (std::isupper(static_cast<unsigned char>(c))) {
        EXPECT_EQ(ink.top, rows.capTop) << what;
        EXPECT_EQ(ink.bottom, rows.baseline) << what;
        EXPECT_EQ(ink.bottom - ink.top + 1, 13) << what;
        EXPECT_GE(ink.right - ink.left + 1, 3) << what;
        EXPECT_LE(ink.right - ink.left + 1, 11) << what;
    } else {
        if (ascenders.find(c) != std::string::npos) {
            EXPECT_EQ(ink.top, rows.capTop) << what;
        }
        if (xLetters.find(c) != std::string::npos) {
            EXPECT_EQ(ink.top, rows.xTop) << what;
            EXPECT_EQ(ink.bottom - ink.top + 1, 9) << what;
        }
        EXPECT_EQ(ink.bottom, descenders.find(c) != std::string::npos ? rows.descender : rows.baseline) << what;
    }
    EXPECT_LE(std::abs((ink.left + ink.right) / 2.0 - centre), 1.0) << what;
}

TEST(KeyboardPicture, LabelsSitOnTheirRowsCentredOnTheirKeys) {
    // Indexed by octave, then semitone. The ? marks the key whose label is no ordinary letter
    // shape.
    const char* labels[4] = {"opqrstuvwxyz", "abcdefghijk?", "ABCDEFGHIJKL", "MNOPQRSTUVWX"};
    const int whites[7] = {0, 2, 4, 5, 7, 9, 11};
    struct { int semitone, from, to; } blacks[5] = {{1, 10, 29}, {3, 31, 50}, {6, 70, 89}, {8, 91, 109}, {10, 111, 130}};
    for (int o = 0; o < 4; ++o) {
        const int X = 140 * o;
        // Octave 3 has its white key labels one row higher than the others. It carries capitals
        // alone, so its xTop and descender are not read and stay 0.
        const LabelRows white = o == 3 ? LabelRows{50, 0, 62, 0} : LabelRows{51, 55, 63, 66};
        for (int k = 0; k < 7; ++k) {
            const char c = labels[o][whites[k]];
            if (c == '?') continue;  // octave 1's B: see below
            const int to = (k == 6 && o == 3) ? 558 : X + 20 * k + 19;
            CheckLabel(c, InkIn(X + 20 * k + 1, to, 36, 68, true), white, X + 20 * k + 10,
                       std::string("white key label ") + c);
        }
        for (const auto& b : blacks) {
            const char c = labels[o][b.semitone];
            // Black keys carry white ink, so the search is for white. It stops at row 34, above
            // the bar, and the centre may fall between two pixels: (10 + 29) / 2.0 = 19.5.
            CheckLabel(c, InkIn(X + b.from, X + b.to, 1, 34, false), {14, 18, 26, 29}, X + (b.from + b.to) / 2.0,
                       std::string("black key label ") + c);
        }
    }
}

TEST(KeyboardPicture, OctaveOneBIsAStrokeWithAFlag) {
    // The B of octave 1 starts at 140 + 120 = 260, so column 270 is its centre, and rows 51 to 63
    // are those of a capital in this octave.
    ExpectRect(270, 270, 51, 63, true, "stroke");
    EXPECT_TRUE(Black(269, 52));
    // Nothing else in that key's field: no foot, no other ink.
    for (int y = 36; y <= 68; ++y)
        for (int x = 261; x <= 279; ++x)
            if (!(x == 270 && y >= 51 && y <= 63) && !(x == 269 && y == 52)) {
                ASSERT_FALSE(Black(x, y)) << x << "," << y;
            }
}

}  // namespace
