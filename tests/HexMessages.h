#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordingPort.h"

// "90 24 7F": how tests write and compare MIDI messages.
inline std::string Hex(const std::vector<uint8_t>& message) {
    std::string s;
    char hex[4];
    for (uint8_t b : message) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        s += hex;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// The messages a recording log holds, as hex, then the log emptied.
inline std::vector<std::string> TakeHexMessages(RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& m : log.Messages()) out.push_back(Hex(m));
    log.Clear();
    return out;
}

// Only the Note Ons and Offs of a list of messages: how chords read.
inline std::vector<std::string> NotesOf(const std::vector<std::string>& messages) {
    std::vector<std::string> notes;
    for (const auto& m : messages)
        if (m[0] == '8' || m[0] == '9') notes.push_back(m);
    return notes;
}
