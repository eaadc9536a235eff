#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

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
    // Frames of the synth rendered so far, by whichever thread rendered them
    // (a stand-in renders while the server is away): the synth's own time,
    // which moves when FluidSynth takes in what it was given.
    std::atomic<uint64_t> rendered{0};
    void Rendered(int n) { rendered.fetch_add(uint64_t(n), std::memory_order_release); }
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
