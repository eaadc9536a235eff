#include "KeyboardPicture.h"

#include <algorithm>
#include <cstring>

#include "KeyMap.h"
#include "KeyboardGeometry.h"

namespace {

struct Glyph {
    char c;
    const char* rows[16];  // '#' is ink; row 12 is the baseline
};

const Glyph kGlyphs[] = {
#include "KeyboardGlyphs.inc"
};

const Glyph* GlyphFor(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

struct Canvas {
    KeyboardPixels px{};
    void Set(int x, int y, uint8_t v) { px[size_t(y * kKeyboardWidth + x)] = v; }
    void Fill(int x0, int x1, int y0, int y1, uint8_t v) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Set(x, y, v);
    }
    // Glyph ink centred on column centre2 / 2 (half columns allowed), its top line at row top.
    void Label(char c, int centre2, int top, uint8_t ink) {
        const Glyph* g = GlyphFor(c);
        if (!g) return;
        const int width = int(std::strlen(g->rows[0]));
        const int left = (centre2 - (width - 1)) / 2;
        for (int r = 0; r < 16; ++r)
            for (int col = 0; col < width; ++col)
                if (g->rows[r][col] == '#') Set(left + col, top + r, ink);
    }
};

constexpr uint8_t kBlack = 1, kWhite = 0;
constexpr int kLastRow = kKeyboardHeight - 1, kLastColumn = kKeyboardWidth - 1;

// Octave 1's B ("l") is drawn by hand, not from a glyph.
constexpr int kHandDrawnKey = 12 + 11;
char LabelOf(int o, int semitone) {
    const int key = o * 12 + semitone;
    return key == kHandDrawnKey ? ' ' : char(KeyLabel(key));
}
using BlackKey = PictureBlackKey;
constexpr const BlackKey (&kBlackKeys)[5] = kPictureBlackKeys;

KeyboardPixels Draw() {
    Canvas c;
    c.Fill(0, kLastColumn, 0, 0, kBlack);
    c.Fill(0, kLastColumn, kLastRow, kLastRow, kBlack);
    c.Fill(0, 0, 0, kLastRow, kBlack);
    c.Fill(kLastColumn, kLastColumn, 0, kLastRow, kBlack);
    for (int o = 0; o < 4; ++o) {
        const int X = o * kOctaveWidth;
        for (int dx : {0, 60}) c.Fill(X + dx, X + dx, 0, kLastRow, kBlack);
        for (int dx : {20, 40, 80, 100, 120}) c.Fill(X + dx, X + dx, 36, 68, kBlack);
        for (const BlackKey& k : kBlackKeys) c.Fill(X + k.from, X + k.to, 1, 35, kBlack);
        // The bars under each group close the white gaps between black keys.
        c.Fill(X + 10, X + 50, 35, 35, kBlack);
        c.Fill(X + 70, X + 130, 35, 35, kBlack);

        const int whiteTop = o == 3 ? 50 : 51;
        for (int k = 0; k < 7; ++k)
            c.Label(LabelOf(o, kWhiteSemitones[k]), 2 * (X + 20 * k + 10), whiteTop, kBlack);
        for (const BlackKey& k : kBlackKeys) c.Label(LabelOf(o, k.semitone), X + k.from + X + k.to, 14, kWhite);
    }
    // Octave 1's B: a stroke with a flag to the upper left.
    c.Fill(270, 270, 51, 63, kBlack);
    c.Set(269, 52, kBlack);
    return c.px;
}

}  // namespace

const KeyboardPixels& KeyboardPicture() {
    static const KeyboardPixels picture = Draw();
    return picture;
}

std::vector<PixelRect> KeyArea(int32_t key) {
    if (key < 0 || key >= 48) return {};
    const int X = (key / 12) * kOctaveWidth, semitone = key % 12;
    const int right = kLastColumn - 1;  // the frame takes the last column
    for (const BlackKey& k : kBlackKeys)
        if (k.semitone == semitone) return {{X + k.from, X + k.to, 1, kLastUpperRow - 1}};
    int white = 0;
    while (kWhiteSemitones[white] != semitone) ++white;
    const int left = X + 20 * white + 1;
    std::vector<PixelRect> area{{left, std::min(left + 18, right), kLastUpperRow + 1, kLastRow - 1}};
    // Above the lower field: a strip beside the black keys, or the gap between two.
    switch (semitone) {
    case 0: area.push_back({X + 1, X + 9, 1, kLastUpperRow}); break;
    case 4: area.push_back({X + 51, X + 59, 1, kLastUpperRow}); break;
    case 5: area.push_back({X + 61, X + 69, 1, kLastUpperRow}); break;
    case 11: area.push_back({X + 131, std::min(X + 139, right), 1, kLastUpperRow}); break;
    case 2: area.push_back({X + 30, X + 30, 1, kLastUpperRow - 1}); break;
    case 7: area.push_back({X + 90, X + 90, 1, kLastUpperRow - 1}); break;
    case 9: area.push_back({X + 110, X + 110, 1, kLastUpperRow - 1}); break;
    }
    return area;
}
