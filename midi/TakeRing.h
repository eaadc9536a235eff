#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

// What went out to the output, channel messages with their time, kept so
// that what was just played can be saved after the fact. Fixed-size and
// made once: the oldest give way to the newest. Any thread records (the
// GUI's send path, the inputs' threads passing thru), none waits and none
// allocates; one reader at a time copies it out (the GUI, to save).
// Its pages come from the kernel as they are first written, so a ring
// nobody plays into costs nothing resident: a page of 170 messages at a
// time, each a minor fault on whichever thread writes into it first (a
// microsecond or two, once; the ring is never given back).
class TakeRing {
public:
    static constexpr size_t kCapacity = size_t(1) << 18;

    struct Message {
        int64_t ns = 0;  // CLOCK_MONOTONIC
        uint8_t count = 0;
        std::array<uint8_t, 3> bytes{};
    };

    TakeRing() : slots_(MapSlots()) {}
    ~TakeRing() { munmap(slots_, kBytes); }
    TakeRing(const TakeRing&) = delete;
    TakeRing& operator=(const TakeRing&) = delete;

    // The clock a record's time is on (CLOCK_MONOTONIC).
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Any thread: a message that went out now. Only channel messages are
    // kept (a port's reset is not playing).
    void Record(uint32_t count, const uint8_t* bytes, int64_t ns) {
        if (count == 0 || count > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return;
        const uint64_t n = next_.fetch_add(1, std::memory_order_relaxed);
        Slot& s = slots_[n % kCapacity];
        // Odd while written; a reader that sees it odd, or changed, skips it.
        s.seq.store(2 * n + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s.ns.store(ns, std::memory_order_relaxed);
        s.data.store(uint32_t(count) | uint32_t(bytes[0]) << 8 | uint32_t(count > 1 ? bytes[1] : 0) << 16 |
                         uint32_t(count > 2 ? bytes[2] : 0) << 24,
                     std::memory_order_relaxed);
        s.seq.store(2 * n + 2, std::memory_order_release);
    }

    // The reader: what is kept, oldest first, from since on (ns); those a
    // writer is still writing are left out.
    std::vector<Message> Copy(int64_t since) const {
        std::vector<Message> out;
        const uint64_t end = next_.load(std::memory_order_acquire);
        const uint64_t begin = end > kCapacity ? end - kCapacity : 0;
        out.reserve(size_t(end - begin));
        for (uint64_t n = begin; n < end; ++n) {
            const Slot& s = slots_[n % kCapacity];
            if (s.seq.load(std::memory_order_acquire) != 2 * n + 2) continue;
            const int64_t ns = s.ns.load(std::memory_order_relaxed);
            const uint32_t data = s.data.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (s.seq.load(std::memory_order_relaxed) != 2 * n + 2 || ns < since) continue;
            out.push_back({ns, uint8_t(data), {uint8_t(data >> 8), uint8_t(data >> 16), uint8_t(data >> 24)}});
        }
        return out;
    }

    // Any thread: the number of messages recorded so far (also those given way).
    uint64_t Recorded() const { return next_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint64_t> seq{0};
        std::atomic<int64_t> ns{0};
        std::atomic<uint32_t> data{0};  // count, then the bytes
    };
    static constexpr size_t kBytes = kCapacity * sizeof(Slot);
    // Anonymous pages read as zero, which is each slot's empty state; unlike
    // a zeroed array, none is resident until written.
    static Slot* MapSlots() {
        void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Small pages: a first write zeroes 4 KiB, never a huge page's 2 MiB.
        madvise(p, kBytes, MADV_NOHUGEPAGE);
        return static_cast<Slot*>(p);
    }
    static_assert(std::is_trivially_destructible_v<Slot>);

public:
    // Test access: the ring's memory, to see how much of it is resident.
    const void* Memory() const { return slots_; }
    static constexpr size_t MemoryBytes() { return kBytes; }

private:
    Slot* slots_;
    std::atomic<uint64_t> next_{0};
};
