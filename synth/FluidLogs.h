#pragma once

#include <cstdint>
#include <functional>

struct AudioPath;

// FluidSynth prints lines of its own for situations that are normal for us
// (a failed driver in the fallback chain); this turns its printing off, and
// libjack's and alsa-lib's with it (QuietLibraryLogs). Safe to call any
// number of times, from any thread.
void QuietFluidLogs();

// FluidSynth's drivers say only in its log that they have died (a server
// gone, a device unplugged). listener is called with the path whose driver
// an error line says has died, on the thread that logs it, until removed.
// The other lines reach no listener and take no lock: FluidSynth's mixer
// logs on the audio thread. Any thread.
uint64_t AddDriverDeathListener(std::function<void(const AudioPath& dead)> listener);
void RemoveDriverDeathListener(uint64_t id);
