#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MidiPort.h"

// A port that keeps what it takes, thru and sent alike, in one order, from
// any thread, and tells what it was left with: the notes still sounding,
// the pedals still down and the bends still off centre.
class LedgerPort final : public MidiPort {
public:
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override {
        Keep(count, bytes);
        return MidiStatus::Ok;
    }
    bool Thru(InputKind, uint32_t count, const uint8_t* bytes, uint32_t) override {
        Keep(count, bytes);
        return true;
    }
    // Empty when everything it took has ended.
    std::vector<std::string> Left() const {
        std::lock_guard lock(m_);
        std::vector<std::string> left;
        for (int key : notes_) left.push_back("note " + std::to_string(key % 128) + " on " + std::to_string(key / 128));
        for (int ch : pedals_) left.push_back("pedal on " + std::to_string(ch));
        for (int ch : bent_) left.push_back("bend on " + std::to_string(ch));
        return left;
    }
    size_t Taken() const {
        std::lock_guard lock(m_);
        return taken_;
    }

private:
    void Keep(uint32_t count, const uint8_t* b) {
        std::lock_guard lock(m_);
        ++taken_;
        if (count != 3) return;
        const int kind = b[0] & 0xF0, ch = b[0] & 0x0F;
        if (kind == 0x90 && b[2] > 0) notes_.insert(ch * 128 + b[1]);
        if (kind == 0x80 || (kind == 0x90 && b[2] == 0)) notes_.erase(ch * 128 + b[1]);
        if (kind == 0xB0 && b[1] == 64) b[2] >= 64 ? void(pedals_.insert(ch)) : void(pedals_.erase(ch));
        if (kind == 0xB0 && (b[1] == 120 || b[1] == 123))  // All Sound Off, All Notes Off
            for (int n = 0; n < 128; ++n) notes_.erase(ch * 128 + n);
        if (kind == 0xE0) b[1] != 0 || b[2] != 0x40 ? void(bent_.insert(ch)) : void(bent_.erase(ch));
    }
    mutable std::mutex m_;
    size_t taken_ = 0;
    std::set<int> notes_, pedals_, bent_;
};
