#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MidiPort.h"

#include <jack/jack.h>

#include "MessageRing.h"

// Our own JACK client "QUINEL" with one MIDI output connected to the chosen
// input port. The GUI thread writes into a lock-free queue and the process
// callback drains it, so a send never waits for the server.
class JackPort final : public MidiPort {
public:
    // Null with the reason in error when the server or the port is missing.
    static std::unique_ptr<JackPort> Open(const std::string& target, std::string& error);
    // Lets what is queued reach the peer first (at most a quarter second).
    ~JackPort() override;
    // Dropped when the ring buffer is full; PortGone once the server has died.
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;

    static constexpr const char* kClientName = "QUINEL";

private:
    JackPort() = default;
    static int Process(jack_nframes_t frames, void* self);
    static void Shutdown(jack_status_t code, const char* reason, void* self);
    static void ConnectionChanged(jack_port_id_t a, jack_port_id_t b, int connect, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    MessageRing<4096> ring_;
    std::atomic<bool> gone_{false};
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> cycles_{0};  // periods the process callback has run
};

class JackBackend final : public PortBackend {
public:
    Backend Kind() const override { return Backend::Jack; }
    // The MIDI input ports of other clients; nothing when no server runs.
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;
};
