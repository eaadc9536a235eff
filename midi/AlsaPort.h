#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MidiPort.h"

class RtMidiOut;

// An ALSA sequencer port reached through RtMidi.
class AlsaPort final : public MidiPort {
public:
    explicit AlsaPort(std::unique_ptr<RtMidiOut> out);
    ~AlsaPort() override;
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;

private:
    std::unique_ptr<RtMidiOut> out_;
    bool failed_ = false;
};

class AlsaBackend final : public PortBackend {
public:
    // Writable ports other than our own; nothing where the sequencer is absent.
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;
};
