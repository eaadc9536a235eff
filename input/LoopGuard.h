#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

// Tells when what thru passed on comes back in: QUINEL's output wired to its
// input, directly or through other programs, whatever the round trip (a
// millisecond to half a second and more: a period or two of a server, a
// Bluetooth or network link, a sequencer's latency-compensated thru).
//
// A message that comes in again at a steady interval after each time it was
// passed on may be a loop, or a source that repeats it as steadily (a
// sequencer's hi-hat, a controller wobbling between two values). Timing
// alone cannot tell them apart, so the guard asks: the next time that
// message is passed on, it goes out marked, a low bit of its value turned
// to a value not passed on lately (velocity 100 goes as 101, a bend by a
// step in 8192: nobody hears it). A loop brings the mark back; a source
// sends its own, unmarked, and the mark never comes. A second mark back at
// the same round trip as the first is a loop. A doubled route (one keyboard
// reached twice) or a player repeating a note is seldom steady enough to be
// asked at all.
//
// Any input's thread, at once: its state is behind a lock that is only
// tried, never waited on; a message that finds it taken is not looked at.
class LoopGuard {
public:
    // The longest round trip looked for.
    static constexpr uint32_t kLongestTripMs = 1000;
    // The echoes at a steady interval before the mark is sent.
    static constexpr int kSteadyEchoes = 3;
    // A source that proved itself is not asked again for so long.
    static constexpr uint32_t kQuietMs = 10'000;

    // How much a round trip may vary here (a server's period); never below
    // kMinJitterMs.
    void SetRoundTripJitter(uint32_t ms) { jitterMs_.store(std::max(ms, kMinJitterMs), std::memory_order_relaxed); }

    // True once marks have come back twice at the same round trip: a loop.
    bool CameIn(uint32_t count, const uint8_t* bytes, uint32_t nowMs) {
        Hold hold(busy_);
        if (!hold) return false;
        const uint32_t print = Print(count, bytes);
        // Marks out are few and seldom: most messages skip the look for them.
        int out = 0;
        bool counted = marksOut_ > 0;
        for (Chain& c : chains_) {
            if (!marksOut_) break;
            if (!c.print || !c.markAt) continue;
            const uint32_t trip = nowMs - c.markAt;
            if (trip > kLongestTripMs) {
                // The mark did not come back: whoever repeats it is no loop.
                c = Chain{c.print, c.lastPass};
                c.quietUntil = nowMs + kQuietMs;
            } else if (print == c.markPrint) {
                // Back once may be chance (a player reaching that value);
                // twice at the same round trip is a loop. What goes round
                // now is the mark: it is the one marked next, as it passes.
                if (c.markTrip && Diff(trip, c.markTrip) <= Tolerance(trip)) return true;
                c = Chain{c.print, c.lastPass};
                Chain& back = Make(print);
                back = Chain{print, back.lastPass};
                back.markTrip = trip;
                counted = false;
                break;
            }
            out += c.markAt != 0;
        }
        if (counted) marksOut_ = out;
        Chain* c = Find(print);
        if (!c || nowMs - c->lastPass > kLongestTripMs) {
            if (c) c->steady = 0;
            return false;
        }
        const uint32_t gap = nowMs - c->lastPass;
        if (c->steady > 0 && Diff(gap, c->gap) <= Tolerance(c->gap))
            ++c->steady;
        else
            c->steady = 1;
        c->gap = gap;
        return false;
    }

    // Just before bytes are passed on: marks them, in place, when their
    // chain of echoes is steady enough to be asked about; true when it did
    // (what goes is then the mark, and its chain the original's).
    bool Passing(uint32_t count, uint8_t* bytes, uint32_t nowMs) {
        Hold hold(busy_);
        if (!hold) return false;
        Chain* c = Find(Print(count, bytes));
        if (!c || (c->steady < kSteadyEchoes && !c->markTrip) || c->markAt || int32_t(nowMs - c->quietUntil) < 0 ||
            !Markable(count, bytes))
            return false;
        // A mark like nothing passed on lately (a wobble's other value); in
        // a bend's fine byte, not its coarse one.
        const uint32_t at = (bytes[0] & 0xF0) == 0xE0 ? 1 : count - 1;
        const uint8_t value = bytes[at];
        for (int flip : {1, 2, 3}) {
            bytes[at] = uint8_t(value ^ flip);
            if ((bytes[0] & 0xF0) == 0x90 && bytes[at] == 0) continue;  // 0 would end the note
            if (Centred(count, bytes)) continue;                           // nor end a bend
            if (!Find(Print(count, bytes))) {
                c->markPrint = Print(count, bytes);
                c->markAt = nowMs;
                c->lastPass = nowMs;
                ++marksOut_;
                return true;
            }
        }
        bytes[at] = value;
        return false;
    }

    // Once bytes, not marked, have been passed on.
    void Passed(uint32_t count, const uint8_t* bytes, uint32_t nowMs) {
        Hold hold(busy_);
        if (!hold) return;
        Make(Print(count, bytes)).lastPass = nowMs;
    }

    void Clear() {
        Hold hold(busy_);
        chains_ = {};
        marksOut_ = 0;
    }

private:
    static constexpr uint32_t kMinJitterMs = 3;
    static constexpr size_t kChains = 256;
    static constexpr size_t kProbes = 8;

    struct Chain {
        uint32_t print = 0;      // 0: free
        uint32_t lastPass = 0;   // when it was last passed on
        uint32_t gap = 0;        // the last interval between a pass and its echo
        int steady = 0;          // echoes in a row at that interval
        uint32_t markPrint = 0;  // the mark out, while markAt is set
        uint32_t markAt = 0;
        uint32_t markTrip = 0;  // the round trip of the one that came back, if any
        uint32_t quietUntil = 0;
    };
    class Hold {
    public:
        explicit Hold(std::atomic_flag& flag) : flag_(flag), held_(!flag.test_and_set(std::memory_order_acquire)) {}
        ~Hold() {
            if (held_) flag_.clear(std::memory_order_release);
        }
        explicit operator bool() const { return held_; }

    private:
        std::atomic_flag& flag_;
        bool held_;
    };

    static uint32_t Diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
    uint32_t Tolerance(uint32_t gap) const { return jitterMs_.load(std::memory_order_relaxed) + gap / 16; }
    // A print's chain is one of kProbes places from where it hashes to.
    Chain& At(uint32_t print, size_t probe) { return chains_[(print + probe) % kChains]; }
    Chain* Find(uint32_t print) {
        for (size_t k = 0; k < kProbes; ++k)
            if (At(print, k).print == print) return &At(print, k);
        return nullptr;
    }
    Chain& Make(uint32_t print) {
        if (Chain* c = Find(print)) return *c;
        // A free place, or the least recently passed of its places gives way.
        Chain* c = &At(print, 0);
        for (size_t k = 0; k < kProbes && c->print; ++k) {
            Chain& other = At(print, k);
            if (!other.print || int32_t(other.lastPass - c->lastPass) < 0) c = &other;
        }
        *c = Chain{print};
        return *c;
    }
    // Whose last data byte can turn its last bit and mean the same: not a
    // program, a bank, a parameter's number or data, a mode, a SysEx, a
    // bend's centre.
    static bool Markable(uint32_t count, const uint8_t* bytes) {
        if (count < 2 || bytes[0] >= 0xF0) return false;
        switch (bytes[0] & 0xF0) {
            case 0xC0: return false;
            case 0x90: return count == 3 && bytes[2] > 0;  // a velocity of 0 is a Note Off
            case 0xB0: {
                const uint8_t cc = bytes[1];
                return count == 3 && cc != 0 && cc != 32 && cc != 6 && cc != 38 && !(cc >= 96 && cc <= 101) &&
                       cc < 120;
            }
            // A centred bend marked would be left off centre, by a step.
            case 0xE0: return count == 3 && !Centred(count, bytes);
            default: return count == (((bytes[0] & 0xF0) == 0xD0) ? 2u : 3u);
        }
    }
    static bool Centred(uint32_t count, const uint8_t* bytes) {
        return (bytes[0] & 0xF0) == 0xE0 && count == 3 && bytes[1] == 0 && bytes[2] == 0x40;
    }
    // FNV-1a, never 0 (a free chain).
    static uint32_t Print(uint32_t count, const uint8_t* bytes) {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
        return h | 1;
    }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::array<Chain, kChains> chains_{};
    int marksOut_ = 0;  // never fewer than the chains with a mark out
    std::atomic<uint32_t> jitterMs_{kMinJitterMs};
};
