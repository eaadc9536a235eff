#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "MidiMessage.h"
#include "MidiPort.h"

// One message to a port, which must be whole; the port's answer.
inline MidiStatus SendTo(MidiPort& port, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> b(bytes);
    EXPECT_EQ(CheckMessage(uint32_t(b.size()), b.data()), MidiStatus::Ok);
    return port.Send(uint32_t(b.size()), b.data());
}

// One message the port must take.
inline void Play(MidiPort& port, std::initializer_list<uint8_t> bytes) {
    EXPECT_EQ(SendTo(port, bytes), MidiStatus::Ok);
}
