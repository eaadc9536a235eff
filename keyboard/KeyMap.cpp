#include "KeyMap.h"

#include <string_view>

namespace {

// Each row: the characters that type it, or the named key; what it does;
// the value of its first character, counting up by one along the row.
struct Row {
    std::u32string_view typed;
    NamedKey key;
    KeyAction action;
    int32_t first;
};

constexpr Row kKeyMap[] = {
    {U"opqrstuvwxyz", NamedKey::None, KeyAction::Note, 0},
    {U"abcdefghijkl", NamedKey::None, KeyAction::Note, 12},
    {U"ABCDEFGHIJKL", NamedKey::None, KeyAction::Note, 24},
    {U"MNOPQRSTUVWX", NamedKey::None, KeyAction::Note, 36},
    {U"123456789", NamedKey::None, KeyAction::Velocity, 1},
    {U"", NamedKey::Space, KeyAction::Pedal, 0},
    {U"", NamedKey::Up, KeyAction::BendUp, 0},
    {U"", NamedKey::Down, KeyAction::BendDown, 0},
    {U"", NamedKey::Left, KeyAction::OctaveStep, -1},
    {U"", NamedKey::Right, KeyAction::OctaveStep, +1},
    {U"", NamedKey::PageUp, KeyAction::ProgramStep, -1},
    {U"", NamedKey::PageDown, KeyAction::ProgramStep, +1},
};

constexpr int32_t kVelocitySteps = 9;

// The piano rows by X keycode (a US layout's places), with the keycap each
// has there: the lower from the second octave's C, the upper from the third's.
struct PianoKey {
    uint32_t code;
    char32_t cap;
    int32_t key;
};
constexpr PianoKey kPianoRows[] = {
    // Upper first: where both reach a key, its letter is the upper row's.
    {24, U'Q', 24}, {11, U'2', 25}, {25, U'W', 26}, {12, U'3', 27}, {26, U'E', 28}, {27, U'R', 29},
    {14, U'5', 30}, {28, U'T', 31}, {15, U'6', 32}, {29, U'Y', 33}, {16, U'7', 34}, {30, U'U', 35},
    {31, U'I', 36}, {18, U'9', 37}, {32, U'O', 38}, {19, U'0', 39}, {33, U'P', 40}, {34, U'[', 41},
    {21, U'=', 42}, {35, U']', 43},
    {52, U'Z', 12}, {39, U'S', 13}, {53, U'X', 14}, {40, U'D', 15}, {54, U'C', 16}, {55, U'V', 17},
    {42, U'G', 18}, {56, U'B', 19}, {43, U'H', 20}, {57, U'N', 21}, {44, U'J', 22}, {58, U'M', 23},
    {59, U',', 24}, {46, U'L', 25}, {60, U'.', 26}, {47, U';', 27}, {61, U'/', 28},
};

// Where a US layout types the letters, by X keycode, from the top letter
// row down: q..p at 24..33, a..l at 38..46, z..m at 52..58.
constexpr struct {
    uint32_t from;
    std::string_view letters;
} kUsRows[] = {{24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};

}  // namespace

KeyBinding BindingOf(NamedKey key, char32_t typed) {
    for (const Row& row : kKeyMap) {
        if (key != NamedKey::None) {
            if (row.key == key) return {row.action, row.first};
            continue;
        }
        const auto at = row.typed.find(typed);
        if (typed == 0 || at == std::u32string_view::npos) continue;
        const int32_t n = row.first + int32_t(at);
        if (row.action == KeyAction::Velocity) return {row.action, (127 * n + kVelocitySteps / 2) / kVelocitySteps};
        return {row.action, n};
    }
    return {};
}

KeyBinding PianoBindingOf(NamedKey key, uint32_t scanCode) {
    if (key >= NamedKey::F1 && key <= NamedKey::F9) {
        const int32_t n = int32_t(key) - int32_t(NamedKey::F1) + 1;
        return {KeyAction::Velocity, (127 * n + kVelocitySteps / 2) / kVelocitySteps};
    }
    if (key != NamedKey::None) return BindingOf(key, 0);
    for (const PianoKey& k : kPianoRows)
        if (k.code == scanCode) return {KeyAction::Note, k.key};
    return {};
}

char32_t KeyLabel(int32_t key, KeyLayout layout) {
    if (key < 0 || key >= 48) return 0;
    if (layout == KeyLayout::Piano) {
        for (const PianoKey& k : kPianoRows)
            if (k.key == key) return k.cap;
        return 0;
    }
    for (const Row& row : kKeyMap)
        if (row.action == KeyAction::Note && key >= row.first && key < row.first + int32_t(row.typed.size()))
            return row.typed[size_t(key - row.first)];
    return 0;
}

std::optional<KeyHit> LetterKey(char32_t letter) {
    const KeyBinding b = BindingOf(NamedKey::None, letter);
    if (b.action != KeyAction::Note) return std::nullopt;
    return KeyHit{b.value / 12, b.value % 12};
}

char32_t UsLayoutLetter(uint32_t scanCode, bool shift) {
    for (const auto& row : kUsRows) {
        if (scanCode < row.from || scanCode >= row.from + row.letters.size()) continue;
        const auto c = char32_t(row.letters[scanCode - row.from]);
        return shift ? c - U'a' + U'A' : c;
    }
    return 0;
}
