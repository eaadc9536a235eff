// Click to sound on a PipeWire null sink: an XTEST press on a key of the
// program's window to the first sample above -40 dBFS as the sink played
// it, both on CLOCK_MONOTONIC, for QUINEL and VMPK (FluidSynth output at
// 2 x 128 frames through pipewire-pulse) in the same run, alternating, and
// QUINEL on FluidSynth's pulseaudio driver, the path it took before.
//
// With --keys, an XTEST press of the computer key Z instead, each program
// playing from the computer keyboard: QUINEL (--computer-keyboard), VMPK,
// and jack-keyboard driving the fluidsynth program, both on PipeWire's JACK
// (fluidsynth asking for 128 frames).
//
// With --idle SECONDS, each program sits untouched that long after its
// start, the player away (the pointer off the window, the focus elsewhere);
// then the pointer comes onto the key and the press follows 150 ms later.
// That first note is given apart from the run's. --idle-as still: the player
// sits at the keyboard instead, the window focused and the pointer resting
// on the key, and presses it without a move; moved: after a 2-pixel move
// and 150 ms.
//
// Each first note after idle also gives the major page faults the program,
// and the whole machine, took from the press to 150 ms after its sound:
// code and data the kernel dropped meanwhile and read again.
//
// --before: another build of QUINEL, played in the same run (kept by --only QUINEL).
//
//   click_to_sound [--keys] [--idle SECONDS] [--idle-as away|still|moved] [--only NAME] [--before QUINEL_BINARY]
//                  QUINEL_BINARY [NOTES] [ROUNDS]
#include "ClickBench.h"
#include "MonitorCapture.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The process's major page faults so far, all its threads.
long MajorFaults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 12 && rest >> field; ++i) {
    }
    return std::atol(field.c_str());  // field 12: majflt
}

// The machine's major page faults so far.
long MachineMajorFaults() {
    std::ifstream in("/proc/vmstat");
    std::string key;
    long value = -1;
    while (in >> key >> value)
        if (key == "pgmajfault") return value;
    return -1;
}

// With idle seconds, the program first sits that long untouched, and the
// first note's figure goes to firstAfterIdle instead.
// How the player idles: away (the pointer off the window, the focus
// elsewhere), or at the keyboard with the window focused and the pointer
// resting on the key, then pressing it still or after a small move.
enum class Idling { Away, Still, Moved };

std::vector<double> Clicks(Display* x, const Program& p, MonitorCapture& capture, int notes, bool keys, int idle = 0,
                           std::vector<double>* firstAfterIdle = nullptr, Idling idling = Idling::Away) {
    Running run;
    if (!Launch(p, keys, 2s, run)) return {};  // soundfont and audio in
    // VMPK's piano fills the bottom of its window.
    const PressFn press = PressFor(x, p, keys, run, 15);
    if (!press) return {};
    std::vector<double> ms;
    if (idle > 0 && idling == Idling::Away) {
        // The player away meanwhile (the pointer off the window, the focus
        // elsewhere), then back: the pointer onto the key, and the press as
        // quick as a hand after it.
        XTestFakeMotionEvent(x, -1, 0, 0, 0);
        XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::seconds(idle));
        PressFor(x, p, keys, run, 15);
        std::this_thread::sleep_for(150ms);
    } else if (idle > 0) {
        // At the keyboard all along: the window focused, the pointer resting
        // on the key; then the press, with the hand still or just after it
        // moved a little.
        RunCommand({"xdotool", "windowfocus", "--sync", run.window});
        PressFor(x, p, keys, run, 15);
        std::this_thread::sleep_for(std::chrono::seconds(idle));
        if (idling == Idling::Moved) {
            XTestFakeRelativeMotionEvent(x, 2, 0, 0);
            XSync(x, False);
            PressFor(x, p, keys, run, 15);
            std::this_thread::sleep_for(150ms);
        }
    }
    for (int i = 0; i < notes; ++i) {
        PollUntil(4, [&] { return capture.quiet.load(); }, 10ms);
        if (i > 0 || idle == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 7 * i));  // not locked to the cycle
        capture.Arm();
        const bool first = i == 0 && idle > 0 && firstAfterIdle;
        const long faults = first ? MajorFaults(run.child.Pid()) : 0, machineFaults = first ? MachineMajorFaults() : 0;
        const int64_t t0 = MonotonicNs();
        press(true);
        XFlush(x);
        PollUntil(1, [&] { return capture.onsetNs.load() != 0; }, 500us);
        if (const int64_t t1 = capture.onsetNs.load()) (first ? *firstAfterIdle : ms).push_back(double(t1 - t0) / 1e6);
        std::this_thread::sleep_for(150ms);
        if (first)
            std::printf("%s: the first press after idle: %ld major page faults, %ld on the whole machine\n", p.name,
                        MajorFaults(run.child.Pid()) - faults, MachineMajorFaults() - machineFaults);
        press(false);
        XFlush(x);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const bool keys = argc > 1 && std::string(argv[1]) == "--keys";
    if (keys) ++argv, --argc;
    int idle = 0;
    Idling idling = Idling::Away;
    std::string only;    // one program of the list, by name
    std::string before;  // another build of QUINEL, measured beside it
    for (;;) {
        if (argc > 2 && std::string(argv[1]) == "--idle") idle = std::atoi(argv[2]);
        else if (argc > 2 && std::string(argv[1]) == "--idle-as")
            idling = std::string(argv[2]) == "still" ? Idling::Still
                     : std::string(argv[2]) == "moved" ? Idling::Moved
                                                       : Idling::Away;
        else if (argc > 2 && std::string(argv[1]) == "--only") only = argv[2];
        else if (argc > 2 && std::string(argv[1]) == "--before") before = argv[2];
        else break;
        argv += 2, argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: click_to_sound [--keys] [--idle SECONDS] [--idle-as away|still|moved] [--only NAME] [--before QUINEL_BINARY] QUINEL_BINARY [NOTES] [ROUNDS]\n");
        return 2;
    }
    const int notes = argc > 2 ? std::atoi(argv[2]) : 16, rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    PipeWireServer server;
    XvfbDisplay xvfb;
    if (!StartDesktop(server, xvfb)) return 1;
    Display* x = XOpenDisplay(nullptr);
    MonitorCapture capture;
    if (!x || !capture.Start()) return 1;
    // QUINEL on the pulse path is QUINEL as it was before its own stream.
    std::vector<Program> programs;
    if (keys) {
        const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        // Each plays note 60: the peers' Z at their first octave, QUINEL's a at Octave 4.
        programs = {{"QUINEL", {argv[1]}, "QUINEL ver1.0", true, nullptr, {}, {"Tab", "Down", "shift+Tab"}, XK_a},
                    {"VMPK", {"vmpk"}, "Virtual MIDI Piano Keyboard"},
                    {"jack-keyboard", {"pw-jack", "jack-keyboard", "-a", "fluidsynth-midi:midi_00"}, "jack-keyboard",
                     false, nullptr,
                     {"env", "PIPEWIRE_LATENCY=128/48000", "pw-jack", "fluidsynth", "-a", "jack", "-m", "jack", "-j",
                      "-s", "-i", "-r", "48000", soundfont}}};
    } else {
        programs = {{"QUINEL", {argv[1]}, "QUINEL ver1.0", true},
                    {"QUINEL (88 keys, grown)", {argv[1], "--keys", "88"}, "QUINEL ver1.0", true, nullptr, {}, {},
                     XK_z, "1280x780"},
                    {"VMPK", {"vmpk"}, "Virtual MIDI Piano Keyboard"},
                    {"QUINEL (pulse)", {argv[1]}, "QUINEL ver1.0", true, "pulseaudio"}};
    }
    if (!only.empty())
        programs.erase(std::remove_if(programs.begin(), programs.end(), [&](const Program& p) { return p.name != only; }),
                       programs.end());
    if (!before.empty()) programs.push_back({"QUINEL (before)", {before}, "QUINEL ver1.0", true});
    if (idle > 0) {
        // The first note after the idle stretch, once a round; then the run.
        std::vector<std::vector<double>> first(programs.size()), run(programs.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t i = 0; i < programs.size(); ++i) {
                const auto ms = Clicks(x, programs[i], capture, notes, keys, idle, &first[i], idling);
                run[i].insert(run[i].end(), ms.begin(), ms.end());
            }
        for (size_t i = 0; i < programs.size(); ++i) {
            Print(programs[i].name, "after idle", first[i], rounds);
            Print(programs[i].name, "in a run", run[i], rounds * (notes - 1));
        }
    } else {
        for (int r = 0; r < rounds; ++r)
            for (const Program& p : programs)
                Print(p.name, keys ? "key to sound" : "click to sound", Clicks(x, p, capture, notes, keys), notes);
    }
    XCloseDisplay(x);
    return 0;
}
