// Arbitrary sequences of what went out, cut into a take and written as a
// Standard MIDI File: the take is in time order, ends every note it began,
// lifts every pedal and centres every bend, and the file reads back, by a
// strict reader of its own, as exactly those messages at those times.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MidiMessage.h"
#include "TakeFile.h"

namespace {

[[noreturn]] void Fail() { std::abort(); }

uint32_t Big(const std::string& f, size_t at, int bytes) {
    if (at + size_t(bytes) > f.size()) Fail();
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(f[at + size_t(i)]);
    return v;
}

// The file's events (status and data; no running status, which we never
// write), each with its tick.
struct Event {
    uint64_t tick;
    std::string bytes;
};
std::vector<Event> Read(const std::string& f) {
    if (f.compare(0, 4, "MThd") != 0 || Big(f, 4, 4) != 6 || Big(f, 8, 2) != 0 || Big(f, 10, 2) != 1 ||
        Big(f, 12, 2) != 1000 || f.compare(14, 4, "MTrk") != 0 || Big(f, 18, 4) != f.size() - 22)
        Fail();
    std::vector<Event> events;
    size_t at = 22;
    uint64_t tick = 0;
    bool ended = false;
    while (at < f.size()) {
        if (ended) Fail();  // nothing after the end of the track
        uint32_t delta = 0;
        for (int n = 0;; ++n) {
            if (n == 4 || at >= f.size()) Fail();
            const uint8_t b = uint8_t(f[at++]);
            delta = delta << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        tick += delta;
        if (at >= f.size()) Fail();
        const uint8_t status = uint8_t(f[at]);
        size_t length;
        if (status == 0xFF) {
            if (at + 3 > f.size()) Fail();
            length = 3 + uint8_t(f[at + 2]);
            ended = uint8_t(f[at + 1]) == 0x2F;
        } else if (status >= 0x80 && status < 0xF0) {
            length = (status & 0xE0) == 0xC0 ? 2 : 3;
        } else {
            Fail();
        }
        if (at + length > f.size()) Fail();
        if (status != 0xFF) events.push_back({tick, f.substr(at, length)});
        at += length;
    }
    if (!ended) Fail();
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each message: a gap (one byte, in steps of 64 ms, so silences that
    // split a take occur), then a status and its data.
    TakeMessages kept;
    int64_t ns = 0;
    size_t i = 0;
    while (i + 2 <= size) {
        ns += int64_t(data[i++]) * 64'000'000;
        const uint8_t status = data[i] | 0x80;
        const uint32_t count = status >= 0xF0 ? 1 : (status & 0xE0) == 0xC0 ? 2 : 3;
        if (i + count > size) break;
        TakeRing::Message m{ns, uint8_t(count), {status, 0, 0}};
        for (uint32_t k = 1; k < count; ++k) m.bytes[k] = data[i + k] & 0x7F;
        i += count;
        if (status < 0xF0) kept.push_back(m);  // the ring keeps channel messages only
    }
    const int64_t after = size ? int64_t(data[0] % 4) * 500'000'000 - 1 : -1;
    const TakeMessages take = LastTake(kept, after, ns + 1'000'000);
    // In time order; every note begun ends, every pedal rises, every bend is centred.
    std::array<std::array<bool, 128>, 16> held{};
    std::array<bool, 16> pedal{}, bent{};
    for (size_t k = 0; k < take.size(); ++k) {
        const TakeRing::Message& m = take[k];
        if (k && m.ns < take[k - 1].ns) Fail();
        if (CheckMessage(m.count, m.bytes.data()) != MidiStatus::Ok) Fail();
        const int kind = m.bytes[0] & 0xF0, ch = m.bytes[0] & 0x0F;
        if (kind == 0x90 && m.bytes[2] > 0) held[ch][m.bytes[1]] = true;
        if (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) held[ch][m.bytes[1]] = false;
        if (kind == 0xB0 && (m.bytes[1] == 120 || m.bytes[1] == 123)) held[ch] = {};
        if (kind == 0xB0 && m.bytes[1] == 64) pedal[ch] = m.bytes[2] >= 64;
        if (kind == 0xB0 && m.bytes[1] == 121) pedal[ch] = bent[ch] = false;
        if (kind == 0xE0) bent[ch] = m.bytes[1] != 0 || m.bytes[2] != 0x40;
    }
    for (int ch = 0; ch < 16; ++ch) {
        if (pedal[size_t(ch)] || bent[size_t(ch)]) Fail();
        for (bool h : held[size_t(ch)])
            if (h) Fail();
    }
    // The file: those messages, at their times to half a millisecond.
    const std::vector<Event> events = Read(StandardMidiFile(take));
    if (events.size() != take.size()) Fail();
    for (size_t k = 0; k < take.size(); ++k) {
        const TakeRing::Message& m = take[k];
        if (events[k].bytes != std::string(reinterpret_cast<const char*>(m.bytes.data()), m.count)) Fail();
        const int64_t wanted = (m.ns - take.front().ns + 250'000) / 500'000;
        if (int64_t(events[k].tick) != wanted) Fail();
    }
    return 0;
}
