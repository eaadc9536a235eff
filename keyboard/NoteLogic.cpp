#include "NoteLogic.h"

#include "MidiBytes.h"

namespace {
using midi::kNoteOff, midi::kNoteOn, midi::kHold, midi::kModulation, midi::kPan;
constexpr uint8_t kControl = midi::kControlChange, kProgram = midi::kProgramChange;
constexpr uint8_t kBankMsb = midi::kBankSelectMsb, kBankLsb = midi::kBankSelectLsb;
constexpr uint8_t kOnVelocity = 0x7F, kOffVelocity = 0x40;
constexpr int32_t kDrumChannel = midi::kDrumChannel;
constexpr int32_t kDrumSet = 128;

// A data byte is the low 8 bits of the value it carries.
constexpr uint8_t Byte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
}  // namespace

void NoteLogic::Send(uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t msg[3] = {status, data1, data2};
    send_(3, msg);
}

void NoteLogic::Send(uint8_t status, uint8_t data1) {
    const uint8_t msg[2] = {status, data1};
    send_(2, msg);
}

bool NoteLogic::SnapshotSettings() {
    const DialogEntries v = source_.ReadForPress();
    // A list without a selection keeps the value of the last press, so no
    // byte ever leaves its range.
    if (v.octaveIndex >= 0 && v.octaveIndex <= 6) settings_.octave = v.octaveIndex;
    if (v.programIndex >= 0 && v.programIndex <= kDrumSet) settings_.program = v.programIndex;
    if (v.trackIndex >= 0 && v.trackIndex <= 15) settings_.channel = v.trackIndex;
    settings_.bankMsb = v.bankMsb;
    settings_.bankLsb = v.bankLsb;
    settings_.pan = v.pan;
    settings_.modulation = v.modulation;
    settings_.hold = v.hold ? 127 : 0;
    return v.pressStillHeld;
}

int32_t NoteLogic::NoteOf(const KeyHit& hit) const {
    return hit.semitone + 12 * (settings_.octave + hit.octaveIndex);
}

void NoteLogic::PointerDown(int32_t x, int32_t y) {
    // A press while the last gesture is still open (its release never came)
    // ends it first, as its release would, on its own channel: one note at a
    // time, and no Hold left down on a channel we leave.
    EndSoundingNote();
    const bool held = SnapshotSettings();
    const auto hit = HitTest(x, y);
    pressed_ = hit.has_value() && held;
    if (!pressed_) return;

    currentNote_ = NoteOf(*hit);
    const auto ch = Byte(settings_.channel);
    if (settings_.channel != kDrumChannel) {
        Send(kControl + ch, kBankMsb, Byte(settings_.bankMsb));
        Send(kControl + ch, kBankLsb, Byte(settings_.bankLsb));
        // The drum set has no program number of its own.
        if (settings_.program != kDrumSet) Send(kProgram + ch, Byte(settings_.program));
    }
    Send(kControl + ch, kModulation, Byte(settings_.modulation));
    Send(kControl + ch, kPan, Byte(settings_.pan));
    Send(kControl + ch, kHold, Byte(settings_.hold));
    Send(kNoteOn + ch, Byte(currentNote_), kOnVelocity);
    gestureOpen_ = true;
}

void NoteLogic::PointerMove(int32_t x, int32_t y) {
    if (!pressed_) return;
    const auto hit = HitTest(x, y);
    const auto ch = Byte(settings_.channel);
    if (!hit) {
        pressed_ = false;
        Send(kNoteOff + ch, Byte(currentNote_), kOffVelocity);
        return;
    }
    const int32_t note = NoteOf(*hit);
    if (note == currentNote_) return;
    Send(kNoteOff + ch, Byte(currentNote_), kOffVelocity);
    currentNote_ = note;
    Send(kNoteOn + ch, Byte(currentNote_), kOnVelocity);
}

void NoteLogic::PointerUp() {
    const auto ch = Byte(settings_.channel);
    Send(kControl + ch, kHold, 0);
    Send(kNoteOff + ch, Byte(currentNote_), kOffVelocity);
    pressed_ = false;
    gestureOpen_ = false;
}

void NoteLogic::EndSoundingNote() {
    if (gestureOpen_) PointerUp();
}
