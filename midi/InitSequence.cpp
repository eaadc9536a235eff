/*
 * Keeps the reset messages and channel volumes as constant byte arrays. A table of steps pairs a
 * view of each message with the pause after it. SendInitSequence walks that table front to back,
 * and InitSequence hands out the same table, so both give one order and one set of pauses.
 */
#include "InitSequence.h"

#include "MidiBytes.h"

namespace {
constexpr std::array<uint8_t, 6> kGmSystemOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr std::array<uint8_t, 11> kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                           0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr std::array<uint8_t, 9> kXgSystemOn{0xF0, 0x43, 0x10, 0x4C, 0x00,
                                             0x00, 0x7E, 0x00, 0xF7};
using midi::kControlChange, midi::kChannelVolume;
constexpr uint8_t kMaxValue = midi::kMaxData;

// Lives at namespace scope because the steps hold only views of these bytes, which must outlive
// them. Channel 3, for instance, gets B3 07 7F.
constexpr std::array<std::array<uint8_t, 3>, 16> kVolumes = [] {
    std::array<std::array<uint8_t, 3>, 16> v{};
    for (uint8_t channel = 0; channel < 16; ++channel)
        v[channel] = {static_cast<uint8_t>(kControlChange + channel), kChannelVolume, kMaxValue};
    return v;
}();

const std::array<InitStep, kInitSteps> kSteps = [] {
    std::array<InitStep, kInitSteps> s{};
    s[0] = {kGmSystemOn, kResetPause};
    s[1] = {kGsReset, kResetPause};
    s[2] = {kXgSystemOn, {}};
    for (size_t channel = 0; channel < 16; ++channel) s[3 + channel] = {kVolumes[channel], {}};
    return s;
}();
}  // namespace

std::span<const uint8_t> GmSystemOn() { return kGmSystemOn; }
std::span<const uint8_t> GsReset() { return kGsReset; }
std::span<const uint8_t> XgSystemOn() { return kXgSystemOn; }

const std::array<InitStep, kInitSteps>& InitSequence() { return kSteps; }

void SendInitSequence(const SendFn& send, const SleepFn& sleep) {
    for (const InitStep& step : kSteps) {
        send(uint32_t(step.message.size()), step.message.data());
        // Zero pauses never reach sleep: of the 19 steps, just the first two call it.
        if (step.pauseAfter.count() > 0) sleep(step.pauseAfter);
    }
}
