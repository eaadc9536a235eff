// From a Note On handed to the built-in synth to its first sample above
// -40 dBFS at a PipeWire null sink, for each audio path in the same run: the
// synth's own PipeWire stream, and FluidSynth's pulseaudio driver through
// pipewire-pulse (the path QUINEL took before it had its own stream).
// Both clocks are CLOCK_MONOTONIC.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "InitSequence.h"
#include "MonitorCapture.h"
#include "PipeWireFixture.h"
#include "SynthPort.h"

namespace {

constexpr int kNotes = 16;

// Plays for a while as a user would (a press every quarter second, a new
// program every few) and counts the cycles the stream missed.
void Play(SynthPort& synth, int seconds) {
    const int64_t end = MonotonicNs() + int64_t(seconds) * 1000000000;
    for (int i = 0; MonotonicNs() < end; ++i) {
        const uint8_t pc[2] = {0xC0, uint8_t((i / 8) * 8 % 128)}, on[3] = {0x90, uint8_t(48 + i % 24), 127},
                      off[3] = {0x80, on[1], 64};
        if (i % 8 == 0) synth.Send(2, pc);
        synth.Send(3, on);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        synth.Send(3, off);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Measure(const char* path, MonitorCapture& capture, int playSeconds) {
    SynthOptions o = SynthOptions::Defaults();
    o.drivers = {path};
    std::string said;
    SynthPort synth(o, [&](const std::string& l) { said += l; });
    synth.Engine();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SendInitSequence([&](uint32_t n, const uint8_t* b) { return synth.Send(n, b); }, [](std::chrono::milliseconds) {});
    const uint8_t pc[2] = {0xC0, 0}, on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64}, cut[3] = {0xB0, 120, 0};
    synth.Send(2, pc);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    for (int i = 0; i < kNotes; ++i) {
        PollUntil(2, [&] { return capture.quiet.load(); }, std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 7 * i));  // not locked to the cycle
        capture.Arm();
        const int64_t t0 = MonotonicNs();
        synth.Send(3, on);
        PollUntil(0.5, [&] { return capture.onsetNs.load() != 0; }, std::chrono::microseconds(500));
        if (const int64_t t1 = capture.onsetNs.load()) ms.push_back(double(t1 - t0) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        synth.Send(3, off);
        synth.Send(3, cut);
    }
    std::sort(ms.begin(), ms.end());
    const PeriodCount* p = synth.Engine().AudioPeriods();
    if (p && playSeconds > 0) {
        const uint64_t before = p->skipped.load(), captureBefore = capture.skipped.load();
        p->longestNs.store(0);
        Play(synth, playSeconds);
        // Only our own stream sees the graph's clock; the pulse path cannot say.
        if (std::string(path) == "pipewire")
            std::printf("%-11s %d s of playing: %lu cycles missed (xruns); the capture stream missed %lu\n", path,
                        playSeconds, (unsigned long)(p->skipped.load() - before),
                        (unsigned long)(capture.skipped.load() - captureBefore));
        std::printf("%-11s longest period %.2f ms\n", path, double(p->longestNs.load()) / 1e6);
    }
    std::printf("%-11s %s\n", path, said.c_str());
    if (ms.empty()) {
        std::printf("            nothing reached the sink\n");
        return;
    }
    std::printf("            send to sound, %zu notes: median %.1f ms, min %.1f, max %.1f; longest period %.2f ms\n",
                ms.size(), ms[ms.size() / 2], ms.front(), ms.back(), p ? double(p->longestNs.load()) / 1e6 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    PipeWireServer server;
    if (!server.Start() || !server.StartPulse()) {
        std::fprintf(stderr, "cannot start the PipeWire test server\n");
        return 1;
    }
    MonitorCapture capture;
    if (!capture.Start()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1, playSeconds = argc > 2 ? std::atoi(argv[2]) : 0;
    for (int r = 0; r < rounds; ++r)
        for (const char* path : {"pipewire", "pulseaudio"}) Measure(path, capture, playSeconds);
    return 0;
}
