#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Report.h"

// QUINEL's one JACK client, "QUINEL", shared by the JACK input and the JACK
// output port while either is there. One process callback serves both, the
// input first, so what comes in can leave in the same cycle, at its frame.
class JackClient {
public:
    // A part of the process callback: JACK's real-time thread, once a period.
    struct Part {
        virtual ~Part() = default;
        virtual void Process(jack_nframes_t frames) = 0;
    };
    // Our connection notifications and the server's shutdown, on JACK's
    // notification thread (or the one that finds the server gone).
    struct Listener {
        std::function<void(jack_port_id_t a, jack_port_id_t b, bool connect)> connection;
        std::function<void()> shutdown;
    };

    // The client while the server runs, opened now if there is none (or the
    // one there has lost its server). Null, with the reason in error, when
    // no server runs or it does not answer within limit.
    static std::shared_ptr<JackClient> Acquire(std::string& error, std::chrono::milliseconds limit, ReportFn report = {});
    // Openings left waiting on a server that stopped answering, still
    // waiting: a caller that tries again and again holds back meanwhile.
    static int StuckOpenings();
    // Closes the client, within a bounded wait (then it is left to close on
    // its own, with one line).
    ~JackClient();

    jack_client_t* Handle() const;
    std::string Name() const;
    // Held across each request made to the server on Handle() (a port
    // registered or unregistered, a link made or undone): libjack sends a
    // client's requests down one socket with no lock of its own, and two
    // threads' requests at once swap their answers (seen after a server's
    // restart: the input's port and the output's, registered together, each
    // got the other's). Never on the notification or process threads.
    std::unique_lock<std::mutex> Requests();
    // Our MIDI output "midi_out", registered at its first use and kept while
    // the client lives; cleared every period no output part writes it.
    // Null when the server refuses it.
    jack_port_t* OutputPort();
    // Runs this client before the one that owns port (an input of the
    // synthesizer's own JACK client) in every cycle: a link from our
    // "to_synth", which carries nothing, orders the two in JACK's graph, so
    // that what our callback plays into the synthesizer sounds in that very
    // cycle. The port is registered at its first use and kept. False when
    // the server refuses. May wait on the server: call it bounded.
    bool RunBefore(const std::string& port);
    // Set or remove (null) a part; removing returns once the callback has let go.
    void SetInput(Part* part);
    void SetOutput(Part* part);
    // Returns an id for RemoveListener.
    uint64_t AddListener(Listener listener);
    void RemoveListener(uint64_t id);
    // The server shut the client down.
    bool Gone() const;

    static constexpr auto kCloseLimit = std::chrono::milliseconds(200);

    struct State;  // kept alive by the threads that may outlive us

private:
    JackClient(std::shared_ptr<State> state, ReportFn report);
    static void SetPart(State& s, std::atomic<Part*>& slot, Part* part);
    std::shared_ptr<State> state_;
    ReportFn report_;
};
