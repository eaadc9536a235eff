#include "InitSequence.h"

#include <array>

#include "MidiBytes.h"

namespace {
constexpr std::array<uint8_t, 6> kGmSystemOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr std::array<uint8_t, 11> kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                           0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr std::array<uint8_t, 9> kXgSystemOn{0xF0, 0x43, 0x10, 0x4C, 0x00,
                                             0x00, 0x7E, 0x00, 0xF7};
using midi::kControlChange, midi::kChannelVolume;
constexpr uint8_t kMaxValue = midi::kMaxData;
}  // namespace

std::span<const uint8_t> GmSystemOn() { return kGmSystemOn; }
std::span<const uint8_t> GsReset() { return kGsReset; }
std::span<const uint8_t> XgSystemOn() { return kXgSystemOn; }

void SendInitSequence(const SendFn& send, const SleepFn& sleep) {
    send(kGmSystemOn.size(), kGmSystemOn.data());
    sleep(kResetPause);
    send(kGsReset.size(), kGsReset.data());
    sleep(kResetPause);
    send(kXgSystemOn.size(), kXgSystemOn.data());
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t volume[3] = {static_cast<uint8_t>(kControlChange + channel), kChannelVolume,
                                   kMaxValue};
        send(3, volume);
    }
}
