// Click to wire through JACK: an XTEST press on a key of the program's
// window to the Note On at a JACK sink, for QUINEL and jack-keyboard in the
// same run, alternating, under one Xvfb and one JACK dummy server at 64
// frames and 48 kHz. The press is stamped on CLOCK_MONOTONIC just before it
// goes to the X server; the Note On at the frame it was written for,
// converted to time with jack_frames_to_time ("frame time"). The dummy
// driver's periods drift against that estimate by a period or more, so the
// sink also gives the time its period woke it plus the event's offset
// ("wake-up"). JACK's clock (jackd2 on Linux) is CLOCK_MONOTONIC_RAW; its
// offset from CLOCK_MONOTONIC is read at each click, which puts both ends
// on CLOCK_MONOTONIC.
//
// With --keys, each program plays from the computer keyboard instead: an
// XTEST press of a letter key (QUINEL started with --computer-keyboard).
//
// With --sound, click to sound instead: QUINEL plays its built-in
// synthesizer (on the JACK server, as it opens by default), jack-keyboard
// drives the fluidsynth program (its own JACK MIDI input, the same SoundFont,
// QUINEL's gain and the server's period), and the sink hears the left
// output of each: the frame of the first sample above -60 dBFS, to time.
//
//   click_to_wire [--pipewire] [--load] [--stall] [--keys] [--sound] QUINEL_BINARY [CLICKS] [ROUNDS] [OTHER_QUINEL_BINARY]
// (another build of QUINEL, such as an earlier one, joins the same run).
// With --pipewire the server is the test suite's private PipeWire instead,
// every client on PipeWire's libjack (as pw-jack runs them) at a forced
// quantum of 64 frames. With --load, two threads of the benchmark's own keep
// both cores busy for the whole run, as a loaded machine (or CI) would. With
// --stall (the dummy server only), the server is stopped for 15 ms every
// 170 ms, as a lagging server runs: its clock estimate swings.
#include "ClickBench.h"
#include "WireSink.h"
#include "JackFixture.h"
#include "PipeWireFixture.h"
#include "TestSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int64_t NowUs() { return MonotonicNs() / 1000; }

struct Figures {
    std::vector<double> frameMs, wakeMs;  // click to the Note On, by the two clocks
};

// listen: the audio output the sink hears, for click to sound; null for
// click to wire.
Figures Clicks(Display* x, const Program& p, Sink& sink, int clicks, bool keys, const char* listen) {
    Running run;
    if (!Launch(p, keys, 1500ms, run)) return {};
    if (listen && (!WaitForPort(listen, 20) || !sink.Listen(listen))) {
        std::fprintf(stderr, "%s: cannot hear %s\n", p.name, listen);
        return {};
    }
    if (p.quinel && !listen) {
        // Its Device list to the sink's port, found by typing its name; Tab from Octave
        // (or from the keyboard, when it plays from the keys) to Device, and back.
        const std::string& window = run.window;
        for (int i = 0; i < (keys ? 11 : 10); ++i) RunCommand({"xdotool", "key", "--window", window, "Tab"});
        RunCommand({"xdotool", "type", "--window", window, Sink::kPort});
        if (keys)
            for (int i = 0; i < 3; ++i) RunCommand({"xdotool", "key", "Tab"});
        std::this_thread::sleep_for(500ms);  // the reset's pauses
    }
    // jack-keyboard's keys fill the bottom of its window.
    const PressFn press = PressFor(x, p, keys, run, 12);
    if (!press) return {};
    Figures f;
    const int onsBefore = sink.noteOns.load(), xrunsBefore = sink.xruns.load();
    for (int i = 0; i < clicks; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(120000 + 317 * i));  // not locked to the cycle
        // The last note's release and reverb gone below the onset's level.
        if (listen) PollUntil(5, [&] { return sink.quietPeriods.load() > 40; }, 1ms);
        sink.Arm();
        const int64_t offset = sink.ClockOffsetUs();
        const int64_t t0 = NowUs();
        press(true);
        XFlush(x);
        std::atomic<int64_t>& heard = listen ? sink.soundUs : sink.noteOnUs;
        PollUntil(0.2, [&] { return heard.load() != 0; }, 200us);
        if (!heard.load()) std::printf("%s: press %d: nothing within 0.2 s\n", p.name, i);
        if (const int64_t t1 = heard.load()) {
            f.frameMs.push_back(double(t1 - offset - t0) / 1000.0);
            f.wakeMs.push_back(double(sink.wakeUs.load() - offset - t0) / 1000.0);
        }
        std::this_thread::sleep_for(60ms);
        press(false);
        XFlush(x);
    }
    std::this_thread::sleep_for(300ms);
    if (const int got = sink.noteOns.load() - onsBefore; !listen && got != clicks)
        std::printf("%s: %d Note Ons reached the sink in all for %d presses (%d xruns meanwhile)\n", p.name, got, clicks,
                    sink.xruns.load() - xrunsBefore);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const bool pipewire = argc > 1 && std::string(argv[1]) == "--pipewire";
    if (pipewire && !std::getenv("PIPEWIRE_QUANTUM")) {
        // As pw-jack does: PipeWire's libjack for us and every child, before any thread.
        const char* old = std::getenv("LD_LIBRARY_PATH");
        const std::string path = std::string("/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack") + (old ? ":" : "") + (old ? old : "");
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        setenv("PIPEWIRE_QUANTUM", "64/48000", 1);
        execv("/proc/self/exe", argv);
        std::perror("click_to_wire: re-exec");
        return 1;
    }
    if (pipewire) ++argv, --argc;
    const bool load = argc > 1 && std::string(argv[1]) == "--load";
    if (load) ++argv, --argc;
    const bool stall = !pipewire && argc > 1 && std::string(argv[1]) == "--stall";
    if (stall) ++argv, --argc;
    const bool keys = argc > 1 && std::string(argv[1]) == "--keys";
    if (keys) ++argv, --argc;
    const bool sound = argc > 1 && std::string(argv[1]) == "--sound";
    if (sound) ++argv, --argc;
    if (argc < 2) {
        std::fprintf(stderr, "usage: click_to_wire [--pipewire] [--load] [--stall] [--keys] [--sound] QUINEL_BINARY [CLICKS] [ROUNDS] [OTHER_QUINEL_BINARY]\n");
        return 2;
    }
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 20, rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    setenv("QT_QPA_PLATFORM", "xcb", 1);  // before any thread starts
    JackServer jackd;
    PipeWireServer pw;
    XvfbDisplay xvfb;
    if (!(pipewire ? pw.Start() : jackd.Start(64)) || !xvfb.Start("1280x800x24")) {
        std::fprintf(stderr, "cannot start the sound server or Xvfb\n");
        return 1;
    }
    Sink sink;
    if (!sink.Start()) return 1;
    std::this_thread::sleep_for(3s);  // the server's clock estimate settles
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 1;
    // For click to sound, the peer's synthesizer: at QUINEL's gain, so that
    // the two cross the onset's level alike, and at the server's period.
    const std::vector<std::string> fluid = {
        "fluidsynth", "-i", "-s", "-g", "0.16", "-m", "jack", "-a", "jack", "-o", "audio.jack.autoconnect=0",
        "-o", "midi.jack.id=bench-fluid", "-o", "audio.jack.id=bench-fluid", "-z", "64",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    std::vector<Program> programs = {
        {"QUINEL", {argv[1]}, "QUINEL ver1.0", true, nullptr, {}, {}, XK_a},
        sound ? Program{"jack-keyboard", {"jack-keyboard", "-a", "bench-fluid:midi_00"}, "jack-keyboard", false, nullptr,
                        fluid}
              : Program{"jack-keyboard", {"jack-keyboard", "-a", Sink::kPort}, "jack-keyboard"},
    };
    if (argc > 4) programs.push_back({"QUINEL (other)", {argv[4]}, "QUINEL ver1.0", true, nullptr, {}, {}, XK_a});
    const auto listen = [sound](const Program& p) -> const char* {
        return !sound ? nullptr : p.quinel ? "QUINEL-synth:left" : "bench-fluid:left";
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; load && i < 2; ++i)
        busy.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    if (stall)
        busy.emplace_back([&stop, &jackd] {
            while (!stop.load()) {
                std::this_thread::sleep_for(170ms);
                jackd.Pause();
                std::this_thread::sleep_for(15ms);
                jackd.Resume();
            }
        });
    for (int r = 0; r < rounds; ++r)
        for (const Program& p : programs) {
            const Figures f = Clicks(x, p, sink, clicks, keys, listen(p));
            Print(p.name, sound ? "click to sound" : "frame time", f.frameMs, clicks);
            if (!sound) Print(p.name, "wake-up", f.wakeMs, clicks);
        }
    stop = true;
    for (std::thread& t : busy) t.join();
    XCloseDisplay(x);
    return 0;
}
