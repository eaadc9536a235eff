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
class SinkCapture {
public:
    explicit SinkCapture(std::string path) : path_(std::move(path)) {}
    bool Start();
    // Stops the recorder and reads what it wrote: mono (left and right
    // averaged) at 48 kHz.
    std::vector<float> StopAndRead();

private:
    std::string path_;
    Child record_;
};

// Runs pw-dump and gives its JSON text.
std::string PipeWireDump();
