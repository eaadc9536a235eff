#include "NoteLogic.h"

#include <algorithm>
#include <utility>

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

void NoteLogic::Start(NoteSource source, uint8_t channel, int32_t note, int32_t key, uint8_t part) {
    sounding_.push_back({source, channel, Byte(note), key, part});
    if (changed_) changed_();
}

void NoteLogic::Forget(NoteSource source) {
    const auto it = std::find_if(sounding_.begin(), sounding_.end(),
                                 [source](const SoundingNote& n) { return !n.latched && n.source == source; });
    if (it == sounding_.end()) return;
    sounding_.erase(it);
    if (changed_) changed_();
}

void NoteLogic::Forget(const SoundingNote& n) {
    const auto it = std::find_if(sounding_.begin(), sounding_.end(), [&](const SoundingNote& s) {
        return s.source == n.source && s.part == n.part && s.latched == n.latched && s.key == n.key &&
               s.channel == n.channel && s.note == n.note;
    });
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

PerformanceSettings NoteLogic::PartSettings(int part, const PerformanceSettings& s, const SecondPart& second) {
    if (part == 0) return s;
    PerformanceSettings p = s;  // its modulation, pan and Hold are the press's
    p.channel = second.channel & 0x0F;
    p.program = std::clamp(second.program, 0, kDrumSet);
    p.bankMsb = second.bankMsb & 0x7F;
    p.bankLsb = second.bankLsb & 0x7F;
    return p;
}

int32_t NoteLogic::PartNote(int part, int32_t keyNote, const SecondPart& second) {
    return part == 0 ? keyNote : keyNote + 12 * std::clamp(second.octaveShift, -3, 3);
}

void NoteLogic::PlayParts(NoteSource source, const PerformanceSettings& s, const SecondPart& second,
                          int32_t keyNote, int32_t key, uint8_t velocity, uint8_t& pressed) {
    const uint8_t parts = second.PartsOf(keyNote);
    for (int part = 0; part < 2; ++part) {
        if (!(parts & (1u << part))) continue;
        const int32_t note = PartNote(part, keyNote, second);
        // The Track's part keeps its old reach; the second's shift may leave 0 to 127.
        if (part == 1 && !Playable(note)) continue;
        const PerformanceSettings p = PartSettings(part, s, second);
        if (pressed & (1u << part)) {
            SendNoteOn(Byte(p.channel), note, velocity);
        } else {
            SendPressSequence(p, note, velocity);
            pressed |= uint8_t(1u << part);
        }
        Start(source, Byte(p.channel), note, key, uint8_t(part));
    }
}

bool NoteLogic::PointerEngaged(int part) const {
    // The Track's part is the pointer's from its first press on, as it
    // always was; below a split, only once a press or glide played it.
    if (part == 0) return gestureSecond_.mode != SecondPart::Mode::Split || (pointerParts_ & 1);
    return (pointerParts_ & 2) != 0;
}

template <class Which>
int NoteLogic::EndEach(Which which) {
    // One at a time, oldest first: a press and a glide allocate nothing.
    int ended = 0;
    for (;;) {
        const auto it = std::find_if(sounding_.begin(), sounding_.end(), which);
        if (it == sounding_.end()) return ended;
        const SoundingNote n = *it;
        Forget(n);
        NoteOff(n.channel, n.note);
        ++ended;
    }
}

void NoteLogic::EndPointerNotes() {
    const int ended = EndEach([](const SoundingNote& n) { return !n.latched && n.source == kPointerSource; });
    // What the Track's part always sent: its Note Off, sounding or not.
    if (ended == 0 && gestureSecond_.mode != SecondPart::Mode::Split) NoteOff(Byte(settings_.channel), currentNote_);
}

bool NoteLogic::EndLatchedAt(int32_t key) {
    return EndEach([key](const SoundingNote& n) { return n.latched && n.key == key; }) > 0;
}

void NoteLogic::EndLatched() {
    EndEach([](const SoundingNote& n) { return n.latched; });
}

void NoteLogic::SetLatch(bool on) {
    latch_ = on;
    if (!on) EndLatched();
}

int32_t NoteLogic::HeldKey() const {
    for (const SoundingNote& n : sounding_)
        if (!n.latched) return n.key;
    return -1;
}

void NoteLogic::Release(const SoundingNote n, bool lastOnChannel) {
    if (lastOnChannel && holdDown_[n.channel]) LiftHold(n.channel);
    if (latch_ && !ending_) {
        // It keeps sounding, held by nobody, until its key is pressed again.
        for (SoundingNote& s : sounding_)
            if (!s.latched && s.source == n.source && s.part == n.part && s.key == n.key) {
                s.latched = true;
                break;
            }
        if (changed_) changed_();
        return;
    }
    Forget(n);
    NoteOff(n.channel, n.note);
}

void NoteLogic::PointerDown(int32_t x, int32_t y) {
    // A press while the last gesture is still open (its release never came)
    // ends it first, as its release would, on its own channel: one note at a
    // time, and no Hold left down on a channel we leave.
    EndSoundingNote();
    latchedPress_ = false;
    const bool held = SnapshotSettings(settings_).pressStillHeld;
    const auto hit = geometry_.Hit(x, y);
    // A key beyond notes 0 to 127 (a range at a high Octave) plays nothing.
    pressed_ = hit.has_value() && held && Playable(NoteOf(*hit, settings_));
    if (!pressed_) return;
    // Pressed again, a latched key ends, and only it.
    if (EndLatchedAt(PictureKey(*hit))) {
        pressed_ = false;
        latchedPress_ = true;  // its release ends nothing more
        return;
    }
    currentNote_ = NoteOf(*hit, settings_);
    gestureSecond_ = second_;
    pointerParts_ = 0;
    PlayParts(kPointerSource, settings_, gestureSecond_, currentNote_, PictureKey(*hit), PointerVelocity(*hit, y),
              pointerParts_);
    gestureOpen_ = true;
}

void NoteLogic::PointerMove(int32_t x, int32_t y) {
    if (!pressed_) return;
    const auto hit = geometry_.Hit(x, y);
    if (!hit || !Playable(NoteOf(*hit, settings_))) {
        pressed_ = false;
        EndPointerNotes();
        return;
    }
    const int32_t note = NoteOf(*hit, settings_);
    if (note == currentNote_) return;
    EndPointerNotes();
    currentNote_ = note;
    // A glide into the other part's keys presses that part first.
    PlayParts(kPointerSource, settings_, gestureSecond_, currentNote_, PictureKey(*hit), PointerVelocity(*hit, y),
              pointerParts_);
}

void NoteLogic::PointerUp() {
    if (std::exchange(latchedPress_, false)) return;
    // Each part the gesture pressed: its Hold lifts, then its Note Off.
    for (int part = 0; part < 2; ++part) {
        if (!PointerEngaged(part)) continue;
        const uint8_t ch = Byte(PartSettings(part, settings_, gestureSecond_).channel);
        LiftHold(ch);
        const auto it = std::find_if(sounding_.begin(), sounding_.end(), [part](const SoundingNote& n) {
            return !n.latched && n.source == kPointerSource && n.part == part;
        });
        if (it != sounding_.end()) {
            Release(*it, false);
        } else if (part == 0 && gestureSecond_.mode != SecondPart::Mode::Split) {
            NoteOff(ch, currentNote_);  // as it always went, sounding or not
        }
    }
    pressed_ = false;
    gestureOpen_ = false;
    pointerParts_ = 0;
}

void NoteLogic::EndSoundingNote() {
    if (gestureOpen_) PointerUp();
}

void NoteLogic::KeyDown(NoteSource id, const KeyHit& hit) {
    if (id == kPointerSource) return;
    if (std::any_of(sounding_.begin(), sounding_.end(), [id](const SoundingNote& n) { return !n.latched && n.source == id; }))
        return;
    if (EndLatchedAt(PictureKey(hit))) return;
    // Its own snapshot: the pointer's gesture keeps the channel and octave
    // it was pressed with.
    if (SnapshotSettings(keySettings_).boxShown) return;
    uint8_t pressed = 0;
    PlayParts(id, keySettings_, second_, NoteOf(hit, keySettings_), PictureKey(hit), Byte(velocity_), pressed);
}

void NoteLogic::TouchDown(NoteSource id, int32_t x, int32_t y) {
    if (id == kPointerSource) return;
    if (std::any_of(sounding_.begin(), sounding_.end(), [id](const SoundingNote& n) { return !n.latched && n.source == id; }))
        return;
    const auto hit = geometry_.Hit(x, y);
    if (!hit) return;
    if (EndLatchedAt(PictureKey(*hit))) return;
    if (SnapshotSettings(keySettings_).boxShown) return;
    const int32_t note = NoteOf(*hit, keySettings_);
    if (!Playable(note)) return;
    uint8_t pressed = 0;
    PlayParts(id, keySettings_, second_, note, PictureKey(*hit), PointerVelocity(*hit, y), pressed);
}

void NoteLogic::TouchMove(NoteSource id, int32_t x, int32_t y) {
    auto finger = [id](const SoundingNote& n) { return id != kPointerSource && !n.latched && n.source == id; };
    const auto first = std::find_if(sounding_.begin(), sounding_.end(), finger);
    const auto hit = geometry_.Hit(x, y);
    if (first == sounding_.end()) {
        // Slid onto the keys from beside them, or past a key that plays nothing.
        if (hit) TouchDown(id, x, y);
        return;
    }
    if (hit && PictureKey(*hit) == first->key) return;
    // To the next key on its channel, as the pointer glides: its Note Off,
    // then the new Note On, with no press sequence between (but for a part
    // the finger had not played).
    uint8_t pressed = 0;
    PerformanceSettings s = keySettings_;
    for (const SoundingNote& n : sounding_)
        if (finger(n)) {
            pressed |= uint8_t(1u << n.part);
            if (n.part == 0) s.channel = n.channel;
        }
    EndEach(finger);
    if (!hit) return;
    const int32_t note = NoteOf(*hit, keySettings_);
    if (!Playable(note)) return;
    PlayParts(id, s, second_, note, PictureKey(*hit), PointerVelocity(*hit, y), pressed);
}

void NoteLogic::KeyUp(NoteSource id) {
    for (;;) {
        const auto it = std::find_if(sounding_.begin(), sounding_.end(), [id](const SoundingNote& s) {
            return id != kPointerSource && !s.latched && s.source == id;
        });
        if (it == sounding_.end()) return;
        const SoundingNote n = *it;
        // Hold goes up with the channel's last note, as a pointer release lifts
        // it; an open pointer gesture there lifts it at its own release.
        const bool lastOnChannel =
            std::none_of(sounding_.begin(), sounding_.end(),
                         [&](const SoundingNote& s) {
                             return !s.latched && s.channel == n.channel && !(s.source == n.source && s.part == n.part);
                         }) &&
            !(gestureOpen_ && ((PointerEngaged(0) && Byte(settings_.channel) == n.channel) ||
                               (PointerEngaged(1) && Byte(gestureSecond_.channel & 0x0F) == n.channel)));
        Release(n, lastOnChannel);
    }
}

void NoteLogic::EndKeyNotes() {
    // Oldest first, each as its own release; then what Latch keeps.
    const bool ending = std::exchange(ending_, true);
    std::vector<NoteSource> keys;
    for (const SoundingNote& n : sounding_)
        if (!n.latched && n.source != kPointerSource && std::find(keys.begin(), keys.end(), n.source) == keys.end())
            keys.push_back(n.source);
    for (NoteSource id : keys) KeyUp(id);
    EndLatched();
    ending_ = ending;
    PedalUp(kPedalKey);
}

void NoteLogic::EndAll() {
    const bool ending = std::exchange(ending_, true);
    EndSoundingNote();
    EndKeyNotes();
    ending_ = ending;
    PedalUp(kPedalButton);
    Bend(kBendCentre);
}
