#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "JackClient.h"
#include "MidiInput.h"

// The MIDI input "midi_in" of QUINEL's JACK client, there whenever a JACK
// server runs, whatever the Device list has chosen: one that comes up after
// QUINEL started is found within a second, and one that goes ends what came
// in from it. What comes in is handed to MidiInput in the process callback,
// before the output's part of the same callback, with its frame.
class JackInput final : public InputBackend, private JackClient::Part {
public:
    JackInput(MidiInput& hub, ReportFn report);
    ~JackInput() override;
    InputKind Kind() const override { return InputKind::Jack; }
    // Other clients' MIDI outputs; each bounded like any call that can wait
    // on the server.
    void Sources(std::vector<InputSource>& out) override;
    bool Connect(const std::string& name, bool on, std::string& error) override;

    static constexpr const char* kPortName = "midi_in";
    static constexpr auto kCallLimit = std::chrono::milliseconds(500);

    struct Port;  // our port on one client, while that client lives

private:
    void Process(jack_nframes_t frames) override;
    // The watch thread: (re)opens the port while a server runs.
    void Watch();
    std::shared_ptr<Port> Current();
    std::shared_ptr<Port> Open();
    void Close(std::shared_ptr<Port> port);

    MidiInput& hub_;
    ReportFn report_;
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool lookNow_ = false;  // the server has gone: look without waiting
    std::shared_ptr<Port> port_;
    int sinceFullLook_ = 0;  // the watch thread's
    std::atomic<jack_port_t*> processPort_{nullptr};
    std::atomic<jack_nframes_t> rate_{48000};
    std::thread watch_;
};
