#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MidiPort.h"
#include "ThruRings.h"

#include <atomic>
#include <mutex>
#include <thread>

class RtMidiOut;

// An ALSA sequencer port reached through RtMidi.
class AlsaPort final : public MidiPort {
public:
    explicit AlsaPort(std::unique_ptr<RtMidiOut> out);
    ~AlsaPort() override;
    // What waits from the inputs goes first.
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    // Queued for a thread of the port's own: the sequencer's calls may wait.
    bool Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame) override;

private:
    void SendThru();  // with sendMutex_ held
    std::unique_ptr<RtMidiOut> out_;
    bool failed_ = false;
    std::mutex sendMutex_;  // the GUI's sends and the thru thread's
    ThruRings thru_;
    std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stop_{false};
    std::thread thruThread_;
};

class AlsaBackend final : public PortBackend {
public:
    // Writable ports other than our own; nothing where the sequencer is absent.
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;
};
