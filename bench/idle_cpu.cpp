// What an idle soft keyboard costs: CPU time over SECONDS with nothing
// played, of the program itself and of the sound server (pipewire, and
// pipewire-pulse where the program plays through it), from /proc/PID/stat,
// on the private PipeWire of the tests with a null sink. QUINEL, VMPK with
// its FluidSynth output at 2 x 128 frames, and the fluidsynth program on
// pipewire-pulse at 2 x 128 (what jack-keyboard plays through), alternating
// for ROUNDS. The player is away meanwhile: the pointer off the window and
// the keyboard focus elsewhere, as beside a DAW; with --focused the player
// sits at the keyboard instead, the window focused and the pointer resting
// on its keys, playing nothing.
//
// --before: another build of QUINEL, measured in the same run.
//
//   idle_cpu [--focused] [--before QUINEL_BINARY] QUINEL_BINARY [SECONDS] [ROUNDS]
#include "ClickBench.h"
#include "PipeWireFixture.h"
#include "TestSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// utime + stime of a process, in clock ticks; 0 when it is gone.
long long Ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) {
            stime = std::atoll(f.c_str());
            break;
        }
    }
    return utime + stime;
}

struct Idle {
    const char* name;
    std::vector<std::string> argv;
    const char* title;  // a window to wait for; null for a program without one
};

void Measure(const Idle& p, const PipeWireServer& server, int seconds, bool focused) {
    Child child;
    if (!child.Start(p.argv)) return;
    if (p.title && FindWindow(p.title, 15).empty()) {
        std::fprintf(stderr, "%s: no window\n", p.name);
        return;
    }
    const std::string window = p.title ? FindWindow(p.title, 1) : "";
    if (focused && !window.empty()) {
        // At the keyboard: the window focused, the pointer resting on
        // middle C.
        RunCommand({"xdotool", "windowfocus", "--sync", window});
        const auto key = std::string(p.name).rfind("QUINEL", 0) == 0 ? QuinelMiddleC() : NearBottomMiddle(window, 15);
        if (key) RunCommand({"xdotool", "mousemove", "--sync", std::to_string(key->x()), std::to_string(key->y())});
    } else {
        // The player is away, at another program: the pointer off the window,
        // the keyboard focus elsewhere.
        RunCommand({"xdotool", "mousemove", "--sync", "0", "0"});
        if (Display* x = XOpenDisplay(nullptr)) {
            XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
            XCloseDisplay(x);
        }
    }
    // Soundfont and audio in, start-up over, and QUINEL's stream stopped
    // (10 s after the last sound or the player's last move): the steady idle.
    std::this_thread::sleep_for(15s);
    const long hz = sysconf(_SC_CLK_TCK);
    const pid_t pids[3] = {child.Pid(), server.DaemonPid(), server.PulsePid()};
    long long before[3], after[3];
    for (int i = 0; i < 3; ++i) before[i] = Ticks(pids[i]);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (int i = 0; i < 3; ++i) after[i] = Ticks(pids[i]);
    auto pct = [&](int i) { return 100.0 * double(after[i] - before[i]) / double(hz) / seconds; };
    std::printf("%-22s own %.2f %%  pipewire %.2f %%  pipewire-pulse %.2f %%  all %.2f %% of a core\n", p.name, pct(0),
                pct(1), pct(2), pct(0) + pct(1) + pct(2));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string before;  // another build of QUINEL, measured beside it
    const bool focused = argc > 1 && std::string(argv[1]) == "--focused";
    if (focused) ++argv, --argc;
    if (argc > 2 && std::string(argv[1]) == "--before") {
        before = argv[2];
        argv += 2, argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: idle_cpu [--focused] [--before QUINEL_BINARY] QUINEL_BINARY [SECONDS] [ROUNDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30, rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    PipeWireServer server;
    XvfbDisplay xvfb;
    if (!StartDesktop(server, xvfb)) return 1;
    std::vector<Idle> programs = {
        {"QUINEL", {argv[1]}, "QUINEL ver1.0"},
        {"VMPK (FluidSynth 2x128)", {"vmpk"}, "Virtual MIDI Piano Keyboard"},
        {"fluidsynth (pulse 2x128)",
         {"fluidsynth", "-a", "pulseaudio", "-i", "-s", "-o", "audio.period-size=128", "-o", "audio.periods=2", "-r",
          "48000", "/usr/share/sounds/sf2/FluidR3_GM.sf2"},
         nullptr},
    };
    if (!before.empty()) programs.insert(programs.begin() + 1, {"QUINEL (before)", {before}, "QUINEL ver1.0"});
    for (int r = 0; r < rounds; ++r)
        for (const Idle& p : programs) Measure(p, server, seconds, focused);
    return 0;
}
