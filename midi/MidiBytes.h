#pragma once

#include <cstdint>

// The MIDI numbers the program speaks: message kinds (the high nibble of a
// channel status byte), system statuses and the controllers it sends.
namespace midi {

inline constexpr uint8_t kNoteOff = 0x80;
inline constexpr uint8_t kNoteOn = 0x90;
inline constexpr uint8_t kKeyPressure = 0xA0;
inline constexpr uint8_t kControlChange = 0xB0;
inline constexpr uint8_t kProgramChange = 0xC0;
inline constexpr uint8_t kChannelPressure = 0xD0;
inline constexpr uint8_t kPitchBend = 0xE0;

// A status byte has its top bit set; data bytes are 0..kMaxData.
inline constexpr uint8_t kStatusBit = 0x80;

inline constexpr uint8_t kSysExStart = 0xF0;  // also where system statuses begin
inline constexpr uint8_t kTimeCodeQuarterFrame = 0xF1;
inline constexpr uint8_t kSongPosition = 0xF2;
inline constexpr uint8_t kSongSelect = 0xF3;
inline constexpr uint8_t kTuneRequest = 0xF6;
inline constexpr uint8_t kSysExEnd = 0xF7;
inline constexpr uint8_t kTimingClock = 0xF8;
inline constexpr uint8_t kStart = 0xFA;
inline constexpr uint8_t kContinue = 0xFB;
inline constexpr uint8_t kStop = 0xFC;
inline constexpr uint8_t kActiveSensing = 0xFE;
inline constexpr uint8_t kSystemReset = 0xFF;

inline constexpr uint8_t kBankSelectMsb = 0x00;
inline constexpr uint8_t kModulation = 0x01;
inline constexpr uint8_t kChannelVolume = 0x07;
inline constexpr uint8_t kPan = 0x0A;
inline constexpr uint8_t kBankSelectLsb = 0x20;
inline constexpr uint8_t kHold = 0x40;

inline constexpr uint8_t kMaxData = 0x7F;
// The drums: their channel, shown as channel 10, and the drum set, the
// program past General MIDI's 128 (it has no program number of its own).
inline constexpr int kDrumChannel = 9;
inline constexpr int kDrumSet = 128;

constexpr uint8_t Kind(uint8_t status) { return status & 0xF0; }
constexpr int Channel(uint8_t status) { return status & 0x0F; }
// A message that starts a note: a Note On above velocity 0.
constexpr bool StartsNote(uint32_t count, const uint8_t* bytes) {
    return count == 3 && Kind(bytes[0]) == kNoteOn && bytes[2] > 0;
}

}  // namespace midi
