#include "MidiInput.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>

#include "MidiBytes.h"
#include "MidiMessage.h"

namespace {

uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sets the bit; true when it was set already.
bool SetBit(std::array<std::atomic<uint64_t>, 2>& words, uint8_t note) {
    const uint64_t bit = uint64_t(1) << (note & 63);
    return words[note >> 6].fetch_or(bit, std::memory_order_acq_rel) & bit;
}
// Clears the bit; true when it was set.
bool ClearBit(std::array<std::atomic<uint64_t>, 2>& words, uint8_t note) {
    const uint64_t bit = uint64_t(1) << (note & 63);
    return words[note >> 6].fetch_and(~bit, std::memory_order_acq_rel) & bit;
}
bool TestBit(const std::array<std::atomic<uint64_t>, 2>& words, uint8_t note) {
    return words[note >> 6].load(std::memory_order_acquire) & (uint64_t(1) << (note & 63));
}
// Sets or clears the channel's bit; true when it was set before.
bool Flag(std::atomic<uint16_t>& bits, int channel, bool on) {
    const uint16_t bit = uint16_t(1u << channel);
    return (on ? bits.fetch_or(bit, std::memory_order_acq_rel) : bits.fetch_and(uint16_t(~bit), std::memory_order_acq_rel)) &
           bit;
}

}  // namespace

MidiInput::MidiInput(ReportFn report) : report_(std::move(report)) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MidiInput::~MidiInput() {
    backends_.clear();  // their threads stop handing in first
    SetTarget(nullptr);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void MidiInput::AddBackend(std::unique_ptr<InputBackend> backend) { backends_.push_back(std::move(backend)); }

std::vector<InputSource> MidiInput::Sources() const {
    std::vector<InputSource> out;
    for (const auto& b : backends_) b->Sources(out);
    return out;
}

bool MidiInput::Connect(InputKind kind, const std::string& name, bool on) {
    for (const auto& b : backends_) {
        if (b->Kind() != kind) continue;
        std::string error;
        if (b->Connect(name, on, error)) {
            if (!on && !b->TellsGone()) SourceGone(kind);
            return true;
        }
        report_("MIDI input: cannot " + std::string(on ? "connect" : "disconnect") + " \"" + name + "\": " + error);
        return false;
    }
    report_("MIDI input: cannot connect \"" + name + "\": its system is not running");
    return false;
}

bool MidiInput::ConnectMatching(const std::string& name) {
    bool any = false;
    for (const InputSource& s : Sources())
        if (!name.empty() && s.name.find(name) != std::string::npos) any = Connect(s.kind, s.name, true) || any;
    if (!any) report_("MIDI input: no source matches \"" + name + "\"; QUINEL runs without it");
    return any;
}

void MidiInput::Take(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame, int64_t ns, size_t slot) {
    // Whole channel messages and short SysEx; the rest (clock, active
    // sensing, song position) is the link's own business, not the synth's.
    if (count == 0 || count > kMaxMessageBytes || bytes[0] > midi::kSysExStart ||
        CheckMessage(count, bytes) != MidiStatus::Ok)
        return;
    if (loop_.CameIn(count, bytes, NowMs()) && !loopFound_.exchange(true, std::memory_order_acq_rel)) {
        thru_.store(false, std::memory_order_release);
        for (Record& r : records_) r.endAsked.store(true, std::memory_order_release);
        Wake();
        return;
    }
    Record& r = records_[size_t(kind) * kSlots + slot % kSlots];
    if (bytes[0] == midi::kSysExStart) {
        if (Thru()) PassOn(r, kind, count, bytes, frame, ns);
        return;
    }
    const uint8_t kind4 = midi::Kind(bytes[0]);
    const int from = midi::Channel(bytes[0]);
    const int track = trackChannel_.load(std::memory_order_relaxed);
    const bool remap = OnTrackChannel();
    uint8_t out[3] = {bytes[0], count > 1 ? bytes[1] : uint8_t(0), count > 2 ? bytes[2] : uint8_t(0)};
    auto outOn = [&](int channel) { out[0] = uint8_t(kind4 | channel); };
    const bool noteOn = kind4 == midi::kNoteOn && out[2] > 0;
    const bool noteOff = kind4 == midi::kNoteOff || (kind4 == midi::kNoteOn && out[2] == 0);
    const uint32_t parts = parts_.load(std::memory_order_acquire);
    if (noteOn) {
        const int channel = remap ? track : from;
        uint8_t& played = r.partsOf[from][out[1]];
        played = 0;
        if (parts & kPartsOn) {
            // Through the keyboard's parts: the Track's as it would go, the
            // second on its own channel, shifted.
            const uint8_t note = out[1];
            const int split = int(parts >> 2 & 0x7F), second = int(parts >> 9 & 0x0F), shift = int(parts >> 13 & 7) - 3;
            const bool layer = (parts & 3) == 2;
            played = kWentThroughParts;
            if (layer || note >= split) {
                r.wentTo[from][note] = uint8_t(channel);
                played |= 1;
                StartNote(r, kind, uint8_t(channel), note, out[2], frame, ns);
            }
            const int shifted = note + 12 * shift;
            if ((layer || note < split) && shifted >= 0 && shifted <= 127) {
                r.secondTo[from][note] = uint16_t(second << 8 | shifted);
                played |= 2;
                StartNote(r, kind, uint8_t(second), uint8_t(shifted), out[2], frame, ns);
            }
        } else {
            r.wentTo[from][out[1]] = uint8_t(channel);
            StartNote(r, kind, uint8_t(channel), out[1], out[2], frame, ns);
        }
    } else if (noteOff || kind4 == midi::kKeyPressure) {
        const uint8_t played = r.partsOf[from][out[1]];
        if (played & kWentThroughParts) {
            // Each part it went down in, where it went down.
            if (played & 1) EndNote(r, kind, kind4, uint8_t(r.wentTo[from][out[1]]), out[1], out[2], noteOff, frame, ns);
            if (played & 2) {
                const uint16_t to = r.secondTo[from][out[1]];
                EndNote(r, kind, kind4, uint8_t(to >> 8), uint8_t(to & 0x7F), out[2], noteOff, frame, ns);
            }
            if (noteOff) r.partsOf[from][out[1]] = 0;
        } else {
            // Where its Note On went, whatever the options and the Track did
            // since; a note not held goes where the options say now.
            const int went = r.wentTo[from][out[1]];
            const int channel = TestBit(r.held[went], out[1]) ? went : remap ? track : from;
            EndNote(r, kind, kind4, uint8_t(channel), out[1], out[2], noteOff, frame, ns);
        }
    } else {
        const int channel = remap ? track : from;
        outOn(channel);
        // A pedal down and a bend off centre count, as a note does, before
        // the port has them; their return to rest once it has.
        const bool hold = kind4 == midi::kControlChange && out[1] == midi::kHold;
        const bool bend = kind4 == midi::kPitchBend;
        const bool away = (hold && out[2] >= 64) || (bend && (out[1] != 0 || out[2] != 0x40));
        std::atomic<uint16_t>* const flag = hold ? &r.pedal : bend ? &r.bent : nullptr;
        if (Thru()) {
            const bool was = flag && away && Flag(*flag, channel, true);
            if (PassOut(r, kind, count, out, frame, ns)) {
                if (flag && !away) Flag(*flag, channel, false);
                // All Sound Off, All Notes Off: nothing thru started sounds there now.
                if (kind4 == midi::kControlChange && (out[1] == 120 || out[1] == 123))
                    ForgetSounding(r, uint8_t(channel), [](uint8_t) {});
            } else if (flag && away && !was) {
                Flag(*flag, channel, false);
            }
        }
        if (kind4 == midi::kControlChange && (out[1] == 120 || out[1] == 123))
            for (auto& w : r.held[channel]) w.store(0, std::memory_order_release);
    }
    if (noteOn || noteOff || kind4 == midi::kControlChange) Wake();
}

void MidiInput::StartNote(Record& r, InputKind kind, uint8_t channel, uint8_t note, uint8_t velocity, uint32_t frame,
                          int64_t ns) {
    uint8_t out[3] = {uint8_t(midi::kNoteOn | channel), note, velocity};
    SetBit(r.held[channel], note);
    // Sounding before the port has it: a Device switch meanwhile ends it
    // (a Note Off for a note that never went is harmless; a note that
    // went with no end sticks). Not sounding once the port refused it.
    // Counted among the key's holders before its bit says so (only this
    // thread sets the bits): whoever clears the bit takes the count back.
    if (!Thru()) return;
    const bool was = TestBit(r.sounding[channel], note);
    if (!was) {
        holders_.ThruDown(channel, note);
        SetBit(r.sounding[channel], note);
    }
    // Refused: it never went, but the keyboard may have let go of the
    // key meanwhile, leaving its end to this note.
    if (!PassOut(r, kind, 3, out, frame, ns) && !was && ClearBit(r.sounding[channel], note) &&
        holders_.ThruUp(channel, note).owed)
        PassNoteOff(r, kind, channel, note, frame, ns);
}

void MidiInput::EndNote(Record& r, InputKind kind, uint8_t kind4, uint8_t channel, uint8_t note, uint8_t value,
                        bool noteOff, uint32_t frame, int64_t ns) {
    uint8_t out[3] = {uint8_t(kind4 | channel), note, value};
    if (noteOff) ClearBit(r.held[channel], note);
    // A Note Off of a note thru started always goes, Thru on or off,
    // unless the keyboard holds that key too: its own release ends it.
    if (noteOff && TestBit(r.sounding[channel], note)) {
        const KeyHolders::Seen seen = holders_.Look(channel, note);
        if (seen.keyboardHolds) {
            // Unless it let go just now, and left the end to this.
            if (ClearBit(r.sounding[channel], note) && !holders_.ThruUp(channel, note).keyboardHolds)
                PassOut(r, kind, 3, out, frame, ns);
        } else if (PassOut(r, kind, 3, out, frame, ns) && ClearBit(r.sounding[channel], note) &&
                   holders_.ThruUp(channel, note).owed && !seen.owed) {
            // The bit stays set while the port has it: a switch meanwhile
            // ends it on the old port. A keyboard press and release in
            // that time may have come after this end: it is owed its own.
            PassNoteOff(r, kind, channel, note, frame, ns);
        }
        // Refused by the port, it still sounds, and its end is still owed.
    } else if (Thru()) {
        PassOut(r, kind, 3, out, frame, ns);
    }
}

void MidiInput::SetParts(int mode, int splitNote, int channel, int octaveShift) {
    const bool through = parts_.load(std::memory_order_relaxed) & kThrough;
    StoreParts(through, mode, splitNote, channel, octaveShift);
}

void MidiInput::SetThroughParts(bool on) {
    const uint32_t p = parts_.load(std::memory_order_relaxed);
    StoreParts(on, int(p & 3), int(p >> 2 & 0x7F), int(p >> 9 & 0x0F), int(p >> 13 & 7) - 3);
}

void MidiInput::StoreParts(bool through, int mode, int splitNote, int channel, int octaveShift) {
    const uint32_t p = uint32_t(mode & 3) | uint32_t(splitNote & 0x7F) << 2 | uint32_t(channel & 0x0F) << 9 |
                       uint32_t(std::clamp(octaveShift, -3, 3) + 3) << 13 | (through ? kThrough : 0) |
                       (through && (mode & 3) != 0 ? kPartsOn : 0);
    parts_.store(p, std::memory_order_release);
}

void MidiInput::PassNoteOff(Record& r, InputKind kind, uint8_t channel, uint8_t note, uint32_t frame, int64_t ns) {
    uint8_t off[3] = {uint8_t(midi::kNoteOff | channel), note, 64};
    PassOut(r, kind, 3, off, frame, ns);
}

bool MidiInput::PassOut(Record& r, InputKind kind, uint32_t count, uint8_t* bytes, uint32_t frame, int64_t ns) {
    // Marked when the loop guard asks whether it comes back.
    const bool marked = loop_.Passing(count, bytes, NowMs());
    return PassOn(r, kind, count, bytes, frame, ns, marked);
}

bool MidiInput::PassOn(Record&, InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame, int64_t ns,
                       bool marked) {
    // Seen by SetTarget before it lets the old port go.
    inside_.fetch_add(1, std::memory_order_seq_cst);
    MidiPort* port = target_.load(std::memory_order_seq_cst);
    const bool passed = port && port->Thru(kind, count, bytes, frame);
    inside_.fetch_sub(1, std::memory_order_seq_cst);
    if (passed) {
        if (TakeRing* take = take_.load(std::memory_order_acquire)) take->Record(count, bytes, ns ? ns : TakeRing::Now());
        if (!marked) loop_.Passed(count, bytes, NowMs());
        passed_.fetch_add(1, std::memory_order_relaxed);
    }
    return passed;
}

void MidiInput::SourceGone(InputKind kind) {
    for (size_t slot = 0; slot < kSlots; ++slot) records_[size_t(kind) * kSlots + slot].endAsked.store(true, std::memory_order_release);
    Wake();
}

void MidiInput::SourceGone(InputKind kind, size_t slot) {
    records_[size_t(kind) * kSlots + slot % kSlots].endAsked.store(true, std::memory_order_release);
    Wake();
}

void MidiInput::SetTarget(MidiPort* port) {
    MidiPort* old = target_.exchange(port, std::memory_order_seq_cst);
    if (old == port) return;
    // An input's thread inside the old port is between two atomic steps:
    // this wait is as short as one push.
    while (inside_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void MidiInput::EndRecord(Record& r, const SendFn& send, bool clearMarks) {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (clearMarks)
            for (auto& w : r.held[channel]) w.store(0, std::memory_order_release);
        ForgetSounding(r, channel, [&](uint8_t note) {
            const uint8_t off[3] = {uint8_t(midi::kNoteOff | channel), note, 64};
            send(3, off);
        });
    }
    const uint16_t pedal = r.pedal.exchange(0, std::memory_order_acq_rel);
    const uint16_t bent = r.bent.exchange(0, std::memory_order_acq_rel);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (pedal & (1u << channel)) {
            const uint8_t up[3] = {uint8_t(midi::kControlChange | channel), midi::kHold, 0};
            send(3, up);
        }
        if (bent & (1u << channel)) {
            const uint8_t centre[3] = {uint8_t(midi::kPitchBend | channel), 0x00, 0x40};
            send(3, centre);
        }
    }
}

template <typename Ended>
void MidiInput::ForgetSounding(Record& r, uint8_t channel, Ended ended) {
    for (int w = 0; w < 2; ++w) {
        uint64_t bits = r.sounding[channel][w].exchange(0, std::memory_order_acq_rel);
        while (bits) {
            const uint8_t note = uint8_t(w * 64 + std::countr_zero(bits));
            bits &= bits - 1;
            // The keyboard still holding the key ends it itself.
            if (!holders_.ThruUp(channel, note).keyboardHolds) ended(note);
        }
    }
}

void MidiInput::EndAll(const SendFn& send) {
    for (Record& r : records_) EndRecord(r, send, true);
    if (changed_) changed_();
}

void MidiInput::Poll(const SendFn& send) {
    uint64_t count;
    woken_.store(false, std::memory_order_release);  // before reading: what comes now wakes again
    while (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) == sizeof count) {
    }
    for (Record& r : records_)
        if (r.endAsked.exchange(false, std::memory_order_acq_rel)) EndRecord(r, send, true);
    if (LoopFound() && !loopTold_) {
        loopTold_ = true;
        report_("MIDI input: QUINEL's own output comes back to its input; Thru is off until you turn it on again");
    }
    if (changed_) changed_();
}

void MidiInput::SetThru(bool on, const SendFn& send) {
    if (on) {
        loop_.Clear();
        loopFound_.store(false, std::memory_order_release);
        loopTold_ = false;
        thru_.store(true, std::memory_order_release);
        if (changed_) changed_();
        return;
    }
    thru_.store(false, std::memory_order_release);
    EndAll(send);
}

MidiInput::Marks MidiInput::HeldNotes() const {
    Marks marks{};
    for (const Record& r : records_)
        for (size_t channel = 0; channel < 16; ++channel)
            for (size_t w = 0; w < 2; ++w) marks[channel][w] |= r.held[channel][w].load(std::memory_order_acquire);
    return marks;
}

void MidiInput::Wake() {
    if (woken_.exchange(true, std::memory_order_acq_rel) || wakeFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}
