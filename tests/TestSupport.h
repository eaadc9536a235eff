#pragma once

// What every test and benchmark may need: waiting for a condition, reading
// a file whole, a temporary path of this process's own.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// Calls ready() every step until it is true or seconds have passed; its
// last answer.
template <class Pred>
bool PollUntil(double seconds, Pred ready, std::chrono::microseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(step);
    }
    return ready();
}

// The file's bytes; empty when it cannot be read.
std::string Slurp(const std::string& path);

// "<tmp>/quinel-<tag>-<pid>": a path no other process of ours uses.
std::string TempPath(const std::string& tag);

// Now on CLOCK_MONOTONIC, in nanoseconds: the clock JACK, PipeWire and the
// benchmarks' peers stamp their times with.
int64_t MonotonicNs();
