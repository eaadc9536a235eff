#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "SendFn.h"

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Pause after GM System On and after GS Reset, so slow synths finish resetting.
inline constexpr std::chrono::milliseconds kResetPause{100};

// One message of the reset and the pause that follows it (zero for none).
struct InitStep {
    std::span<const uint8_t> message;
    std::chrono::milliseconds pauseAfter{0};
};
inline constexpr size_t kInitSteps = 19;

// GM System On, pause, GS Reset, pause, XG System On, then Channel Volume
// 127 on channels 0..15: 19 messages, each its own send.
const std::array<InitStep, kInitSteps>& InitSequence();

// The whole sequence at once, its pauses made by sleep, for a port driven
// without MidiOutput (tests, benchmarks). Results are not acted upon.
void SendInitSequence(const SendFn& send, const SleepFn& sleep);

// The three reset SysEx messages, for tests and benchmarks.
std::span<const uint8_t> GmSystemOn();
std::span<const uint8_t> GsReset();
std::span<const uint8_t> XgSystemOn();
