#pragma once

// FluidSynth, libjack and alsa-lib print lines of their own for situations
// that are normal for us (no JACK server, no sound card, a failed driver in
// the fallback chain). We report what matters once, in our words; this turns
// their own printing off. Safe to call any number of times.
void QuietLibraryLogs();

#include <cstdint>
#include <functional>

// FluidSynth's JACK driver says only in its log that the server went away.
// listener is called (on JACK's thread) each time it does, until removed.
// Any thread.
uint64_t AddJackLossListener(std::function<void()> listener);
void RemoveJackLossListener(uint64_t id);
