#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

// "jackd -n quinel-test -d dummy -r 48000 -p 256" for one test. Sets the environment so that
// every client in this process reaches it and none starts a server.
class JackServer {
public:
    static constexpr const char* kName = "quinel-test";
    // Tests keep 256 frames at 48 kHz; a benchmark may ask for fewer, a
    // test for another rate. portMax: how many ports the server takes in
    // all, 0 for jackd's own bound.
    bool Start(int periodFrames = 256, int rate = 48000, int portMax = 0);
    // A stopped server is let go on first, so that it can end.
    void Stop() {
        Resume();
        jackd_.Stop();
    }
    void Kill() { jackd_.Kill(); }
    // As a stalled or swapped-out server behaves: SIGSTOP, and SIGCONT.
    void Pause() { jackd_.Signal(SIGSTOP); }
    void Resume() { jackd_.Signal(SIGCONT); }
    ~JackServer() { Resume(); }

private:
    Child jackd_;
};

// jack_midi_dump as the peer: its input port and what it printed.
class MidiDump {
public:
    static constexpr const char* kPort = "midi-monitor:input";
    // launcher: a command the dump runs under, such as {"pw-jack"} for
    // PipeWire's JACK. port: the port it will have; JACK names a second
    // dump's client "midi-monitor-01", and so on.
    explicit MidiDump(std::string outputPath, std::vector<std::string> launcher = {}, std::string port = kPort);
    const std::string& Port() const { return port_; }
    bool Start();
    void Stop() { dump_.Stop(); }
    // Each received message as upper-case hex ("90 3C 7F"), in order.
    std::vector<std::string> Messages() const;
    // The same, each with the frame it arrived at, counted from the dump's start.
    struct Timed {
        long frame;
        std::string message;
    };
    std::vector<Timed> TimedMessages() const;
    // Waits until at least n messages have arrived or the timeout passes.
    std::vector<std::string> WaitFor(size_t n, double seconds = 5) const;

private:
    std::string path_;
    std::vector<std::string> launcher_;
    std::string port_;
    Child dump_;
};

// A JACK dummy server with jack_midi_dump as the peer; when it goes, the
// dump stops first, then the server, both by their PIDs.
struct JackPeer {
    JackServer server;
    MidiDump dump;
    explicit JackPeer(std::string dumpPath = "/dev/null") : dump(std::move(dumpPath)) {}
    bool Start(int periodFrames = 256) { return server.Start(periodFrames) && dump.Start(); }
};

// Once a stopped server answers again, the calls left to finish alone
// (RunBounded) finish; waits for them up to the timeout, true when none is left.
bool LetBoundedCallsFinish(double seconds = 5);

// True once the port exists on the test server; polls up to the timeout.
bool WaitForPort(const std::string& port, double seconds = 5);

// A JACK client of the test's own, in this process: a MIDI output "out"
// that sends what the test queues, at the frame it asks, in the next
// period; and a MIDI input "in" that keeps what arrives with its absolute
// frame time. Two of them (a source and a sink) put QUINEL between them
// in one cycle's order.
class JackMidiClient {
public:
    struct Event {
        uint32_t frameTime;  // the cycle's first frame plus the offset
        std::vector<uint8_t> bytes;
        // The same on the server's wall clock (jack_get_time): the cycle's
        // start as it ran plus the offset. A dummy server that falls behind
        // under load has its frames lag this.
        uint64_t usecs = 0;
    };
    ~JackMidiClient();
    bool Open(const std::string& name, bool withOutput, bool withInput);
    void Close();
    std::string OutPort() const { return name_ + ":out"; }
    std::string InPort() const { return name_ + ":in"; }
    // Sent in the next period at offset frame; returns that period's first
    // frame time once it has gone (0 when it did not within a second).
    uint32_t Send(std::vector<uint8_t> bytes, uint32_t frame = 0);
    // Several in the same period, each at its frame.
    uint32_t SendAll(const std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& messages);
    std::vector<Event> Received() const;
    // Waits until at least n have arrived or seconds pass.
    std::vector<Event> WaitFor(size_t n, double seconds = 5) const;
    void ClearReceived();
    bool Connect(const std::string& from, const std::string& to);
    bool Disconnect(const std::string& from, const std::string& to);
    bool IsConnected(const std::string& port, const std::string& other) const;
    // The cycles the server has missed (xruns) since this client opened.
    int Xruns() const;

    struct State;

private:
    std::string name_;
    std::shared_ptr<State> state_;
};
