#include <gtest/gtest.h>

#include "KeyMap.h"

namespace {

TEST(KeyLetters, EachLetterPlaysTheKeyThatCarriesIt) {
    struct Case {
        char32_t letter;
        // Empty where no key carries the letter. The labels run o to z, a to l, A to L and M to X,
        // twelve to an octave, which leaves out m, n, Y and Z.
        std::optional<KeyHit> key;
    };
    const Case cases[] = {
        {U'o', KeyHit{0, 0}}, {U'z', KeyHit{0, 11}}, {U'a', KeyHit{1, 0}}, {U'l', KeyHit{1, 11}},
        {U'A', KeyHit{2, 0}}, {U'L', KeyHit{2, 11}}, {U'M', KeyHit{3, 0}}, {U'X', KeyHit{3, 11}},
        {U'm', std::nullopt}, {U'n', std::nullopt}, {U'Y', std::nullopt}, {U'Z', std::nullopt},
        {U'1', std::nullopt}, {U' ', std::nullopt}, {0, std::nullopt},   {U'é', std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(LetterKey(c.letter), c.key) << uint32_t(c.letter);
    // Label and lookup must be inverses over all the keys: key 47 is labelled X, and X gives
    // octave 47 / 12 = 3 and semitone 47 % 12 = 11.
    for (int32_t key = 0; key < 48; ++key) EXPECT_EQ(LetterKey(KeyLabel(key)), (KeyHit{key / 12, key % 12})) << key;
}

TEST(KeyMap, EachKeyDoesWhatTheTableSays) {
    using A = KeyAction;
    struct Case {
        NamedKey key;
        char32_t typed;
        KeyBinding binding;
    };
    // The digits spread 127 over nine steps, rounded to the nearest: 5 gives 127 * 5 / 9 = 70.6,
    // so 71, and 9 gives the full 127. A binding of {} means the key does nothing.
    const Case cases[] = {
        {NamedKey::None, U'o', {A::Note, 0}},       {NamedKey::None, U'X', {A::Note, 47}},
        {NamedKey::None, U'1', {A::Velocity, 14}},  {NamedKey::None, U'2', {A::Velocity, 28}},
        {NamedKey::None, U'3', {A::Velocity, 42}},  {NamedKey::None, U'4', {A::Velocity, 56}},
        {NamedKey::None, U'5', {A::Velocity, 71}},  {NamedKey::None, U'6', {A::Velocity, 85}},
        {NamedKey::None, U'7', {A::Velocity, 99}},  {NamedKey::None, U'8', {A::Velocity, 113}},
        {NamedKey::None, U'9', {A::Velocity, 127}}, {NamedKey::None, U'0', {}},
        {NamedKey::None, U' ', {}},                 {NamedKey::None, 0, {}},
        {NamedKey::Space, 0, {A::Pedal, 0}},        {NamedKey::Up, 0, {A::BendUp, 0}},
        {NamedKey::Down, 0, {A::BendDown, 0}},      {NamedKey::Left, 0, {A::OctaveStep, -1}},
        {NamedKey::Right, 0, {A::OctaveStep, 1}},   {NamedKey::PageUp, 0, {A::ProgramStep, -1}},
        {NamedKey::PageDown, 0, {A::ProgramStep, 1}},
        // A named key is the key, whatever it types.
        {NamedKey::Space, U'a', {A::Pedal, 0}},
    };
    for (const Case& c : cases) {
        const KeyBinding b = BindingOf(c.key, c.typed);
        EXPECT_EQ(b, c.binding) << int(c.key) << " " << uint32_t(c.typed) << ": " << int(b.action) << " " << b.value;
    }
}

TEST(KeyLetters, UsLayoutLettersByKeyPosition) {
    struct Case {
        uint32_t scanCode;
        bool shift;
        char32_t letter;
    };
    // Scan codes are X keycodes. Shift chooses the capital, and positions that hold no letter on a
    // US layout give 0, with Shift or without.
    const Case cases[] = {{24, false, U'q'}, {33, false, U'p'}, {38, false, U'a'}, {38, true, U'A'},
                          {46, true, U'L'},  {52, false, U'z'}, {58, false, U'm'}, {23, false, 0},
                          {34, false, 0},    {47, false, 0},    {59, true, 0},     {0, false, 0}};
    for (const Case& c : cases) EXPECT_EQ(UsLayoutLetter(c.scanCode, c.shift), c.letter) << c.scanCode;
}

// The piano rows by X keycode (a US layout's places): the lower row from
// the second octave's C, the upper from the third's, each on past its B;
// F1 to F9 the velocity; the digits and letters off the rows play nothing.
TEST(PianoRows, EachPlacePlaysThePianoKeyOfItsRow) {
    using A = KeyAction;
    struct Case {
        NamedKey key;
        uint32_t code;
        KeyBinding binding;
        char32_t cap;  // the letter drawn on the key it plays, where it is this one
    };
    const Case cases[] = {
        {NamedKey::None, 52, {A::Note, 12}, U'Z'}, {NamedKey::None, 39, {A::Note, 13}, U'S'},
        {NamedKey::None, 58, {A::Note, 23}, U'M'}, {NamedKey::None, 59, {A::Note, 24}, 0},  // ',' under Q's letter
        {NamedKey::None, 61, {A::Note, 28}, 0},    {NamedKey::None, 24, {A::Note, 24}, U'Q'},
        {NamedKey::None, 11, {A::Note, 25}, U'2'}, {NamedKey::None, 30, {A::Note, 35}, U'U'},
        {NamedKey::None, 31, {A::Note, 36}, U'I'}, {NamedKey::None, 35, {A::Note, 43}, U']'},
        {NamedKey::None, 10, {}, 0},               {NamedKey::None, 13, {}, 0},  // 1 and 4: no black key there
        {NamedKey::None, 38, {}, 0},               {NamedKey::None, 0, {}, 0},
        {NamedKey::F1, 67, {A::Velocity, 14}, 0},  {NamedKey::F9, 75, {A::Velocity, 127}, 0},
        {NamedKey::Space, 65, {A::Pedal, 0}, 0},   {NamedKey::Left, 113, {A::OctaveStep, -1}, 0},
        {NamedKey::PageDown, 117, {A::ProgramStep, 1}, 0},
    };
    for (const Case& c : cases) {
        const KeyBinding b = PianoBindingOf(c.key, c.code);
        EXPECT_EQ(b, c.binding) << c.code << ": " << int(b.action) << " " << b.value;
        if (c.cap) {
            EXPECT_EQ(KeyLabel(b.value, KeyLayout::Piano), c.cap) << c.code;
        }
    }
    // Keys the rows do not reach carry no letter; the letters' layout is as drawn.
    for (int32_t key : {0, 11, 44, 47}) EXPECT_EQ(KeyLabel(key, KeyLayout::Piano), 0u) << key;
    EXPECT_EQ(KeyLabel(12, KeyLayout::Letters), U'a');
    // F1 in the letters' layout does nothing, as before.
    EXPECT_EQ(BindingOf(NamedKey::F1, 0), KeyBinding{});
}

}  // namespace
