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
enum class NamedKey { None, Space, Up, Down, Left, Right, PageUp, PageDown, F1, F2, F3, F4, F5, F6, F7, F8, F9 };

// Which computer keys play which piano keys: the letters drawn on the
// keys (above), or two rows shaped like a piano's, by the keys' places
// whatever the layout types there: the lower row Z S X D C V G B H N J M
// plays the second octave (C to B) and goes on with , L . ; /, the upper
// row Q 2 W 3 E R 5 T 6 Y 7 U the third and goes on with I 9 O 0 P [ = ];
// F1 to F9 set the velocity (the digits play), the other keys as above.
enum class KeyLayout { Letters, Piano };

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
// The binding of a key in the piano rows: by its name where it has one,
// else by its place (the X keycode, as on Wayland too).
KeyBinding PianoBindingOf(NamedKey key, uint32_t scanCode);

// The letter a US layout types at a key position, for layouts that type no
// Latin letter there: scanCode is the X keycode (evdev code + 8, as on
// Wayland too); 0 where that position types no letter.
char32_t UsLayoutLetter(uint32_t scanCode, bool shift);

// The letter drawn on picture key 0..47 (PictureKey) in a layout; 0 for
// any other, and for a key the layout does not reach. Where both piano
// rows reach a key, the upper row's.
char32_t KeyLabel(int32_t key, KeyLayout layout = KeyLayout::Letters);
// The key that carries a typed letter; any other character plays nothing.
std::optional<KeyHit> LetterKey(char32_t letter);
