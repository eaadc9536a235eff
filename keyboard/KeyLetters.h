#pragma once

#include <cstdint>
#include <optional>

#include "HitTest.h"

// The letters drawn on the picture's 48 keys, which are also the map for
// playing from the computer keyboard: o..z on octave 0, a..l on octave 1,
// A..L on octave 2, M..X on octave 3, each C to B.

// The letter of picture key 0..47 (PictureKey).
char32_t KeyLabel(int32_t key);
// The key that carries a typed letter; any other character plays nothing.
std::optional<KeyHit> LetterKey(char32_t letter);

// The letter a US layout types at a key position, for layouts that type no
// Latin letter there: scanCode is the X keycode (evdev code + 8, as on
// Wayland too); 0 where that position types no letter.
char32_t UsLayoutLetter(uint32_t scanCode, bool shift);
