#pragma once

#include "MidiOutput.h"

// MidiOutput's pauses as single-shot Qt timers on the GUI thread's event
// loop: the window keeps answering while a reset runs. A pause never ends
// early, however the timer rounds.
PauseFn TimerPause();
