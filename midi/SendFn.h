#pragma once

#include <cstdint>
#include <functional>

#include "MidiStatus.h"

// Hands one complete MIDI message (count bytes) to the output; the one send
// path every message takes (MidiOutput::SendMidi in a real run).
using SendFn = std::function<MidiStatus(uint32_t count, const uint8_t* bytes)>;
