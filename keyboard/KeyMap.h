#pragma once

#include <cstdint>
#include <optional>

#include "HitTest.h"

// What each key of the computer keyboard does while the keyboard window
// plays from it: one table, in KeyMap.cpp.
//   letters  o..z on octave 0, a..l on octave 1, A..L on octave 2, M..X on
//            octave 3, each C to B: the key drawn with the letter plays;
//   1..9     velocity round(127 * n / 9);
//   Space    the sustain pedal, held while the key is held;
//   Up/Down  bend the pitch up or down while held;
//   Left/Right        the octave down or up;
//   Page Up/Page Down the program back or forward.

// Keys that type no character, by what they are, whatever the toolkit calls them.
enum class NamedKey { None, Space, Up, Down, Left, Right, PageUp, PageDown };

enum class KeyAction { None, Note, Velocity, Pedal, BendUp, BendDown, OctaveStep, ProgramStep };

struct KeyBinding {
    KeyAction action = KeyAction::None;
    // Note: the picture key 0..47; Velocity: 1..127; the steps: -1 or +1.
    int32_t value = 0;
    bool operator==(const KeyBinding&) const = default;
};

// The binding of a key: by its name where it has one, else by the
// character it types (0 for none).
KeyBinding BindingOf(NamedKey key, char32_t typed);

// The letter a US layout types at a key position, for layouts that type no
// Latin letter there: scanCode is the X keycode (evdev code + 8, as on
// Wayland too); 0 where that position types no letter.
char32_t UsLayoutLetter(uint32_t scanCode, bool shift);

// The letter drawn on picture key 0..47 (PictureKey); 0 for any other.
char32_t KeyLabel(int32_t key);
// The key that carries a typed letter; any other character plays nothing.
std::optional<KeyHit> LetterKey(char32_t letter);
