#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// A soundfont from outside is tried first in a short-lived child process
// with limits (the trial program, FluidSynth loading every sample), so that
// a file that would crash FluidSynth's reader, hang it or exhaust memory
// takes only the child down.
struct TrialLimits {
    std::chrono::seconds time;
    uint64_t memoryBytes;  // the child's address space
};
// Room for a file of this size: 10 s and 1 GiB at least, more for a large one.
TrialLimits TrialLimitsFor(uint64_t fileBytes);

// Empty when the file loaded in the child within limits; else what is wrong,
// as the one line says it ("crashed the SoundFont reader", "took more than
// 10 s to load", "needs more than 1024 MB to load", "is not a usable
// soundfont"). Waits for the child, at most the time limit and a second.
// fd, when given, is the file already open (see SoundfontFile): the child
// reads that, whatever is at the path now. stop, when given, is asked while
// the child runs: once it says true, the child is killed and the answer is
// kTrialStopped (a newer choice has made this one moot).
std::string TrySoundfont(const std::string& program, const std::string& path, const TrialLimits& limits, int fd = -1,
                         const std::function<bool()>& stop = {});
inline constexpr const char* kTrialStopped = "was not tried to the end";

// A helper file of ours beside the running program: the build tree's, or
// the one installed in libexec/quinel; empty when there is none. mode: as
// access() takes it.
std::string FindBesideProgram(const char* name, int mode);
// The trial program (FindBesideProgram).
std::string FindTrialProgram();

// The trial program's own exit statuses.
inline constexpr int kTrialLoaded = 0, kTrialNotUsable = 1, kTrialOutOfMemory = 3;
