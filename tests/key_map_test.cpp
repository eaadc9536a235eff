/*
 * Checks the lookups behind playing from the computer keyboard, with tables of inputs and expected
 * results. A typed character leads to one of 48 keys, a named key or a character leads to an
 * action with a value, and a key's position leads to the letter a US layout has there. The lookups
 * are plain functions without shared state, so the tests need no window and can run in any order.
 */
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

}  // namespace
