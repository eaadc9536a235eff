#include "NoteLogic.h"

#include <algorithm>

#include "BankProgram.h"
#include "MidiBytes.h"

namespace {
using midi::kNoteOff, midi::kNoteOn, midi::kHold, midi::kModulation, midi::kPan, midi::kDrumChannel, midi::kDrumSet;
constexpr uint8_t kControl = midi::kControlChange;
constexpr uint8_t kOffVelocity = 0x40;  // the neutral release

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

int32_t VelocityAtRow(int32_t velocity, int32_t row, int32_t firstRow, int32_t lastRow) {
    const int32_t top = std::max(kMinVelocity, (velocity + 4) / 8);
    const int32_t span = std::max(1, lastRow - firstRow);
    row = std::clamp(row, firstRow, lastRow) - firstRow;
    return top + ((velocity - top) * row + span / 2) / span;
}

void NoteLogic::SendHoldRow(uint8_t channel, uint8_t value) {
    holdDown_[channel & 0x0F] = value != 0;
    const bool pedal = PedalIsDown() && channel == pedalChannel_;
    Send(kControl + channel, kHold, pedal ? midi::kMaxData : value);
}

void NoteLogic::LiftHold(uint8_t channel) {
    holdDown_[channel & 0x0F] = false;
    if (!(PedalIsDown() && channel == pedalChannel_)) Send(kControl + channel, kHold, 0);
}

uint8_t NoteLogic::TrackChannel() const {
    const int32_t track = source_.TrackIndex();
    return Byte(track >= 0 && track <= 15 ? track : 0);
}

void NoteLogic::TellExpression() {
    if (expression_) expression_();
}

void NoteLogic::SetVelocity(int32_t velocity) {
    velocity = std::clamp(velocity, kMinVelocity, kMaxVelocity);
    if (velocity == velocity_) return;
    velocity_ = velocity;
    TellExpression();
}

uint8_t NoteLogic::PointerVelocity(const KeyHit& hit, int32_t y) const {
    if (!byHeight_) return Byte(velocity_);
    // A white key's rows run down its narrow upper strip to the bottom.
    return Byte(VelocityAtRow(velocity_, y, geometry_.TopRow(hit.semitone), geometry_.BottomRow(hit.semitone)));
}

void NoteLogic::PedalDown(PedalHolder who) {
    const bool wasDown = PedalIsDown();
    pedalHolders_ |= who;
    if (wasDown) return;
    pedalChannel_ = TrackChannel();
    Send(kControl + pedalChannel_, kHold, midi::kMaxData);
    TellExpression();
}

void NoteLogic::PedalUp(PedalHolder who) {
    if (!(pedalHolders_ & who)) return;
    pedalHolders_ &= uint8_t(~who);
    if (PedalIsDown()) return;
    // A press whose own Hold row holds the channel lifts it at its release.
    if (!holdDown_[pedalChannel_]) Send(kControl + pedalChannel_, kHold, 0);
    TellExpression();
}

void NoteLogic::Bend(int32_t value) {
    value = std::clamp(value, 0, kBendMax);
    if (value == bend_) return;
    if (bend_ == kBendCentre) bendChannel_ = TrackChannel();
    bend_ = value;
    Send(midi::kPitchBend + bendChannel_, Byte(value & 0x7F), Byte(value >> 7));
}

void NoteLogic::Controller(uint8_t number, int32_t value) {
    Send(kControl + TrackChannel(), number, Byte(value));
}

DialogEntries NoteLogic::SnapshotSettings(PerformanceSettings& into) {
    const DialogEntries v = source_.ReadForPress();
    // A list without a selection keeps the value of the last press, so no
    // byte ever leaves its range.
    if (v.octaveIndex >= 0 && v.octaveIndex <= 6) into.octave = v.octaveIndex;
    if (v.programIndex >= 0 && v.programIndex <= kDrumSet) into.program = v.programIndex;
    if (v.trackIndex >= 0 && v.trackIndex <= 15) into.channel = v.trackIndex;
    into.bankMsb = v.bankMsb;
    into.bankLsb = v.bankLsb;
    into.pan = v.pan;
    into.modulation = v.modulation;
    into.hold = v.hold ? midi::kMaxData : 0;
    return v;
}

bool NoteLogic::Playable(int32_t note) { return note >= 0 && note <= 127; }

int32_t NoteLogic::NoteOf(const KeyHit& hit, const PerformanceSettings& s) {
    return hit.semitone + 12 * (s.octave + hit.octaveIndex);
}

void NoteLogic::SendPressSequence(const PerformanceSettings& s, int32_t note, uint8_t velocity) {
    const auto ch = Byte(s.channel);
    if (s.channel != kDrumChannel) midi::BankAndProgram(ch, Byte(s.bankMsb), Byte(s.bankLsb), s.program, send_);
    Send(kControl + ch, kModulation, Byte(s.modulation));
    Send(kControl + ch, kPan, Byte(s.pan));
    SendHoldRow(ch, Byte(s.hold));
    SendNoteOn(ch, note, velocity);
}

void NoteLogic::Start(NoteSource source, uint8_t channel, int32_t note, int32_t key) {
    sounding_.push_back({source, channel, Byte(note), key});
    if (changed_) changed_();
}

void NoteLogic::Forget(NoteSource source) {
    const auto it = std::find_if(sounding_.begin(), sounding_.end(),
                                 [source](const SoundingNote& n) { return n.source == source; });
    if (it == sounding_.end()) return;
    sounding_.erase(it);
    if (changed_) changed_();
}

bool NoteLogic::Holds(uint8_t channel, int32_t note) const {
    return std::any_of(sounding_.begin(), sounding_.end(), [&](const SoundingNote& n) {
        return n.channel == channel && n.note == Byte(note);
    });
}

void NoteLogic::NoteOff(uint8_t channel, int32_t note) {
    // The same pitch held from another source sounds until its last holder
    // lets go, the input's thru among them.
    if (Holds(channel, note) || (holders_ && !holders_->KeyboardUp(channel, Byte(note)))) return;
    Send(kNoteOff + channel, Byte(note), kOffVelocity);
}

void NoteLogic::SendNoteOn(uint8_t channel, int32_t note, uint8_t velocity) {
    if (holders_) holders_->KeyboardDown(channel, Byte(note));
    Send(kNoteOn + channel, Byte(note), velocity);
}

void NoteLogic::PointerDown(int32_t x, int32_t y) {
    // A press while the last gesture is still open (its release never came)
    // ends it first, as its release would, on its own channel: one note at a
    // time, and no Hold left down on a channel we leave.
    EndSoundingNote();
    const bool held = SnapshotSettings(settings_).pressStillHeld;
    const auto hit = geometry_.Hit(x, y);
    // A key beyond notes 0 to 127 (a range at a high Octave) plays nothing.
    pressed_ = hit.has_value() && held && Playable(NoteOf(*hit, settings_));
    if (!pressed_) return;

    currentNote_ = NoteOf(*hit, settings_);
    SendPressSequence(settings_, currentNote_, PointerVelocity(*hit, y));
    Start(kPointerSource, Byte(settings_.channel), currentNote_, PictureKey(*hit));
    gestureOpen_ = true;
}

void NoteLogic::PointerMove(int32_t x, int32_t y) {
    if (!pressed_) return;
    const auto hit = geometry_.Hit(x, y);
    const auto ch = Byte(settings_.channel);
    if (!hit || !Playable(NoteOf(*hit, settings_))) {
        pressed_ = false;
        Forget(kPointerSource);
        NoteOff(ch, currentNote_);
        return;
    }
    const int32_t note = NoteOf(*hit, settings_);
    if (note == currentNote_) return;
    Forget(kPointerSource);
    NoteOff(ch, currentNote_);
    currentNote_ = note;
    SendNoteOn(ch, currentNote_, PointerVelocity(*hit, y));
    Start(kPointerSource, ch, currentNote_, PictureKey(*hit));
}

void NoteLogic::PointerUp() {
    const auto ch = Byte(settings_.channel);
    LiftHold(ch);
    Forget(kPointerSource);
    NoteOff(ch, currentNote_);
    pressed_ = false;
    gestureOpen_ = false;
}

void NoteLogic::EndSoundingNote() {
    if (gestureOpen_) PointerUp();
}

void NoteLogic::KeyDown(NoteSource id, const KeyHit& hit) {
    if (id == kPointerSource) return;
    if (std::any_of(sounding_.begin(), sounding_.end(), [id](const SoundingNote& n) { return n.source == id; }))
        return;
    // Its own snapshot: the pointer's gesture keeps the channel and octave
    // it was pressed with.
    if (SnapshotSettings(keySettings_).boxShown) return;
    const int32_t note = NoteOf(hit, keySettings_);
    SendPressSequence(keySettings_, note, Byte(velocity_));
    Start(id, Byte(keySettings_.channel), note, PictureKey(hit));
}

void NoteLogic::TouchDown(NoteSource id, int32_t x, int32_t y) {
    if (id == kPointerSource) return;
    if (std::any_of(sounding_.begin(), sounding_.end(), [id](const SoundingNote& n) { return n.source == id; }))
        return;
    const auto hit = geometry_.Hit(x, y);
    if (!hit || SnapshotSettings(keySettings_).boxShown) return;
    const int32_t note = NoteOf(*hit, keySettings_);
    if (!Playable(note)) return;
    SendPressSequence(keySettings_, note, PointerVelocity(*hit, y));
    Start(id, Byte(keySettings_.channel), note, PictureKey(*hit));
}

void NoteLogic::TouchMove(NoteSource id, int32_t x, int32_t y) {
    const auto it = std::find_if(sounding_.begin(), sounding_.end(),
                                 [id](const SoundingNote& n) { return id != kPointerSource && n.source == id; });
    const auto hit = geometry_.Hit(x, y);
    if (it == sounding_.end()) {
        // Slid onto the keys from beside them, or past a key that plays nothing.
        if (hit) TouchDown(id, x, y);
        return;
    }
    if (hit && PictureKey(*hit) == it->key) return;
    // To the next key on its channel, as the pointer glides: its Note Off,
    // then the new Note On, with no press sequence between.
    const SoundingNote was = *it;
    Forget(id);
    NoteOff(was.channel, was.note);
    if (!hit) return;
    const int32_t note = NoteOf(*hit, keySettings_);
    if (!Playable(note)) return;
    SendNoteOn(was.channel, note, PointerVelocity(*hit, y));
    Start(id, was.channel, note, PictureKey(*hit));
}

void NoteLogic::KeyUp(NoteSource id) {
    const auto it = std::find_if(sounding_.begin(), sounding_.end(),
                                 [id](const SoundingNote& n) { return id != kPointerSource && n.source == id; });
    if (it == sounding_.end()) return;
    const SoundingNote ended = *it;
    Forget(id);
    // Hold goes up with the channel's last note, as a pointer release lifts
    // it; an open pointer gesture there lifts it at its own release.
    const bool lastOnChannel =
        std::none_of(sounding_.begin(), sounding_.end(),
                     [&](const SoundingNote& n) { return n.channel == ended.channel; }) &&
        !(gestureOpen_ && Byte(settings_.channel) == ended.channel);
    if (lastOnChannel && holdDown_[ended.channel]) LiftHold(ended.channel);
    NoteOff(ended.channel, ended.note);
}

void NoteLogic::EndKeyNotes() {
    // Oldest first, each as its own release.
    std::vector<NoteSource> keys;
    for (const SoundingNote& n : sounding_)
        if (n.source != kPointerSource) keys.push_back(n.source);
    for (NoteSource id : keys) KeyUp(id);
    PedalUp(kPedalKey);
}

void NoteLogic::EndAll() {
    EndSoundingNote();
    EndKeyNotes();
    PedalUp(kPedalButton);
    Bend(kBendCentre);
}
