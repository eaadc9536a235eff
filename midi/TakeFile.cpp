/*
 * Cuts the last stretch of playing out of the kept messages and writes it as a Standard MIDI File.
 * Channels replays messages into a picture of each channel. LastTake uses it three times: over
 * everything to find where the take starts, up to that point for the opening state, and on through
 * the take for what must be closed at its end. StandardMidiFile then turns nanosecond times into
 * tick deltas. Both functions expect messages oldest first.
 */
#include "TakeFile.h"

#include <array>
#include <bitset>

#include "MidiBytes.h"

namespace {

constexpr int kTicksPerQuarter = 1000;
constexpr uint32_t kMicrosPerQuarter = 500'000;
// 500'000 * 1000 / 1000 = 500'000 ns. The division is exact; a resolution that left a remainder
// would make saved times drift.
constexpr int64_t kNsPerTick = int64_t(kMicrosPerQuarter) * 1000 / kTicksPerQuarter;

// What sounds, and the state of each channel, as messages go by.
struct Channels {
    struct State {
        uint8_t bankMsb = 0, bankLsb = 0, program = 0, volume = 127, pan = 64, modulation = 0, expression = 127;
        uint16_t bend = 0x2000;
        bool pedal = false;
        // Any other controller's last value, -1 while none was sent (the
        // synthesizer's own default holds).
        std::array<int8_t, 120> other;
        // The parameter (RPN or NRPN) data entry goes to, and the bend range
        // (RPN 0) once set: semitones, cents; -1 while not.
        bool nrpn = false;
        // 127/127 selects no parameter, so data entry that comes before any selection is not taken
        // for the bend range.
        uint8_t paramMsb = 127, paramLsb = 127;
        int8_t rangeSemitones = -1, rangeCents = -1;
        std::bitset<128> held;
        State() { other.fill(-1); }
        // Held notes, bank, program, volume, pan and the bend range survive; the parameter
        // selection is dropped, but not the value set through it.
        void ResetControllers() {
            modulation = 0;
            expression = 127;
            bend = 0x2000;
            pedal = false;
            paramMsb = paramLsb = 127;
        }
    };
    std::array<State, 16> state;

    void Take(const TakeRing::Message& m) {
        State& s = state[m.bytes[0] & 0x0F];
        const uint8_t kind = midi::Kind(m.bytes[0]);
        if (midi::StartsNote(m.count, m.bytes.data())) s.held.set(m.bytes[1] & 0x7F);
        else if ((kind == midi::kNoteOff || kind == midi::kNoteOn) && m.count == 3) s.held.reset(m.bytes[1] & 0x7F);
        else if (kind == midi::kProgramChange && m.count == 2) s.program = m.bytes[1];
        else if (kind == midi::kPitchBend && m.count == 3) s.bend = uint16_t((m.bytes[1] & 0x7F) | (m.bytes[2] & 0x7F) << 7);
        else if (kind == midi::kControlChange && m.count == 3) {
            const uint8_t v = m.bytes[2] & 0x7F;
            // Data entry counts only while RPN 0 is selected: controllers 101=0, 100=0, 6=12 store
            // 12 semitones, but with a 98 or 99 just before the 6, the 12 is ignored.
            const bool range = !s.nrpn && s.paramMsb == 0 && s.paramLsb == 0;
            switch (m.bytes[1]) {
                case 0: s.bankMsb = v; break;
                case 32: s.bankLsb = v; break;
                case 7: s.volume = v; break;
                case 10: s.pan = v; break;
                case 1: s.modulation = v; break;
                case 11: s.expression = v; break;
                case 64: s.pedal = v >= 64; break;
                case 6: if (range) s.rangeSemitones = int8_t(v); break;
                case 38: if (range) s.rangeCents = int8_t(v); break;
                case 96: case 97: break;  // increments of a value not kept
                case 98: s.nrpn = true; s.paramLsb = v; break;
                case 99: s.nrpn = true; s.paramMsb = v; break;
                case 100: s.nrpn = false; s.paramLsb = v; break;
                case 101: s.nrpn = false; s.paramMsb = v; break;
                // Both end the keys but not the pedal, so a channel with its pedal down is still
                // not silent.
                case 120: case 123: s.held.reset(); break;
                case 121: s.ResetControllers(); break;
                default:
                    // The array stops at 119, so mode messages such as 122 or 126 are not kept.
                    if (m.bytes[1] < s.other.size()) s.other[m.bytes[1]] = int8_t(v);
                    break;
            }
        }
    }
    bool Silent() const {
        for (const State& s : state)
            if (s.pedal || s.held.any()) return false;
        return true;
    }
};

bool IsNoteOn(const TakeRing::Message& m) {
    return midi::StartsNote(m.count, m.bytes.data());
}
bool IsNoteOff(const TakeRing::Message& m) {
    return m.count == 3 && (midi::Kind(m.bytes[0]) == midi::kNoteOff || (midi::Kind(m.bytes[0]) == midi::kNoteOn && m.bytes[2] == 0));
}

TakeRing::Message Make(int64_t ns, uint8_t status, uint8_t a, int count = 2, uint8_t b = 0) {
    return {ns, uint8_t(count), {status, a, b}};
}

// Seven bits a byte, highest group first, the top bit set on each but the last: 200 gives 0x81
// 0x48. The do loop makes 0 one byte, and five bytes hold a full 32-bit value.
void PutVarLen(std::string& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--) out.push_back(char(bytes[n] | (n ? 0x80 : 0)));
}

void PutBig(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

TakeMessages LastTake(const TakeMessages& kept, int64_t after, int64_t end) {
    // Where the take starts: after the last long silence, and after the last save.
    size_t start = 0;
    Channels before;
    {
        Channels c;
        // Take comes last, so c is still the state during the gap before message i. A later match
        // overwrites start: with the only key released at 2 s and the next press at 15 s, the take
        // starts at that press.
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].ns <= after) start = i + 1;
            else if (i > 0 && c.Silent() && kept[i].ns - kept[i - 1].ns >= kTakeSilenceNs) start = i;
            c.Take(kept[i]);
        }
        for (size_t i = 0; i < start; ++i) before.Take(kept[i]);
    }
    TakeMessages body;
    // Starts from the earlier state, so a pedal held from before the take is still known to be
    // down at its end.
    Channels during = before;
    std::array<std::bitset<128>, 16> begun;  // notes the take itself started
    std::bitset<16> used;
    bool playsNote = false;
    for (size_t i = start; i < kept.size(); ++i) {
        const TakeRing::Message& m = kept[i];
        const uint8_t channel = m.bytes[0] & 0x0F;
        // Skipped before used is set, so a channel with only a leftover release gets no opening
        // state.
        if (IsNoteOff(m) && !begun[channel][m.bytes[1] & 0x7F]) continue;
        if (IsNoteOn(m)) {
            begun[channel].set(m.bytes[1] & 0x7F);
            playsNote = true;
        }
        used.set(channel);
        during.Take(m);
        body.push_back(m);
    }
    // Past this point body holds at least one Note On, which front() and back() below need.
    if (!playsNote) return {};

    TakeMessages take;
    const int64_t first = body.front().ns;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        if (!used[ch]) continue;
        const Channels::State& s = before.state[ch];
        const uint8_t cc = uint8_t(0xB0 | ch);
        // Bank before program: a Program Change picks from the bank selected when it arrives.
        take.push_back(Make(first, cc, 0, 3, s.bankMsb));
        take.push_back(Make(first, cc, 32, 3, s.bankLsb));
        take.push_back(Make(first, uint8_t(0xC0 | ch), s.program));
        take.push_back(Make(first, cc, 7, 3, s.volume));
        take.push_back(Make(first, cc, 10, 3, s.pan));
        take.push_back(Make(first, cc, 1, 3, s.modulation));
        take.push_back(Make(first, cc, 11, 3, s.expression));
        for (uint8_t n = 0; n < s.other.size(); ++n)
            if (s.other[n] >= 0) take.push_back(Make(first, cc, n, 3, uint8_t(s.other[n])));
        if (s.rangeSemitones >= 0 || s.rangeCents >= 0) {
            // The bend range (RPN 0), then no parameter selected, so a stray
            // data entry changes nothing.
            take.push_back(Make(first, cc, 101, 3, 0));
            take.push_back(Make(first, cc, 100, 3, 0));
            if (s.rangeSemitones >= 0) take.push_back(Make(first, cc, 6, 3, uint8_t(s.rangeSemitones)));
            if (s.rangeCents >= 0) take.push_back(Make(first, cc, 38, 3, uint8_t(s.rangeCents)));
            take.push_back(Make(first, cc, 101, 3, 127));
            take.push_back(Make(first, cc, 100, 3, 127));
        }
        take.push_back(Make(first, uint8_t(0xE0 | ch), uint8_t(s.bend & 0x7F), 3, uint8_t(s.bend >> 7)));
        if (s.pedal) take.push_back(Make(first, cc, 64, 3, 127));
    }
    take.insert(take.end(), body.begin(), body.end());
    // end may lie before the last message; the later of the two keeps the closing messages behind
    // the body.
    const int64_t last = std::max(end, body.back().ns);
    for (uint8_t ch = 0; ch < 16; ++ch) {
        const Channels::State& s = during.state[ch];
        // held also has notes from before the take, whose Note On is not in it; begun rules them
        // out.
        for (int note = 0; note < 128; ++note)
            if (s.held[size_t(note)] && begun[ch][size_t(note)])
                take.push_back(Make(last, uint8_t(0x80 | ch), uint8_t(note), 3, 64));
        if (s.pedal) take.push_back(Make(last, uint8_t(0xB0 | ch), 64, 3, 0));
        if (used[ch] && s.bend != 0x2000) take.push_back(Make(last, uint8_t(0xE0 | ch), 0, 3, 0x40));
    }
    return take;
}

std::string StandardMidiFile(const TakeMessages& take) {
    std::string track;
    // The tempo, at the start.
    track += std::string("\x00\xFF\x51\x03", 4);
    PutBig(track, kMicrosPerQuarter, 3);
    const int64_t first = take.empty() ? 0 : take.front().ns;
    int64_t tick = 0;
    for (const TakeRing::Message& m : take) {
        // Each message at its own time rounded to a tick, so no error adds up.
        const int64_t at = (m.ns - first + kNsPerTick / 2) / kNsPerTick;
        // Messages at 0, 0.7 and 1.4 ms land on ticks 0, 1 and 3, so the deltas are 0, 1 and 2. A
        // message older than the one ahead gets 0, as a negative delta would wrap to a huge one.
        PutVarLen(track, uint32_t(std::max<int64_t>(0, at - tick)));
        tick = std::max(tick, at);
        track.append(reinterpret_cast<const char*>(m.bytes.data()), m.count);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);

    std::string file = "MThd";
    PutBig(file, 6, 4);
    PutBig(file, 0, 2);  // type 0: one track
    PutBig(file, 1, 2);
    PutBig(file, kTicksPerQuarter, 2);
    file += "MTrk";
    // The length stands ahead of the data, which is why the track is built whole first.
    PutBig(file, uint32_t(track.size()), 4);
    return file + track;
}
