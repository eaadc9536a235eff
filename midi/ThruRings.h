#pragma once

#include <array>

#include "InputKind.h"
#include "MessageRing.h"

// What input passes on to a port, one lock-free queue per input kind, so
// each kind's thread is the only producer of its own. The port's consumer
// drains them before its own sender's queue in each pass: a Note Off the GUI
// thread sends for a note that came in then always follows that Note On.
class ThruRings {
public:
    // Input's thread of kind; false when that queue is full.
    bool Push(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t stamp) {
        return rings_[size_t(kind)].Push(count, bytes, stamp);
    }
    // Input's thread of kind: a message it played at once, beside its queue;
    // false when a Note On may not be owed its end there (see NoteOffRoom).
    bool PlayedBeside(InputKind kind, uint32_t count, const uint8_t* bytes) {
        return rings_[size_t(kind)].PlayedBeside(count, bytes);
    }
    // The consumer: take(kind, count, bytes, stamp) for each, kind by kind.
    template <class Take>
    void Drain(Take take) {
        for (size_t k = 0; k < kInputKinds; ++k)
            rings_[k].Drain([&](uint32_t n, const uint8_t* b, uint32_t stamp) { return take(InputKind(k), n, b, stamp); });
    }
    bool Empty() const {
        for (const auto& ring : rings_)
            if (!ring.Empty()) return false;
        return true;
    }

private:
    std::array<MessageRing<2048>, kInputKinds> rings_;
};
