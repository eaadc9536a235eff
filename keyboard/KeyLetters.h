#pragma once

#include <cstdint>

// The letter a US layout types at a key position, for layouts that type no
// Latin letter there: scanCode is the X keycode (evdev code + 8, as on
// Wayland too); 0 where that position types no letter.
char32_t UsLayoutLetter(uint32_t scanCode, bool shift);
