// The longest audio period of the built-in synth over a scripted session of
// everything that can make it load samples: program and track changes,
// typed banks, a device switch away and back, a press during the soundfont
// load, and presses right after each. The JACK dummy server is the sound
// card. Prints one line per step and the longest over all.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "JackFixture.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

std::atomic<int> g_xruns{0};

int CountXrun(void*) {
    g_xruns.fetch_add(1);
    return 0;
}

// The seven messages of a press (bank, program, controllers, note), then
// the release 200 ms later.
void Press(MidiOutput& out, int ch, int msb, int lsb, int program, int note) {
    auto send = [&](std::initializer_list<int> bytes) {
        uint8_t b[3];
        uint32_t n = 0;
        for (int v : bytes) b[n++] = uint8_t(v);
        out.SendMidi(n, b);
    };
    send({0xB0 | ch, 0, msb});
    send({0xB0 | ch, 32, lsb});
    send({0xC0 | ch, program});
    send({0xB0 | ch, 1, 0});
    send({0xB0 | ch, 10, 64});
    send({0xB0 | ch, 64, 0});
    send({0x90 | ch, note, 127});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send({0xB0 | ch, 64, 0});
    send({0x80 | ch, note, 64});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

const PeriodCount* Periods(MidiOutput& out) {
    auto* synth = dynamic_cast<SynthPort*>(out.OpenedPort());
    return synth ? synth->Engine().AudioPeriods() : nullptr;
}

struct Longest {
    double periodMs = 0, worstMs = 0, worstCpuMs = 0;
    void Step(MidiOutput& out, const char* what) {
        const PeriodCount* p = Periods(out);
        if (!p) return;
        const double ms = double(p->longestNs.exchange(0)) / 1e6, cpu = double(p->longestCpuNs.exchange(0)) / 1e6;
        periodMs = 1000.0 * p->frames.load() / p->rate.load();
        worstMs = std::max(worstMs, ms);
        worstCpuMs = std::max(worstCpuMs, cpu);
        std::printf("  %-58s longest period %.3f ms (CPU %.3f ms)\n", what, ms, cpu);
    }
};

}  // namespace

int main() {
    JackPeer peer;
    if (!peer.Start()) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    jack_status_t status;
    jack_client_t* probe = jack_client_open("quinel-xruns", JackNoStartServer, &status);
    jack_set_xrun_callback(probe, &CountXrun, nullptr);
    jack_activate(probe);

    SynthOptions o = JackAudioOptions();
    auto log = std::make_shared<RecordingLog>();
    auto output = OutputOver(
        Backends(InProcessSynthBackend(o, [](const std::string& l) { std::printf("  (%s)\n", l.c_str()); }),
                 std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"other"}, log)),
        NoReport(), MidiOutput::BlockingPause());
    MidiOutput& out = *output;

    Longest longest;
    out.StartOutput();
    Press(out, 0, 0, 0, 48, 60);  // queued while the soundfont loads: Strings
    longest.Step(out, "start: the first periods, Strings pressed during the load");
    Press(out, 0, 0, 0, 48, 60);
    longest.Step(out, "Strings pressed again");
    Press(out, 0, 0, 0, 0, 60);
    longest.Step(out, "piano press");
    for (int program : {40, 48, 73, 56, 19}) {
        out.PrepareProgram(0, 0, 0, program);  // chosen in the list
        Press(out, 0, 0, 0, program, 64);
    }
    longest.Step(out, "five programs chosen, a press right after each");
    for (int program : {24, 32, 88}) Press(out, 0, 0, 0, program, 64);
    longest.Step(out, "three programs pressed with no hint");
    out.PrepareProgram(3, 0, 0, 0);  // Track 4
    Press(out, 3, 0, 0, 0, 67);
    longest.Step(out, "track changed, press");
    Press(out, 3, 0, 8, 4, 67);  // LSB 8 typed, no hint
    Press(out, 3, 127, 0, 0, 38);  // MSB 127 typed
    longest.Step(out, "typed banks, a press right after each");
    out.OpenPort(1);
    out.PrepareProgram(0, 0, 0, 48);
    out.OpenPort(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the load, the first periods
    longest.Step(out, "device back: the first periods, nothing playing");
    Press(out, 0, 0, 0, 48, 60);
    longest.Step(out, "device away and back, Strings pressed at once");
    Press(out, 0, 0, 0, 52, 60);
    longest.Step(out, "Choir pressed with no hint");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::printf("period %.2f ms; longest over the session %.3f ms wall (%.0f %% of the period), %.3f ms CPU (%.0f %%); xruns %d\n",
                longest.periodMs, longest.worstMs, 100 * longest.worstMs / longest.periodMs, longest.worstCpuMs,
                100 * longest.worstCpuMs / longest.periodMs, g_xruns.load());
    out.StopOutput();
    jack_client_close(probe);
    return 0;
}
