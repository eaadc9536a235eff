#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InputKind.h"
#include "MidiStatus.h"

class SoundfontSounds;

// One open output. Send() takes a message already checked by CheckMessage
// and must never block the calling (GUI) thread.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual MidiStatus Send(uint32_t count, const uint8_t* bytes) = 0;
    // A hint that channel 0..15 will soon play this bank and program, so a
    // port that loads sounds lazily can load them now, not at the press.
    virtual void Prepare(uint8_t /*channel*/, uint8_t /*bankMsb*/, uint8_t /*bankLsb*/,
                         uint8_t /*program*/) {}
    // A hint that the player is at the keyboard (its window active, or the
    // pointer over the keys) or has gone: a port that rests while long idle
    // stays ready, or wakes now, so that the first note does not wait.
    virtual void PlayerNear(bool /*near*/) {}
    // Input passed on (see MidiInput): called on kind's own thread, one at a
    // time per kind, never blocks or allocates. frame: see kNoFrame. False
    // when the port cannot take it now.
    virtual bool Thru(InputKind /*kind*/, uint32_t /*count*/, const uint8_t* /*bytes*/, uint32_t /*frame*/) {
        return false;
    }
    // The soundfont behind a built-in synthesizer; null for other ports.
    virtual SoundfontSounds* Sounds() { return nullptr; }
};

// What enumeration found at one position: a port name, or a failure to read
// that position (the record then stays empty).
struct PortEntry {
    std::string name;
    bool ok = true;
};

// One kind of output: lists its ports and opens one by name.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    // Appends the ports found now; nothing when the system behind is absent.
    virtual void Enumerate(std::vector<PortEntry>& out) = 0;
    // Opens the named port; null with a readable reason in error on failure.
    virtual std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) = 0;
};
