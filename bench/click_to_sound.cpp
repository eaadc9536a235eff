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
//   click_to_sound [--keys] QUINEL_BINARY [NOTES] [ROUNDS]
#include "DesktopFixture.h"
#include "MonitorCapture.h"

// After Qt's headers: Xlib defines names such as Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// VMPK's own settings: FluidSynth as its output, through PulseAudio, at the
// buffer the issue compares against.
void WriteVmpkSettings() {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/vmpk.sourceforge.net";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/VMPK.conf") << "[Connections]\nOutputDriver=FluidSynth\nOutPort=FluidSynth\n"
                                         "[FluidSynth]\nAudioDriver=pulseaudio\nPeriodSize=128\nPeriods=2\n"
                                         "SampleRate=48000\nInstrumentsDefinition=/usr/share/sounds/sf2/FluidR3_GM.sf2\n";
}

struct Program {
    const char* name;
    std::vector<std::string> argv;
    const char* title;
    const char* audio = nullptr;        // QUINEL_AUDIO for this run
    std::vector<std::string> synth{};  // a synthesizer program started first, for a keyboard without one
    // With --keys: keys typed first (to set the octave), and the key that plays.
    std::vector<std::string> setUp{};
    KeySym key = XK_z;
};

// What plays a note: the mouse button over a key, or a computer key.
using PressFn = std::function<void(bool down)>;

std::vector<double> Clicks(Display* x, const Program& p, MonitorCapture& capture, int notes, bool keys) {
    Child synth, child;
    if (!p.synth.empty()) {
        if (!synth.Start(p.synth)) return {};
        std::this_thread::sleep_for(2s);  // soundfont in, ports up
    }
    std::vector<std::string> argv = p.argv;
    if (p.audio) argv.insert(argv.begin(), {"env", std::string("QUINEL_AUDIO=") + p.audio});
    if (!child.Start(argv)) return {};
    const std::string window = FindWindow(p.title, 15);
    if (window.empty()) {
        std::fprintf(stderr, "%s: no window\n", p.name);
        return {};
    }
    std::this_thread::sleep_for(2s);  // soundfont and audio in
    PressFn press;
    if (keys) {
        RunCommand({"xdotool", "windowfocus", "--sync", window});
        for (const std::string& k : p.setUp) RunCommand({"xdotool", "key", k});
        const KeyCode code = XKeysymToKeycode(x, p.key);
        press = [x, code](bool down) { XTestFakeKeyEvent(x, code, down, 0); };
    } else {
        // VMPK's piano fills the bottom of its window.
        const auto key = std::string(p.title) == "QUINEL ver1.0" ? QuinelMiddleC() : NearBottomMiddle(window, 15);
        if (!key) {
            std::fprintf(stderr, "QUINEL: keyboard not found on the screen\n");
            return {};
        }
        XTestFakeMotionEvent(x, -1, key->x(), key->y(), 0);
        press = [x](bool down) { XTestFakeButtonEvent(x, 1, down, 0); };
    }
    XSync(x, False);
    std::vector<double> ms;
    for (int i = 0; i < notes; ++i) {
        for (int w = 0; w < 400 && !capture.quiet.load(); ++w) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 7 * i));  // not locked to the cycle
        capture.Arm();
        const int64_t t0 = NowNs();
        press(true);
        XFlush(x);
        for (int w = 0; w < 2000 && capture.onsetNs.load() == 0; ++w) std::this_thread::sleep_for(500us);
        if (const int64_t t1 = capture.onsetNs.load()) ms.push_back(double(t1 - t0) / 1e6);
        std::this_thread::sleep_for(150ms);
        press(false);
        XFlush(x);
    }
    child.Stop();
    return ms;
}

void Print(const char* name, const char* what, std::vector<double> ms, int notes) {
    if (ms.empty()) {
        std::printf("%-14s nothing reached the sink\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-16s %s to sound, %zu of %d heard: median %.1f ms, min %.1f, max %.1f\n", name, what, ms.size(),
                notes, ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    const bool keys = argc > 1 && std::string(argv[1]) == "--keys";
    if (keys) ++argv, --argc;
    if (argc < 2) {
        std::fprintf(stderr, "usage: click_to_sound [--keys] QUINEL_BINARY [NOTES] [ROUNDS]\n");
        return 2;
    }
    const int notes = argc > 2 ? std::atoi(argv[2]) : 16, rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    PipeWireServer server;
    XvfbDisplay xvfb;
    if (!server.Start() || !server.StartPulse() || !xvfb.Start("1280x800x24")) {
        std::fprintf(stderr, "cannot start the PipeWire test server or Xvfb\n");
        return 1;
    }
    WriteVmpkSettings();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Display* x = XOpenDisplay(nullptr);
    MonitorCapture capture;
    if (!x || !capture.Start()) return 1;
    // QUINEL on the pulse path is QUINEL as it was before its own stream.
    std::vector<Program> programs;
    if (keys) {
        const std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        // Each plays note 60: the peers' Z at their first octave, QUINEL's a at Octave 4.
        programs = {{"QUINEL", {argv[1], "--computer-keyboard"}, "QUINEL ver1.0", nullptr, {}, {"Tab", "Down", "shift+Tab"}, XK_a},
                    {"VMPK", {"vmpk"}, "Virtual MIDI Piano Keyboard"},
                    {"jack-keyboard", {"pw-jack", "jack-keyboard", "-a", "fluidsynth-midi:midi_00"}, "jack-keyboard",
                     nullptr,
                     {"env", "PIPEWIRE_LATENCY=128/48000", "pw-jack", "fluidsynth", "-a", "jack", "-m", "jack", "-j",
                      "-s", "-i", "-r", "48000", soundfont}}};
    } else {
        programs = {{"QUINEL", {argv[1]}, "QUINEL ver1.0"},
                    {"VMPK", {"vmpk"}, "Virtual MIDI Piano Keyboard"},
                    {"QUINEL (pulse)", {argv[1]}, "QUINEL ver1.0", "pulseaudio"}};
    }
    for (int r = 0; r < rounds; ++r)
        for (const Program& p : programs) Print(p.name, keys ? "key" : "click", Clicks(x, p, capture, notes, keys), notes);
    XCloseDisplay(x);
    return 0;
}
