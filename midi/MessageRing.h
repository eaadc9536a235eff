#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "MidiMessage.h"
#include "NoteOffRoom.h"

// Lock-free single-producer, single-consumer queue of whole MIDI messages,
// each with a stamp of the producer's (a time, for those that need one):
// the GUI thread pushes, one consumer at a time drains (each owner says
// which). Neither side ever waits for the other. As it fills, the Note Offs
// of notes that got in keep room of their own (NoteOffRoom).
template <size_t Capacity>
class MessageRing {
public:
    static_assert(Capacity > 2 * NoteOffRoom::kReserve);

    // False when full (for this message: see NoteOffRoom); it is then not queued.
    bool Push(uint32_t count, const uint8_t* bytes, uint32_t stamp = 0) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (!room_.Admit(count, bytes, Capacity - (head - tail_.load(std::memory_order_acquire)))) return false;
        Slot& s = slots_[head % Capacity];
        s.count = static_cast<uint8_t>(count);
        s.stamp = stamp;
        std::memcpy(s.bytes, bytes, count);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The producer: a message played beside the queue (see NoteOffRoom).
    bool PlayedBeside(uint32_t count, const uint8_t* bytes) {
        const size_t head = head_.load(std::memory_order_relaxed);
        return room_.PlayedBeside(count, bytes, Capacity - (head - tail_.load(std::memory_order_acquire)));
    }

    // Hands each queued message, oldest first, to take(count, bytes) or
    // take(count, bytes, stamp); a take that returns false keeps that
    // message and the rest for the next drain.
    template <class Take>
    void Drain(Take take) {
        size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            const Slot& s = slots_[tail % Capacity];
            bool taken;
            if constexpr (std::is_invocable_v<Take, uint32_t, const uint8_t*, uint32_t>)
                taken = take(uint32_t(s.count), static_cast<const uint8_t*>(s.bytes), s.stamp);
            else
                taken = take(uint32_t(s.count), static_cast<const uint8_t*>(s.bytes));
            if (!taken) break;
        }
        tail_.store(tail, std::memory_order_release);
    }

    bool Empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    struct Slot {
        uint32_t stamp;
        uint8_t count;
        uint8_t bytes[kMaxMessageBytes];
    };
    std::array<Slot, Capacity> slots_{};
    NoteOffRoom room_;  // the producer's
    std::atomic<size_t> head_{0};  // next slot to write; only the producer moves it
    std::atomic<size_t> tail_{0};  // next slot to read; only the consumer moves it
};
