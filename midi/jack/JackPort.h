#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MidiPort.h"
#include "Report.h"

// The output port "midi_out" of QUINEL's JACK client (JackClient),
// connected to the chosen input port. The GUI thread writes into a lock-free queue and the process
// callback drains it, so a send never waits for the server. No call into
// libjack that can wait on the server runs on the calling thread without a
// bound: a server that stops answering costs a bounded wait and one line.
// How long a closing port waits for its queue to reach the peer: in all,
// and without a period coming (a stalled server). Both a few of the server's
// periods, at least 250 and 50 ms, at most 1.5 s and 400 ms.
struct DrainLimits {
    std::chrono::milliseconds total, stall;
};
DrainLimits DrainLimitsFor(uint32_t periodFrames, uint32_t rate);

class JackPort final : public MidiPort {
public:
    // Null with the reason in error when the server or the port is missing,
    // or the server does not answer within a second.
    static std::unique_ptr<JackPort> Open(const std::string& target, std::string& error, ReportFn report = {});
    // Lets what is queued reach the peer first (DrainLimits; nothing when the
    // server has stalled), then closes the client; a close
    // that does not finish in time is left to finish on its own thread.
    ~JackPort() override;
    // Dropped when the ring buffer is full; PortGone once the peer or the
    // server has gone.
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    // From our own JACK input: out in the same cycle, at the frame it came
    // in; from the other inputs, as a send made when it came in would.
    bool Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame) override;

    // The longest the calling thread waits for the server, per call.
    static constexpr auto kOpenLimit = std::chrono::milliseconds(1000);
    static constexpr auto kEnumerateLimit = std::chrono::milliseconds(500);
    static constexpr auto kCloseLimit = std::chrono::milliseconds(200);

    struct Shared;  // the client, its queue and state; kept alive by its threads

private:
    JackPort(std::shared_ptr<Shared> shared, ReportFn report);
    // Takes our port off the client, which closes with its last user.
    static void Release(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> shared_;
    ReportFn report_;
};

class JackBackend final : public PortBackend {
public:
    explicit JackBackend(ReportFn report = {}) : report_(std::move(report)) {}
    // The MIDI input ports of other clients; nothing when no server runs or
    // it does not answer within half a second (then one line).
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;

private:
    ReportFn report_;
};
