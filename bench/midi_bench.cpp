// Cost of one SendMidi per backend, and of the reset sequence without its pauses.
#include <benchmark/benchmark.h>

#include <thread>

#include "InitSequence.h"
#include "BenchSupport.h"
#include "JackFixture.h"
#include "JackPort.h"
#include "MidiOutput.h"
#include "RecordingPort.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "OutputSupport.h"

namespace {


// Alternating note on and off keeps the voice count steady.
void SendNotes(benchmark::State& state, MidiOutput& out) {
    uint8_t on[3] = {0x90, 60, 0x7F}, off[3] = {0x80, 60, 0x40};
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(out.SendMidi(3, flip ? off : on));
        flip = !flip;
    }
}

// Without an audio driver nobody renders, so released voices would pile up
// and every note on would steal one. Render a period now and then, outside
// the timing, as the audio thread would.
void BM_SendMidi_Synth(benchmark::State& state) {
    SynthOptions o = OfflineOptions();
    auto out = StartedOutput(OfflineSynthBackend(o, NoReport()));
    auto* synth = static_cast<OfflineSynthPort*>(out->OpenedPort());
    const uint8_t kind = uint8_t(state.range(0));
    uint8_t on[3] = {0x90, 60, 0x7F}, off[3] = {0x80, 60, 0x40}, cc[3] = {0xB0, 0x01, 0x10};
    std::vector<float> l(128), r(128);
    int n = 0;
    for (auto _ : state) {
        if (kind == 0xB0) {
            benchmark::DoNotOptimize(out->SendMidi(3, cc));
        } else if (kind == 0x91) {  // note on alone, timed by hand; its note off is not
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(out->SendMidi(3, on));
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            out->SendMidi(3, off);
            synth->Render(l.data(), r.data(), 128);
            continue;
        } else {
            benchmark::DoNotOptimize(out->SendMidi(3, (n & 1) ? off : on));
        }
        if (++n % 16 == 0) {
            state.PauseTiming();
            synth->Render(l.data(), r.data(), 128);
            state.ResumeTiming();
        }
    }
}
// 0x90: note on and off in turn; 0x91: note on alone; 0xB0: control change.
BENCHMARK(BM_SendMidi_Synth)->Arg(0x90)->Arg(0xB0);
BENCHMARK(BM_SendMidi_Synth)->Arg(0x91)->UseManualTime();

// The built-in synth as it runs for a user: with an audio driver (JACK's
// dummy server here), so a send only queues for the audio thread.
void BM_SendMidi_SynthWithAudio(benchmark::State& state) {
    JackServer server;
    if (!server.Start()) {
        state.SkipWithError("no JACK server could be started");
        return;
    }
    auto out = SynthWithJackAudio();
    uint8_t on[3] = {0x90, 60, 0x7F}, off[3] = {0x80, 60, 0x40};
    int64_t n = 0, dropped = 0;
    for (auto _ : state) {
        if (out->SendMidi(3, (n & 1) ? off : on) == MidiStatus::Dropped) ++dropped;
        if (++n % 1000 == 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the audio thread play them
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = double(dropped);
    out.reset();
    server.Stop();
}
BENCHMARK(BM_SendMidi_SynthWithAudio)->Iterations(200000);

void BM_SendMidi_Recording(benchmark::State& state) {
    auto log = std::make_shared<RecordingLog>();
    auto out = StartedOutput(std::make_unique<RecordingBackend>(
        std::vector<std::optional<std::string>>{"rec"}, log));
    log->events.reserve(100000000);
    SendNotes(state, *out);
}
BENCHMARK(BM_SendMidi_Recording);

void BM_SendMidi_Jack(benchmark::State& state) {
    JackPeer peer;
    if (!peer.Start()) {
        state.SkipWithError("no JACK server could be started");
        return;
    }
    auto out = StartedOutput(std::make_unique<JackBackend>());
    // The dummy server drains the ring every period (5.3 ms); let it drain now and
    // then so that the sends measured are taken, not dropped.
    int64_t dropped = 0, n = 0;
    uint8_t on[3] = {0x90, 60, 0x7F};
    for (auto _ : state) {
        if (out->SendMidi(3, on) == MidiStatus::Dropped) ++dropped;
        if (++n % 1000 == 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
    }
    state.counters["dropped"] = double(dropped);
    out.reset();
}
BENCHMARK(BM_SendMidi_Jack)->Iterations(200000);

void BM_InitSequence_NoPauses_Synth(benchmark::State& state) {
    SynthOptions o = OfflineOptions();
    OfflineSynthPort synth(o, [](const std::string&) {});
    synth.Engine().HasSoundfont();
    for (auto _ : state)
        SendInitSequence([&](uint32_t n, const uint8_t* b) { return synth.Send(n, b); },
                         [](std::chrono::milliseconds) {});
}
BENCHMARK(BM_InitSequence_NoPauses_Synth);

}  // namespace

BENCHMARK_MAIN();
