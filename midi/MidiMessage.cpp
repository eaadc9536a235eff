#include "MidiMessage.h"

int DataBytesFor(uint8_t status) {
    if (status < 0x80) return -1;
    if (status < 0xF0) {
        const uint8_t kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    }
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF: return 0;
    default: return -1;  // F0 has no fixed length; F4, F5, F7, F9, FD are undefined alone
    }
}

MidiStatus CheckMessage(uint32_t count, const uint8_t* bytes) {
    if (count == 0 || bytes == nullptr || count > kMaxMessageBytes) return MidiStatus::BadMessage;
    const uint8_t status = bytes[0];
    if (status < 0x80) return MidiStatus::BadMessage;
    if (status == 0xF0) {
        if (count < 2 || bytes[count - 1] != 0xF7) return MidiStatus::BadMessage;
        for (uint32_t i = 1; i + 1 < count; ++i)
            if (bytes[i] >= 0x80) return MidiStatus::BadMessage;
        return MidiStatus::Ok;
    }
    const int data = DataBytesFor(status);
    if (data < 0 || count != static_cast<uint32_t>(data) + 1) return MidiStatus::BadMessage;
    for (uint32_t i = 1; i < count; ++i)
        if (bytes[i] >= 0x80) return MidiStatus::BadMessage;
    return MidiStatus::Ok;
}
