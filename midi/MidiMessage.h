#pragma once

#include <cstdint>

#include "MidiStatus.h"

// Longest message the output takes: the longest reset SysEx is 11 bytes.
inline constexpr uint32_t kMaxMessageBytes = 11;

// Checks that bytes[0..count) is one complete MIDI message: a status byte,
// exactly the data bytes its kind needs (each 0..127), and for SysEx a
// closing F7 with only data bytes between. Ok or BadMessage.
MidiStatus CheckMessage(uint32_t count, const uint8_t* bytes);

// Data bytes that follow a channel or system-common status; -1 for SysEx
// (variable) and for undefined statuses.
int DataBytesFor(uint8_t status);
