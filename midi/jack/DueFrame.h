#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>

// When a queued message was sent: microseconds of CLOCK_MONOTONIC, wrapping
// (differences hold for 35 minutes). Our own clock, not the server's frame
// estimate, which a lagging server or a network slave throws off by periods.
// Cheap and never waits (vDSO), so the process callback reads it too.
inline uint32_t SendStamp() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u);
}

// The frame of a JACK period at which a queued MIDI message goes out: half a
// period after it was sent, by the time that has passed since (now and sent
// are SendStamps, now read as the period's callback began), kept within this
// period, frames long, and not before the message ahead of it (ahead, or 0
// for the first).
//
// The median wait cannot be less than half a period anyway (a press comes
// at any point of one), and this halves its spread. However late the
// callback runs, a message is never held for a later period.
inline uint32_t DueFrame(uint32_t sent, uint32_t now, uint32_t rate, uint32_t frames, uint32_t ahead) {
    const int64_t ageUs = std::max<int32_t>(0, int32_t(now - sent));
    const int64_t due = int64_t(frames / 2) - ageUs * rate / 1000000;
    return uint32_t(std::max<int64_t>(ahead, std::clamp<int64_t>(due, 0, int64_t(frames) - 1)));
}
