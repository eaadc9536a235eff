#include "PipeWireFixture.h"

#include "TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A look may run a PipeWire tool (pw-metadata, pw-dump): look less often.
constexpr std::chrono::milliseconds kStep{50};

// wireplumber has chosen our sink as the default: streams will be linked.
bool SinkIsDefault(const std::string& dir, std::vector<std::string> as = {}) {
    const std::string out = dir + "/metadata.txt";
    for (const char* word : {"pw-metadata", "0", "default.audio.sink"}) as.push_back(word);
    // A failed or late command counts as "not yet", and the callers' polling asks again.
    return RunCommand(as, out, 5) == 0 && Slurp(out).find(PipeWireServer::kSink) != std::string::npos;
}

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

bool PipeWireServer::SetEnvironment() {
    if (dir_.empty()) {
        char tmpl[] = "/tmp/quinel-pw-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir_ = tmpl;
    }
    std::filesystem::create_directories(dir_ + "/config");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/bus").c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    setenv("PIPEWIRE_DEBUG", "0", 1);  // no warnings of the daemon's on the test's output
    return true;
}

bool PipeWireServer::Start() {
    if (!SetEnvironment()) return false;
    if (!dbus_.Start({"dbus-daemon", "--session", "--address=unix:path=" + dir_ + "/bus", "--nofork", "--nopidfile"}))
        return false;
    if (!PollUntil(5, [&] { return std::filesystem::exists(dir_ + "/bus"); }, kStep)) return false;
    if (!StartDaemon()) return false;
    if (!wireplumber_.Start({"wireplumber"})) return false;
    return PollUntil(10, [&] { return SinkIsDefault(dir_); }, kStep);
}

bool PipeWireServer::StartDaemon() {
    // Only the daemon reads this configuration; and the test's own threads
    // may read the environment meanwhile, so it is not set here.
    const bool started = pipewire_.Start({"env", std::string("PIPEWIRE_CONFIG_NAME=") + QUINEL_PIPEWIRE_CONF, "pipewire"});
    return started && PollUntil(5, [&] { return std::filesystem::exists(dir_ + "/pipewire-0"); }, kStep);
}

void PipeWireServer::KillDaemon() {
    pipewire_.Kill();
    wireplumber_.Stop();  // it would quit on its own, losing the daemon
    // A killed daemon leaves its socket file behind. If it stayed, the wait in StartDaemon would
    // end at once on a restart, before the new daemon listens.
    std::filesystem::remove(dir_ + "/pipewire-0");
}

bool PipeWireServer::RestartDaemon() { return StartDaemon() && StartSessionManager(); }

bool PipeWireServer::StartSessionManager() {
    return wireplumber_.Start({"wireplumber"}) && PollUntil(10, [&] { return SinkIsDefault(dir_); }, kStep);
}

bool PipeWireServer::StartPulse() {
    return pulse_.Start({"pipewire-pulse"}) &&
           PollUntil(5, [&] { return std::filesystem::exists(dir_ + "/pulse/native"); }, kStep);
}

void PipeWireServer::Stop() {
    // Clients go before what they connect to, the bus last, and the folder with their sockets
    // after them all.
    pulse_.Stop();
    wireplumber_.Stop();
    pipewire_.Stop();
    dbus_.Stop();
    // Empty when Start made no folder or an earlier Stop removed it, so the destructor can call
    // Stop again.
    if (!dir_.empty()) {
        // With an error code the removal reports failure without throwing, which matters because
        // the destructor runs this.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

bool SinkCapture::Start() {
    // The monitor of the sink: what has been played to it.
    if (!record_.Start(Then(as_, {"pw-record", "--target", PipeWireServer::kSink, "-P", "{ stream.capture.sink = true }",
                                  "--rate", "48000", "--channels", "2", "--format", "f32", path_})))
        return false;
    // Recording once its stream node shows in the graph.
    return PollUntil(5, [&] { return PipeWireDump(as_).find("\"pw-record\"") != std::string::npos; }, kStep);
}

std::vector<float> SinkCapture::StopAndRead() {
    record_.Stop();  // SIGTERM: pw-record finishes its file
    const std::string wav = Slurp(path_);
    std::vector<float> mono;
    // RIFF chunks: find "data" (libsndfile may write others before it).
    size_t pos = 12;
    // The walk begins past the 12 bytes of "RIFF", size and "WAVE". Each chunk needs 8 bytes for
    // its name and size, so a shorter rest ends it, and a file without "data" gives an empty
    // result.
    while (pos + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + pos + 4, 4);
        if (wav.compare(pos, 4, "data") == 0) {
            // A frame is two 32-bit floats, 8 bytes. The size is capped by what the file really
            // holds: a header claiming 800 bytes with 400 left gives 50 frames.
            const size_t frames = std::min<size_t>(size, wav.size() - pos - 8) / 8;
            mono.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                float lr[2];
                std::memcpy(lr, wav.data() + pos + 8 + i * 8, 8);
                mono[i] = 0.5f * (lr[0] + lr[1]);
            }
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return mono;
}

std::string PipeWireDump(const std::vector<std::string>& as) {
    char path[] = "/tmp/quinel-pw-dump-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // Only the unique name is needed, as RunCommand opens the file again by its path.
    close(fd);
    RunCommand(Then(as, {"pw-dump"}), path, 10);
    std::string out = Slurp(path);
    unlink(path);
    return out;
}

bool UserPipeWire::Start(const std::string& runtimeDir, std::vector<std::string> as) {
    const std::string bus = runtimeDir + "/pw-bus";
    as_ = Then(std::move(as), {"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus, "PIPEWIRE_DEBUG=0"});
    if (!dbus_.Start(Then(as_, {"dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile"})))
        return false;
    if (!PollUntil(5, [&] { return std::filesystem::exists(bus); }, kStep)) return false;
    // Its configuration where the user can read it: the checkout may sit
    // in a folder only its owner enters.
    const std::string conf = runtimeDir + "/quinel-pipewire.conf";
    std::error_code e;
    std::filesystem::copy_file(QUINEL_PIPEWIRE_CONF, conf, std::filesystem::copy_options::overwrite_existing, e);
    std::filesystem::permissions(conf, std::filesystem::perms(0644), e);
    if (!pipewire_.Start(Then(as_, {"PIPEWIRE_CONFIG_NAME=" + conf, "pipewire"})) ||
        !PollUntil(5, [&] { return std::filesystem::exists(runtimeDir + "/pipewire-0"); }, kStep))
        return false;
    return wireplumber_.Start(Then(as_, {"wireplumber"})) && PollUntil(10, [&] { return SinkIsDefault(runtimeDir, as_); }, kStep);
}

void UserPipeWire::Stop() {
    wireplumber_.Stop();
    pipewire_.Stop();
    dbus_.Stop();
}
