#pragma once

#include <string>
#include <vector>

#include "Process.h"

// A private sound server as a desktop runs it: a D-Bus session bus,
// pipewire with a null sink as the default output, and wireplumber to link
// streams, all under a private XDG_RUNTIME_DIR and stopped by their PIDs.
// Sets the environment so that clients in this process reach it.
class PipeWireServer {
public:
    static constexpr const char* kSink = "quinel-test-sink";
    ~PipeWireServer() { Stop(); }
    // The environment a client of it finds it by (its runtime directory, made
    // now), before any daemon runs; Start does it first.
    bool SetEnvironment();
    bool Start();
    void Stop();
    // The daemon alone: as if it crashed, and as if it came back.
    void KillDaemon();
    bool RestartDaemon();
    // The daemon alone, without the session manager: nothing gets linked.
    bool RestartDaemonAlone() { return StartDaemon(); }
    bool StartSessionManager();
    // pipewire-pulse, for clients that speak PulseAudio.
    bool StartPulse();
    void KillPulse() { pulse_.Kill(); }
    const std::string& RuntimeDir() const { return dir_; }
    // The sound server's own processes, for what they cost.
    pid_t DaemonPid() const { return pipewire_.Pid(); }
    pid_t PulsePid() const { return pulse_.Pid(); }

private:
    bool StartDaemon();
    std::string dir_;
    Child dbus_, pipewire_, wireplumber_, pulse_;
};

// pw-record on the sink's monitor: what the sink plays, a quantum late.
// as: what runs it as another user, in their environment (see UserPipeWire).
class SinkCapture {
public:
    explicit SinkCapture(std::string path, std::vector<std::string> as = {}) : path_(std::move(path)), as_(std::move(as)) {}
    bool Start();
    // Stops the recorder and reads what it wrote: mono (left and right
    // averaged) at 48 kHz.
    std::vector<float> StopAndRead();

private:
    std::string path_;
    std::vector<std::string> as_;
    Child record_;
};

// Runs pw-dump (after as, when given) and gives its JSON text.
std::string PipeWireDump(const std::vector<std::string>& as = {});

// The sound server of another user, as their desktop runs it: a D-Bus
// session bus, pipewire with the null sink as the default output, and
// wireplumber, in that user's runtime folder and run as them. as runs a
// command as that user in their environment (SwayDesktop::As).
class UserPipeWire {
public:
    ~UserPipeWire() { Stop(); }
    // runtimeDir: the user's own (mode 0700, theirs).
    bool Start(const std::string& runtimeDir, std::vector<std::string> as);
    void Stop();
    // What runs a command as the user, with the bus's address.
    const std::vector<std::string>& As() const { return as_; }

private:
    std::vector<std::string> as_;
    Child dbus_, pipewire_, wireplumber_;
};
