#pragma once

// FluidSynth, libjack and alsa-lib print lines of their own for situations
// that are normal for us (no JACK server, no sound card, a failed driver in
// the fallback chain). We report what matters once, in our words; this turns
// their own printing off. Safe to call any number of times.
void QuietLibraryLogs();

#include <cstdint>
#include <functional>

// FluidSynth's drivers say only in its log that they have died (a server
// gone, a device unplugged). listener is called with each error line
// FluidSynth logs, on the thread that logs it, until removed. Any thread.
uint64_t AddFluidErrorListener(std::function<void(const char* line)> listener);
void RemoveFluidErrorListener(uint64_t id);
