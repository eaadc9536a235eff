#pragma once

#include <string>
#include <utility>
#include <vector>

#include "FakeSettings.h"
#include "HexMessages.h"
#include "NoteLogic.h"

// Note logic over nothing but bytes; Sent() gives what was sent since the last call.
struct NoteRig {
    std::vector<std::string> sent;
    FakeSettings source;
    NoteLogic notes{[this](uint32_t n, const uint8_t* b) {
                        sent.push_back(Hex(std::vector<uint8_t>(b, b + n)));
                        return MidiStatus::Ok;
                    },
                    source};
    std::vector<std::string> Sent() { return std::exchange(sent, {}); }
};
