#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "SendFn.h"

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Pause after GM System On and after GS Reset, so slow synths finish resetting.
inline constexpr std::chrono::milliseconds kResetPause{100};

// Sends GM System On, pause, GS Reset, pause, XG System On, then Channel
// Volume 127 on channels 0..15: 19 messages, each its own send. Results are
// not acted upon: the whole sequence always runs.
void SendInitSequence(const SendFn& send, const SleepFn& sleep);

// The three reset SysEx messages, for tests and benchmarks.
std::span<const uint8_t> GmSystemOn();
std::span<const uint8_t> GsReset();
std::span<const uint8_t> XgSystemOn();
