#include "JackFixture.h"

#include "BoundedCall.h"

#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

template <class Pred>
bool Poll(double seconds, Pred ready) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

void Quiet(const char*) {}
}  // namespace

bool Child::Start(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

void Child::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const bool gone = Poll(1.0, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
    if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void Child::Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

void Child::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool JackServer::Start(int periodFrames, int rate) {
    setenv("JACK_DEFAULT_SERVER", kName, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // 256-frame periods (5.3 ms): at 64 the dummy driver's timer makes a
    // client late now and then when the machine is busy (ctest -j2), and a
    // late client loses that period's MIDI, which a test reads as a fault.
    // A server of our name still answering was left by a test that crashed:
    // our clients would reach it, not ours.
    jack_status_t probeStatus;
    if (jack_client_t* stale = jack_client_open("quinel-probe", JackNoStartServer, &probeStatus)) {
        jack_client_close(stale);
        std::fprintf(stderr, "a JACK server named %s is already running; stop it first\n", kName);
        return false;
    }
    if (!jackd_.Start({"jackd", "-n", kName, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(periodFrames)}))
        return false;
    return Poll(10, [] {
        jack_status_t status;
        jack_client_t* c = jack_client_open("quinel-probe", JackNoStartServer, &status);
        if (!c) return false;
        jack_client_close(c);
        return true;
    });
}

MidiDump::MidiDump(std::string outputPath, std::vector<std::string> launcher)
    : path_(std::move(outputPath)), launcher_(std::move(launcher)) {}

bool MidiDump::Start() {
    std::vector<std::string> argv = launcher_;
    for (const char* a : {"stdbuf", "-oL", "jack_midi_dump", "-a"}) argv.push_back(a);
    if (!dump_.Start(argv, path_)) return false;
    if (launcher_.empty()) return WaitForPort(kPort);
    // Our own libjack cannot reach that server: ask jack_lsp under the same launcher.
    std::vector<std::string> lsp = launcher_;
    lsp.push_back("jack_lsp");
    const std::string listed = path_ + ".ports";
    const bool found = Poll(10, [&] {
        if (RunCommand(lsp, listed) != 0) return false;
        std::ifstream in(listed);
        std::string line;
        while (std::getline(in, line))
            if (line == kPort) return true;
        return false;
    });
    std::remove(listed.c_str());
    return found;
}

std::vector<MidiDump::Timed> MidiDump::TimedMessages() const {
    std::vector<Timed> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        // "   4711: 90 3c 7f note on (channel  0): ..." - the frame, the hex bytes, then words.
        const auto colon = line.find(':');
        const auto first = line.find_first_not_of(' ');
        if (colon == std::string::npos || first == colon ||
            !std::isdigit(static_cast<unsigned char>(line[first])))
            continue;
        std::istringstream bytes(line.substr(colon + 1));
        std::string hex, msg;
        while (bytes >> hex && hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
               std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            for (auto& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
            msg += (msg.empty() ? "" : " ") + hex;
        }
        if (!msg.empty()) out.push_back({std::atol(line.c_str() + first), msg});
    }
    return out;
}

std::vector<std::string> MidiDump::Messages() const {
    std::vector<std::string> out;
    for (const Timed& t : TimedMessages()) out.push_back(t.message);
    return out;
}

std::vector<std::string> MidiDump::WaitFor(size_t n, double seconds) const {
    std::vector<std::string> got;
    Poll(seconds, [&] { return (got = Messages()).size() >= n; });
    return got;
}

bool LetBoundedCallsFinish(double seconds) {
    return Poll(seconds, [] { return BoundedCallsInFlight().load() == 0; });
}

bool WaitForPort(const std::string& port, double seconds) {
    jack_status_t status;
    jack_client_t* c = jack_client_open("quinel-probe", JackNoStartServer, &status);
    if (!c) return false;
    const bool found = Poll(seconds, [&] { return jack_port_by_name(c, port.c_str()) != nullptr; });
    jack_client_close(c);
    return found;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& stdoutPath, double timeoutSeconds) {
    Child child;
    if (!child.Start(argv, stdoutPath)) return -1;
    int status = 0;
    const pid_t pid = child.Pid();
    const bool done = Poll(timeoutSeconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!done) return -1;  // the Child's destructor kills it
    child.Forget();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
