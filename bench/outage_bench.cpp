// The built-in synthesizer through an audio outage, on the private PipeWire
// of the tests (null sink, wireplumber): the daemon is killed, NOTES notes
// are played (100 ms on, 50 ms off each), their releases ring out, the
// daemon comes back. Counts the
// notes that started while it was away, and the voices that sound once
// "PipeWire is back" is said (a stale burst), sampled every millisecond for
// a second. Then, with no audio device at all, the time a Program Change's
// send takes on the calling thread (the first press of a program whose
// samples are not loaded yet).
//
//   outage_bench [NOTES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "OutputSupport.h"
#include "PipeWireFixture.h"
#include "PortChecks.h"
#include "ReportLines.h"
#include "SynthPort.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono;

int Outage(int notes) {
    PipeWireServer server;
    if (!server.Start()) return 1;
    ReportLines lines;
    SynthOptions o = SynthOptions::Defaults();
    o.drivers = {"pipewire"};
    SynthPort synth(o, lines.Fn());
    if (!synth.Engine().HasSoundfont()) return 1;
    ResetNow(synth);
    Play(synth, {0xC0, 0});
    server.KillDaemon();
    if (!PollUntil(5, [&] { return lines.Count("PipeWire has gone away") == 1; })) return 1;
    int started = 0;
    for (int i = 0; i < notes; ++i) {
        Play(synth, {0x90, uint8_t(40 + i % 60), 100});
        started += PollUntil(0.1, [&] { return synth.Engine().KeyedVoices() > 0; }, microseconds(500));
        std::this_thread::sleep_for(milliseconds(100));
        Play(synth, {0x80, uint8_t(40 + i % 60), 64});
        std::this_thread::sleep_for(milliseconds(50));
    }
    const int keyedBefore = synth.Engine().KeyedVoices();
    // The last releases ring out before the daemon comes back: what sounds
    // after it is then only what the outage held back.
    PollUntil(3, [&] { return synth.Engine().ActiveVoices() == 0; });
    if (!server.RestartDaemon() || !PollUntil(10, [&] { return lines.Count("PipeWire is back") == 1; }, microseconds(200)))
        return 1;
    int most = 0;
    const auto end = steady_clock::now() + seconds(1);
    while (steady_clock::now() < end) {
        most = std::max(most, synth.Engine().ActiveVoices());
        std::this_thread::sleep_for(milliseconds(1));
    }
    std::printf("outage: %d of %d notes started while PipeWire was away; %d keys still down before it came back; "
                "most voices sounding in the second after \"back\": %d\n",
                started, notes, keyedBefore, most);
    return 0;
}

// As the tests' NoDevices: no ALSA card, no servers.
int NoDevice() {
    const std::string conf = TempPath("bench-empty-alsa.conf");
    std::fclose(std::fopen(conf.c_str(), "w"));
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    setenv("JACK_DEFAULT_SERVER", "quinel-no-such-server", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("PIPEWIRE_RUNTIME_DIR", "/nonexistent", 1);
    SynthPort synth(SynthOptions::Defaults(), NoReport());
    if (!synth.Engine().HasSoundfont()) return 1;
    std::printf("no audio device, one Program Change's send on the calling thread (samples not loaded yet):");
    for (const uint8_t program : {uint8_t(40), uint8_t(73), uint8_t(19), uint8_t(56)}) {
        const uint8_t pc[2] = {0xC0, program};
        const int64_t t0 = MonotonicNs();
        synth.Send(2, pc);
        std::printf(" program %d %.1f us;", program, double(MonotonicNs() - t0) / 1000.0);
        PollUntil(3, [&] { return synth.Engine().ProgramOf(0) == program; });
    }
    std::printf("\n");
    unlink(conf.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 20;
    return Outage(notes) || NoDevice();
}
