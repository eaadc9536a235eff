#pragma once

// What the click benchmarks share: the programs they play, starting one up
// to its window, the press that plays a note on it, and the figures' line.
#include "DesktopFixture.h"
#include "PipeWireFixture.h"

// After Qt's headers: Xlib defines names such as Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// VMPK's own settings, in the private XDG_CONFIG_HOME: FluidSynth as its
// output, through PulseAudio, at 2 x 128 frames.
inline void WriteVmpkSettings() {
    const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/vmpk.sourceforge.net";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/VMPK.conf") << "[Connections]\nOutputDriver=FluidSynth\nOutPort=FluidSynth\n"
                                         "[FluidSynth]\nAudioDriver=pulseaudio\nPeriodSize=128\nPeriods=2\n"
                                         "SampleRate=48000\nInstrumentsDefinition=/usr/share/sounds/sf2/FluidR3_GM.sf2\n";
}

// The desktop the programs run on: the private PipeWire with pipewire-pulse,
// an Xvfb, VMPK's settings, Qt on X11. Says what did not start.
inline bool StartDesktop(PipeWireServer& server, XvfbDisplay& xvfb) {
    if (!server.Start() || !server.StartPulse() || !xvfb.Start("1280x800x24")) {
        std::fprintf(stderr, "cannot start the PipeWire test server or Xvfb\n");
        return false;
    }
    WriteVmpkSettings();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

struct Program {
    const char* name;
    std::vector<std::string> argv;
    const char* title;
    bool quinel = false;
    const char* audio = nullptr;       // QUINEL_AUDIO for this run
    std::vector<std::string> synth{};  // a synthesizer program started first, for a keyboard without one
    // With --keys: keys typed first (to set the octave), and the key that plays.
    std::vector<std::string> setUp{};
    KeySym key = XK_z;
    // The window made this size (width x height) once up, its keys filling it.
    const char* grownTo = nullptr;
};

// A program started for a round of clicks; both stopped by PID when it goes.
struct Running {
    Child synth, child;
    std::string window;
};

// Starts the program (its synthesizer first) and waits for its window, then
// settle for it to be fully up; with keys, the window takes the keyboard.
inline bool Launch(const Program& p, bool keys, std::chrono::milliseconds settle, Running& run) {
    if (!p.synth.empty()) {
        if (!run.synth.Start(p.synth)) return false;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // soundfont in, ports up
    }
    std::vector<std::string> argv = p.argv;
    if (p.audio) argv.insert(argv.begin(), {"env", std::string("QUINEL_AUDIO=") + p.audio});
    // A grown window keeps its size for the next start: the others' keys
    // stay as drawn at first.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); p.grownTo && config)
        argv.insert(argv.begin(), {"env", std::string("XDG_CONFIG_HOME=") + config + "/grown"});
    if (keys && p.quinel) argv.push_back("--computer-keyboard");
    if (!run.child.Start(argv)) return false;
    run.window = FindWindow(p.title, 15);
    if (run.window.empty()) {
        std::fprintf(stderr, "%s: no window\n", p.name);
        return false;
    }
    if (p.grownTo) {
        const std::string size = p.grownTo;
        const auto by = size.find('x');
        RunCommand({"xdotool", "windowmove", "--sync", run.window, "0", "0"});
        RunCommand({"xdotool", "windowsize", "--sync", run.window, size.substr(0, by), size.substr(by + 1)});
    }
    std::this_thread::sleep_for(settle);
    if (keys) RunCommand({"xdotool", "windowfocus", "--sync", run.window});
    return true;
}

// What plays a note: the mouse button over a key, or a computer key.
using PressFn = std::function<void(bool down)>;

// The press for this program: its key from the computer keyboard, or the
// mouse over middle C (a peer's piano fills the bottom of its window, so a
// point fromBottom pixels above its lower edge); empty when none is found.
inline PressFn PressFor(Display* x, const Program& p, bool keys, const Running& run, int fromBottom) {
    PressFn press;
    if (keys) {
        for (const std::string& k : p.setUp) RunCommand({"xdotool", "key", k});
        const KeyCode code = XKeysymToKeycode(x, p.key);
        press = [x, code](bool down) { XTestFakeKeyEvent(x, code, down, 0); };
    } else {
        // Grown, QUINEL's keys fill the bottom of its window but for its margin.
        const auto key = p.quinel && !p.grownTo ? QuinelMiddleC()
                                                : NearBottomMiddle(run.window, p.grownTo ? fromBottom + 30 : fromBottom);
        if (!key) {
            std::fprintf(stderr, "%s: keyboard not found on the screen\n", p.name);
            return {};
        }
        XTestFakeMotionEvent(x, -1, key->x(), key->y(), 0);
        press = [x](bool down) { XTestFakeButtonEvent(x, 1, down, 0); };
    }
    XSync(x, False);
    return press;
}

inline double Quantile(const std::vector<double>& sorted, double q) {
    const double at = q * double(sorted.size() - 1);
    const size_t lo = size_t(std::floor(at)), hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - double(lo));
}

// One line of figures: how many of the presses arrived and how long they took.
inline void Print(const char* name, const char* what, std::vector<double> ms, int presses) {
    if (ms.empty()) {
        std::printf("%-16s %-14s nothing reached the sink\n", name, what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-16s %-14s %zu of %d: median %.2f ms, p10 %.2f, p90 %.2f (spread %.2f), min %.2f, max %.2f\n",
                name, what, ms.size(), presses, Quantile(ms, 0.5), Quantile(ms, 0.1), Quantile(ms, 0.9),
                Quantile(ms, 0.9) - Quantile(ms, 0.1), ms.front(), ms.back());
}
