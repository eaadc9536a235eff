#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "MidiBytes.h"

// Keeps room in a bounded queue for the Note Offs of notes that got in: as
// the queue fills, new notes and controllers are refused first, so a Note
// Off whose Note On went through is never the one dropped (an organ would
// sound on). Used by the queue's one producer only.
//
// The rule: a message that is not such a Note Off needs more than kReserve
// free slots, and a Note On of a key not yet owed its Note Off also needs
// fewer than kReserve keys owed. Then the free slots never fall below the
// keys owed, and each owed Note Off finds a slot.
class NoteOffRoom {
public:
    static constexpr size_t kReserve = 512;

    // Whether the message (whole, checked) may take one of free slots; when
    // it may, it is counted as queued.
    bool Admit(uint32_t count, const uint8_t* bytes, size_t free) {
        const int key = count == 3 ? Key(bytes) : -1;
        const bool on = key >= 0 && midi::Kind(bytes[0]) == midi::kNoteOn && bytes[2] > 0;
        if (key >= 0 && !on) {  // a Note Off, or a Note On at velocity 0
            if (owed_[size_t(key)]) {
                if (free == 0) return false;
                owed_[size_t(key)] = false;
                return true;
            }
            return free > kReserve;
        }
        if (free <= kReserve) return false;
        if (on && !owed_[size_t(key)]) {
            if (owed_.count() >= kReserve) return false;
            owed_[size_t(key)] = true;
        }
        return true;
    }
    // A Note On or Note Off played at once, beside the queue (whole,
    // checked): a Note On is owed its end as if it had been queued, and
    // false when it may not be (it is then queued or refused as any other);
    // a Note Off settles what its key was owed. free: the queue's free slots.
    bool PlayedBeside(uint32_t count, const uint8_t* bytes, size_t free) {
        const int key = count == 3 ? Key(bytes) : -1;
        if (key < 0) return true;
        if (midi::Kind(bytes[0]) == midi::kNoteOn && bytes[2] > 0) {
            if (owed_[size_t(key)]) return true;
            // Owed with no slot taken: the free slots stay above the keys owed.
            if (free <= kReserve || owed_.count() >= kReserve) return false;
            owed_[size_t(key)] = true;
            return true;
        }
        owed_[size_t(key)] = false;
        return true;
    }
    // Keys whose Note Off is owed, for tests.
    size_t Owed() const { return owed_.count(); }

private:
    // channel * 128 + key of a Note On or Note Off; -1 for other messages.
    static int Key(const uint8_t* bytes) {
        const uint8_t kind = midi::Kind(bytes[0]);
        if (kind != midi::kNoteOn && kind != midi::kNoteOff) return -1;
        return midi::Channel(bytes[0]) * 128 + (bytes[1] & midi::kMaxData);
    }
    std::bitset<16 * 128> owed_;
};
