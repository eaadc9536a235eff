#pragma once

#include <signal.h>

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
