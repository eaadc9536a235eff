#pragma once

// FluidSynth, libjack and alsa-lib print lines of their own for situations
// that are normal for us (no JACK server, no sound card, a failed driver in
// the fallback chain). We report what matters once, in our words; this turns
// their own printing off. Safe to call any number of times.
void QuietLibraryLogs();

#include <cstdint>
#include <functional>

struct AudioPath;

// FluidSynth's drivers say only in its log that they have died (a server
// gone, a device unplugged). listener is called with the path whose driver
// an error line says has died, on the thread that logs it, until removed.
// The other lines reach no listener and take no lock: FluidSynth's mixer
// logs on the audio thread. Any thread.
uint64_t AddDriverDeathListener(std::function<void(const AudioPath& dead)> listener);
void RemoveDriverDeathListener(uint64_t id);
