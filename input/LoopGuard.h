#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

// Tells when what thru passed on comes back in: QUINEL's output wired to its
// input, directly or through another program's thru. Each message passed on
// leaves a fingerprint; an incoming one that matches a fingerprint left
// within the echo window (a loop's round trip: a period or two) is an echo,
// and a few echoes close together are a loop. A player or a sequencer
// repeating the very same bytes that fast (a roll of 40 notes a second) is
// not. Lock-free: any input's thread, at once.
class LoopGuard {
public:
    static constexpr uint32_t kDefaultEchoMs = 25;
    static constexpr int kEchoes = 4;

    // The longest round trip a loop can take here (two of the server's
    // periods, say); never below the default.
    void SetEchoWindow(uint32_t ms) { echoMs_.store(std::max(ms, kDefaultEchoMs), std::memory_order_relaxed); }

    void Passed(uint32_t count, const uint8_t* bytes, uint32_t nowMs) {
        const size_t at = next_.fetch_add(1, std::memory_order_relaxed) % kPrints;
        prints_[at].store(uint64_t(Print(count, bytes)) << 32 | nowMs, std::memory_order_relaxed);
    }
    // True once the echoes make a loop.
    bool CameIn(uint32_t count, const uint8_t* bytes, uint32_t nowMs) {
        const uint32_t print = Print(count, bytes);
        const uint32_t echoMs = echoMs_.load(std::memory_order_relaxed);
        // The echoes that make a loop come within a few round trips.
        const uint32_t loopMs = std::max<uint32_t>(100, echoMs * 4);
        bool echo = false;
        for (const auto& p : prints_) {
            const uint64_t v = p.load(std::memory_order_relaxed);
            if (v && uint32_t(v >> 32) == print && nowMs - uint32_t(v) <= echoMs) {
                echo = true;
                break;
            }
        }
        if (!echo) return false;
        const uint32_t first = firstEcho_.load(std::memory_order_relaxed);
        if (echoes_.load(std::memory_order_relaxed) == 0 || nowMs - first > loopMs) {
            firstEcho_.store(nowMs, std::memory_order_relaxed);
            echoes_.store(1, std::memory_order_relaxed);
            return false;
        }
        return echoes_.fetch_add(1, std::memory_order_relaxed) + 1 >= kEchoes;
    }
    void Clear() {
        for (auto& p : prints_) p.store(0, std::memory_order_relaxed);
        echoes_.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr size_t kPrints = 64;
    // FNV-1a, never 0 (an empty slot).
    static uint32_t Print(uint32_t count, const uint8_t* bytes) {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
        return h | 1;
    }
    std::array<std::atomic<uint64_t>, kPrints> prints_{};
    std::atomic<size_t> next_{0};
    std::atomic<int> echoes_{0};
    std::atomic<uint32_t> firstEcho_{0};
    std::atomic<uint32_t> echoMs_{kDefaultEchoMs};
};
