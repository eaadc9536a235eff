#pragma once

#include <cstddef>
#include <cstdint>

#include "MidiBytes.h"

// What the cycle written just before the server stalled set or ended, to be
// written once more after the stall: a stalled jackd2 may never hand that
// cycle to the peer. Note Offs, controllers, programs,
// pressure and bends are repeated: each says a state, so hearing it twice
// changes nothing. Note Ons are not: a note twice may stack two voices on a
// synth and its one Note Off leave one sounding, while a Note On lost is
// only a note not heard. Nor is a Note Off of a key the same cycle starts
// again after it (it would cut that note), nor SysEx (a reset heard twice,
// later, would cut what sounds). The process callback's own: fixed room.
class StallRepeat {
public:
    static constexpr size_t kRoom = 64;

    // A cycle is being written: what the one before wrote is forgotten.
    void BeginCycle() {
        nWritten_ = 0;
        writing_ = true;
    }
    // One message written in it (what does not fit is not repeated).
    void Wrote(uint32_t size, const uint8_t* b) {
        if (size < 2 || size > 3 || nWritten_ == kRoom) return;
        Message& m = written_[nWritten_++];
        m.size = uint8_t(size);
        for (uint32_t k = 0; k < size; ++k) m.bytes[k] = b[k];
    }
    // The server stalled after the cycle last written: what to repeat of it.
    // A second stall before any cycle is written keeps what the first chose.
    void Stalled() {
        if (!writing_) return;
        writing_ = false;
        nRepeats_ = 0;
        for (size_t i = 0; i < nWritten_; ++i)
            if (Repeated(i)) repeats_[nRepeats_++] = written_[i];
    }
    // Writes what is to be repeated, in order, once.
    template <class Write>
    void WriteRepeats(Write write) {
        for (size_t i = 0; i < nRepeats_; ++i) write(repeats_[i].size, repeats_[i].bytes);
        nRepeats_ = 0;
    }

private:
    struct Message {
        uint8_t size = 0;
        uint8_t bytes[3] = {};
        bool Starts() const { return midi::StartsNote(size, bytes); }
    };
    bool Repeated(size_t i) const {
        const Message& m = written_[i];
        if (m.bytes[0] < midi::kNoteOff || m.bytes[0] >= midi::kSysExStart || m.Starts()) return false;
        const uint8_t kind = midi::Kind(m.bytes[0]);
        if (kind != midi::kNoteOff && kind != midi::kNoteOn) return true;
        for (size_t j = i + 1; j < nWritten_; ++j) {
            const Message& later = written_[j];
            if (later.Starts() && midi::Channel(later.bytes[0]) == midi::Channel(m.bytes[0]) && later.bytes[1] == m.bytes[1])
                return false;
        }
        return true;
    }
    Message written_[kRoom], repeats_[kRoom];
    size_t nWritten_ = 0, nRepeats_ = 0;
    bool writing_ = false;  // a cycle was written since the last stall
};
