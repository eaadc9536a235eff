#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Who holds each (channel, note) on the output, across threads: the keyboard
// (the GUI thread: its pointer, fingers and computer keys as one holder) and
// what thru started from the inputs (their threads, a count). A key held by
// both is one note: the keyboard's Note Off waits while thru sounds it, and
// thru's while the keyboard holds it. Each step is one atomic exchange, so
// of two releases at once at least one sends. Allocates nothing, never waits.
class KeyHolders {
public:
    // The keyboard starts the note: before its Note On goes.
    void KeyboardDown(uint8_t channel, uint8_t note) {
        Change(channel, note, [](uint8_t s) { return uint8_t((s | kKeyboard) & ~kOwed); });
    }
    // The keyboard's last holder let go: true when its Note Off is to go;
    // false while thru sounds the note, which then owes that end.
    bool KeyboardUp(uint8_t channel, uint8_t note) {
        const uint8_t was = Change(channel, note, [](uint8_t s) {
            return uint8_t((s & kCount) ? (s & ~kKeyboard) | kOwed : s & kCount);
        });
        return (was & kCount) == 0;
    }
    // How the key stands now: the keyboard holds it; it let go and left the
    // end to thru.
    struct Seen {
        bool keyboardHolds;
        bool owed;
    };
    Seen Look(uint8_t channel, uint8_t note) const {
        const uint8_t s = holders_[channel & 0x0F][note & 0x7F].load(std::memory_order_seq_cst);
        return {(s & kKeyboard) != 0, (s & kOwed) != 0};
    }
    // Thru started the note for one more source: before its Note On goes.
    void ThruDown(uint8_t channel, uint8_t note) { Change(channel, note, [](uint8_t s) { return uint8_t(s + 1); }); }
    // Thru's note for one source ended (once for each ThruDown).
    struct Up {
        bool keyboardHolds;  // the keyboard's release ends it
        bool owed;           // the keyboard let go meanwhile, and this was thru's last
    };
    Up ThruUp(uint8_t channel, uint8_t note) {
        const uint8_t was = Change(channel, note, [](uint8_t s) {
            if ((s & kCount) == 0) return s;
            const uint8_t left = uint8_t((s & kCount) - 1);
            return uint8_t((s & kKeyboard) | (left ? (s & kOwed) | left : 0));
        });
        return {(was & kKeyboard) != 0, (was & kOwed) && (was & kCount) == 1};
    }

private:
    // Thru counts at most one per input record (kinds times slots).
    static constexpr uint8_t kKeyboard = 0x80, kOwed = 0x40, kCount = 0x3F;
    template <typename F>
    uint8_t Change(uint8_t channel, uint8_t note, F next) {
        std::atomic<uint8_t>& at = holders_[channel & 0x0F][note & 0x7F];
        uint8_t was = at.load(std::memory_order_relaxed);
        while (!at.compare_exchange_weak(was, next(was), std::memory_order_seq_cst)) {
        }
        return was;
    }
    std::array<std::array<std::atomic<uint8_t>, 128>, 16> holders_{};
};
