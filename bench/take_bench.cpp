// The take: what a message costs on its way out, the memory the ring holds
// at its bound, and what a save of a full ring costs (off the press path).
//   take_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "TakeFile.h"
#include "TakeRing.h"

namespace {

// Resident memory of this process, in KiB.
long RssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void BM_Record(benchmark::State& state) {
    static TakeRing ring;
    const uint8_t on[3] = {0x90, 60, 100};
    for (auto _ : state) ring.Record(3, on, TakeRing::Now());
}
BENCHMARK(BM_Record);

// A full ring of a pianist's playing (notes, a pedal now and then), saved.
void BM_SaveFullRing(benchmark::State& state) {
    static TakeRing ring;
    static bool filled = false;
    if (!filled) {
        const int64_t start = TakeRing::Now() - 25LL * 60 * 1'000'000'000;
        for (size_t i = 0; i < TakeRing::kCapacity; ++i) {
            const uint8_t note = uint8_t(36 + (i / 2) % 48);
            const uint8_t m[3] = {uint8_t(i % 2 ? 0x80 : 0x90), note, uint8_t(i % 2 ? 64 : 90)};
            ring.Record(3, m, start + int64_t(i) * 5'000'000);
        }
        filled = true;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const int64_t now = TakeRing::Now();
        bytes = StandardMidiFile(LastTake(ring.Copy(now - kTakeKeptNs), 0, now)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_SaveFullRing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const long before = RssKiB();
    auto ring = std::make_unique<TakeRing>();
    const long made = RssKiB();
    const uint8_t on[3] = {0x90, 60, 100};
    for (size_t i = 0; i < 2 * TakeRing::kCapacity; ++i) ring->Record(3, on, int64_t(i));
    const long full = RssKiB();
    std::printf("take ring: %zu messages; resident: +%ld KiB once made, +%ld KiB full\n", TakeRing::kCapacity,
                made - before, full - before);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
