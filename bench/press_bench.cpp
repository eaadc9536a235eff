// Cost of a whole press (snapshot, hit test, seven messages) per backend,
// plain and with velocity by height and the pedal down,
// allocations per press, and the first press on a program not loaded yet.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "BenchSupport.h"
#include "JackFixture.h"
#include "JackPort.h"
#include "MidiOutput.h"
#include "NoteLogic.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "FakeSettings.h"
#include "OutputSupport.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }  // NOLINT

namespace {

// Press and release in turn; only the press is timed. Arg 1 (expressive):
// velocity by click height, at a height that changes from press to press,
// with the sustain pedal held down throughout.
template <class Between>
void Presses(benchmark::State& state, MidiOutput& out, Between between,
             const std::function<void(NoteLogic&)>& setup = {}) {
    FakeSettings source;
    NoteLogic notes(out.Sender(), source);
    if (setup) setup(notes);
    const bool expressive = !setup && state.range(0) != 0;
    if (expressive) {
        notes.SetVelocityByHeight(true);
        notes.PedalDown(kPedalKey);
    }
    long allocations = 0, presses = 0;
    for (auto _ : state) {
        const long before = g_allocations.load(std::memory_order_relaxed);
        notes.PointerDown(5 + int32_t(presses % 50) * 10, expressive ? int32_t(presses % 70) : 50);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++presses;
        state.PauseTiming();
        notes.PointerUp();
        between(presses);
        state.ResumeTiming();
    }
    state.counters["allocs/press"] = double(allocations) / double(presses);
    notes.EndAll();
}

void BM_Press_Synth(benchmark::State& state) {
    auto out = StartedOutput(OfflineSynthBackend(OfflineOptions(), NoReport()));
    auto* synth = static_cast<OfflineSynthPort*>(out->OpenedPort());
    std::vector<float> l(256), r(256);
    Presses(state, *out, [&](long) { synth->Render(l.data(), r.data(), 256); });
}
BENCHMARK(BM_Press_Synth)->Arg(0)->Arg(1)->ArgName("expressive");

// The same press with a second part: layered (every key plays both parts,
// two press sequences), or split at the picture's middle with Latch on (a
// released key keeps sounding until pressed again).
void BM_PressTwoParts_Synth(benchmark::State& state) {
    auto out = StartedOutput(OfflineSynthBackend(OfflineOptions(), NoReport()));
    auto* synth = static_cast<OfflineSynthPort*>(out->OpenedPort());
    std::vector<float> l(256), r(256);
    const bool layer = state.range(0) == 0;
    Presses(state, *out, [&](long) { synth->Render(l.data(), r.data(), 256); }, [layer](NoteLogic& notes) {
        SecondPart part;
        part.mode = layer ? SecondPart::Mode::Layer : SecondPart::Mode::Split;
        part.splitNote = 60;
        part.program = 48;
        notes.SetSecondPart(part);
        notes.SetLatch(!layer);
    });
}
BENCHMARK(BM_PressTwoParts_Synth)->Arg(0)->Arg(1)->ArgName("splitLatched");

void BM_Press_SynthWithAudio(benchmark::State& state) {
    JackServer server;
    if (!server.Start()) {
        state.SkipWithError("no JACK server could be started");
        return;
    }
    auto out = SynthWithJackAudio();
    // The synth takes at most 16 Note Ons a period (5.3 ms here): faster
    // presses would fill its queue and be dropped, which no hand can do.
    Presses(state, *out, [](long n) {
        if (n % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(6));
    });
    out.reset();
    server.Stop();
}
BENCHMARK(BM_Press_SynthWithAudio)->Arg(0)->Arg(1)->ArgName("expressive")->Iterations(20000);

void BM_Press_Jack(benchmark::State& state) {
    JackPeer peer;
    if (!peer.Start()) {
        state.SkipWithError("no JACK server could be started");
        return;
    }
    auto out = StartedOutput(std::make_unique<JackBackend>());
    Presses(state, *out, [](long n) {
        if (n % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(12));  // let it drain
    });
    out.reset();
}
BENCHMARK(BM_Press_Jack)->Arg(0)->Arg(1)->ArgName("expressive")->Iterations(20000);

// The first press on a program whose samples are not in memory yet: a fresh
// synth for every measurement, timed by hand.
void BM_FirstPressOnNewProgram_Synth(benchmark::State& state) {
    const int32_t program = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto out = StartedOutput(OfflineSynthBackend(OfflineOptions(), NoReport()));
        FakeSettings source;
        source.values.programIndex = program;
        NoteLogic notes(out->Sender(), source);
        // Arg 1: the dialog chose the program before the press.
        if (state.range(1)) out->PrepareProgram(0, 0, 0, program);
        state.ResumeTiming();
        notes.PointerDown(5, 50);
        state.PauseTiming();
        notes.PointerUp();
        out.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPressOnNewProgram_Synth)
    ->ArgsProduct({{0, 40, 73}, {0, 1}})
    ->ArgNames({"program", "prepared"})
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
