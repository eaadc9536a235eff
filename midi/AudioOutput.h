#pragma once

#include <fluidsynth/types.h>

#include <time.h>

#include <atomic>
#include <memory>
#include <string>

#include "Report.h"

// Periods rendered so far, the size of the last one and the longest time
// one took to render, as the audio thread saw them: what the server really
// granted, not what we asked for.
struct PeriodCount {
    std::atomic<uint64_t> periods{0};
    std::atomic<int> frames{0};
    std::atomic<int> rate{0};
    // Wall time includes time the thread was preempted (no real-time
    // priority); CPU time is the work itself. A reader may start them over.
    mutable std::atomic<int64_t> longestNs{0};
    mutable std::atomic<int64_t> longestCpuNs{0};
    // Cycles the server's clock moved on without us (xruns), where the
    // path can tell.
    std::atomic<uint64_t> skipped{0};
    struct Start {
        int64_t wall, cpu;
    };
    static int64_t Clock(clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    static Start Now() { return {Clock(CLOCK_MONOTONIC), Clock(CLOCK_THREAD_CPUTIME_ID)}; }
    void Count(int n, Start start) {
        Longer(longestNs, Clock(CLOCK_MONOTONIC) - start.wall);
        Longer(longestCpuNs, Clock(CLOCK_THREAD_CPUTIME_ID) - start.cpu);
        frames.store(n, std::memory_order_relaxed);
        periods.fetch_add(1, std::memory_order_release);
    }

private:
    static void Longer(std::atomic<int64_t>& longest, int64_t took) {
        if (took > longest.load(std::memory_order_relaxed)) longest.store(took, std::memory_order_relaxed);
    }
};

// One open way to the sound card. It renders the synth on an audio thread
// of its own from creation until destruction, which stops that thread
// first. The audio thread only renders: it never calls the synth's API,
// whose calls may free or load samples (milliseconds).
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The path and the latency granted, for the start-up line; called once
    // periods have run.
    virtual std::string Describe() const = 0;
    const PeriodCount& Periods() const { return count_; }

protected:
    PeriodCount count_;
};

// The audio paths, in the order tried when the user names none.
inline constexpr const char* kAudioPaths[] = {"jack", "pipewire", "pulseaudio", "alsa"};

// FluidSynth's own driver "jack", "pulseaudio" or "alsa"; null when it does
// not open. Called on the synth's loader thread.
std::unique_ptr<AudioOutput> OpenFluidDriver(const std::string& name, fluid_settings_t* settings,
                                             fluid_synth_t* synth);

// Cycles a stream missed, from how far the graph's clock moved between two
// of its process calls (ticks at graphRate) and the frames of the earlier
// call (at streamRate): 0 for the next cycle, whatever its size.
uint64_t MissedCycles(uint64_t ticksMoved, uint32_t lastFrames, uint32_t graphRate, uint32_t streamRate);

// A playback stream of our own on the PipeWire daemon. Null when there is no
// daemon. It keeps playing across a daemon restart, and reports the daemon
// going and coming back, one line each, from its own thread.
std::unique_ptr<AudioOutput> OpenPipeWire(fluid_synth_t* synth, int sampleRate, int quantum, ReportFn report);
