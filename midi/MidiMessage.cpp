/*
 * Works out from the status byte how long a message must be, then holds the count and the other
 * bytes to that before MidiOutput::SendMidi queues or sends it.
 */
#include "MidiMessage.h"

#include "MidiBytes.h"

using namespace midi;

namespace {
bool AllData(const uint8_t* from, const uint8_t* to) {
    for (; from < to; ++from)
        if (*from > kMaxData) return false;
    return true;
}
}  // namespace

int DataBytesFor(uint8_t status) {
    if (status < kStatusBit) return -1;
    if (status < kSysExStart) {
        const uint8_t kind = Kind(status);
        // The channel does not matter here: C5 takes 1 data byte, 95 takes 2.
        return (kind == kProgramChange || kind == kChannelPressure) ? 1 : 2;
    }
    switch (status) {
    case kTimeCodeQuarterFrame: case kSongSelect: return 1;
    case kSongPosition: return 2;
    case kTuneRequest: case kTimingClock: case kStart: case kContinue: case kStop: case kActiveSensing:
    case kSystemReset: return 0;
    default: return -1;  // SysEx has no fixed length; F4, F5, F7, F9, FD are undefined alone
    }
}

MidiStatus CheckMessage(uint32_t count, const uint8_t* bytes) {
    // Must come before bytes[0] is read; the upper limit also keeps a queued message within
    // MidiOutput's fixed Waiting::bytes.
    if (count == 0 || bytes == nullptr || count > kMaxMessageBytes) return MidiStatus::BadMessage;
    const uint8_t status = bytes[0];
    if (status < kStatusBit) return MidiStatus::BadMessage;
    if (status == kSysExStart) {
        if (count < 2 || bytes[count - 1] != kSysExEnd) return MidiStatus::BadMessage;
        // F0 F7 alone passes, as the range between is empty.
        return AllData(bytes + 1, bytes + count - 1) ? MidiStatus::Ok : MidiStatus::BadMessage;
    }
    const int data = DataBytesFor(status);
    // For 90 3C 40 data is 2 and count 3, which passes; two messages in one call do not.
    if (data < 0 || count != static_cast<uint32_t>(data) + 1) return MidiStatus::BadMessage;
    return AllData(bytes + 1, bytes + count) ? MidiStatus::Ok : MidiStatus::BadMessage;
}
