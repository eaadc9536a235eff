#pragma once

#include <rtmidi/RtMidi.h>

#include <iostream>
#include <memory>
#include <string>

#include "ClientName.h"
#include "LibraryLogs.h"

// A client of the ALSA sequencer through RtMidi (an RtMidiIn or RtMidiOut
// named QUINEL), or null where there is no sequencer (no /dev/snd), without
// the line RtMidi prints before it throws.
template <class Client, class... Args>
std::unique_ptr<Client> NewAlsaClient(Args... args) {
    QuietLibraryLogs();
    struct MuteCerr {
        std::streambuf* saved = std::cerr.rdbuf(nullptr);
        ~MuteCerr() {
            std::cerr.rdbuf(saved);
            std::cerr.clear();  // writes into no buffer set badbit
        }
    } mute;
    try {
        return std::make_unique<Client>(RtMidi::LINUX_ALSA, kClientName, args...);
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

// One of our own ports ("QUINEL:...").
inline bool IsOwnAlsaPort(const std::string& name) { return name.rfind(std::string(kClientName) + ":", 0) == 0; }
