#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

#include "HitTest.h"
#include "KeyHolders.h"
#include "KeyboardGeometry.h"
#include "SendFn.h"

// The eight values a press takes from the dialog.
struct PerformanceSettings {
    int32_t channel = 0;     // 0..15 (Track shows 1..16)
    int32_t program = 0;     // 0..128; 128 is the drum set
    int32_t octave = 3;      // 0..6
    int32_t bankMsb = 0;     // 0..127
    int32_t bankLsb = 0;     // 0..127
    int32_t pan = 64;        // 0..127
    int32_t modulation = 0;  // 0..127
    int32_t hold = 0;        // 0 or 127
    bool operator==(const PerformanceSettings&) const = default;
};

// The dialog's entries as a press reads them: list positions and field
// values, before they become PerformanceSettings. Indexes may be -1 when a
// list has no selection.
struct DialogEntries {
    int32_t trackIndex = 0, programIndex = 0, octaveIndex = 3;
    int32_t bankMsb = 0, bankLsb = 0, pan = 64, modulation = 0;
    bool hold = false;
    // False when the press should not play after all: a message box during
    // the read swallowed the button's release.
    bool pressStillHeld = true;
    // A message box showed during the read: it took the keyboard focus, so a
    // key's release will not come to the keyboard.
    bool boxShown = false;
};

// What the dialog offers a press.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // Runs the dialog's save exchange and reads its entries; a rejected
    // entry keeps its last accepted value. Called by PointerDown and KeyDown
    // on the GUI thread, after PointerDown has ended any open gesture.
    // Re-entry: a rejected entry shows a modal message box, a nested event
    // loop, during which the keyboard window may end notes (EndAll) and
    // other handlers of the dialog may run.
    virtual DialogEntries ReadForPress() = 0;
    // The Track list's position now (0..15), read without an exchange: the
    // channel a pedal, a bend or a live controller starts on.
    virtual int32_t TrackIndex() const = 0;
};

// What started a sounding note: the pointer, or a computer key named by a
// nonzero id (its scan code).
using NoteSource = uint32_t;
inline constexpr NoteSource kPointerSource = 0;

// What holds the sustain pedal down: the Space key, the Sustain button.
// The pedal is down while either holds it.
enum PedalHolder : uint8_t { kPedalKey = 1, kPedalButton = 2 };

inline constexpr int32_t kBendCentre = 0x2000, kBendMax = 0x3FFF;
inline constexpr int32_t kMinVelocity = 1, kMaxVelocity = 127;

// The velocity of a press on row (0 at the picture's top) of a key whose
// rows run from firstRow to lastRow: the bottom row plays velocity, the top
// an eighth of it (at least 1), the rows between linear.
int32_t VelocityAtRow(int32_t velocity, int32_t row, int32_t firstRow, int32_t lastRow);

// A second part beside the Track's: its own channel, program, bank and
// octave shift. Split: the keys from splitNote up play the Track's part, the
// keys below it the second; Layer: every key plays both. The split goes by
// the note a key plays at the Track's Octave, so it stays on its note when
// the Octave moves the keys.
struct SecondPart {
    enum class Mode : uint8_t { Off, Split, Layer };
    Mode mode = Mode::Off;
    int32_t splitNote = 60;  // 0..127
    int32_t channel = 1;     // 0..15
    int32_t program = 0;     // 0..128; 128 is the drum set
    int32_t bankMsb = 0, bankLsb = 0;
    int32_t octaveShift = 0;  // -3..3
    bool operator==(const SecondPart&) const = default;
    // Which parts play the key whose note at the Track's Octave is note:
    // bit 0 the Track's, bit 1 the second.
    uint8_t PartsOf(int32_t note) const {
        switch (mode) {
            case Mode::Off: return 1;
            case Mode::Split: return note >= splitNote ? 1 : 2;
            case Mode::Layer: return 3;
        }
        return 1;
    }
};

// One note that sounds now, with what it started with: it ends on that
// channel at that pitch, whatever has changed since.
struct SoundingNote {
    NoteSource source;
    uint8_t channel;   // 0..15
    uint8_t note;      // 0..127
    int32_t key;       // picture key
    uint8_t part = 0;  // 0 the Track's, 1 the second
    // Released with Latch on: it sounds until its key is pressed again, or
    // everything ends; no source holds it.
    bool latched = false;
};

// Turns pointer events and key presses on the keyboard picture into MIDI
// messages, each message sent the moment it is built. The pointer plays one
// note at a time; keys add notes of their own, so chords sound. One record
// holds every sounding note, and every path that ends notes ends them from it.
// All calls on the GUI thread.
class NoteLogic {
public:
    // send: where every message goes; source: where a press reads its settings.
    NoteLogic(SendFn send, SettingsSource& source) : send_(std::move(send)), source_(source) {
        sounding_.reserve(16);  // a press allocates nothing, up to two hands' worth
    }

    // Where the keys are: the pointer's x and y are pixels of it.
    void SetGeometry(const KeyboardGeometry& geometry) { geometry_ = geometry; }
    const KeyboardGeometry& Geometry() const { return geometry_; }
    void PointerDown(int32_t x, int32_t y);
    void PointerMove(int32_t x, int32_t y);
    void PointerUp();
    // Ends the note (and lifts Hold) when a gesture is under way, as the
    // release would; otherwise nothing. For a lost pointer.
    void EndSoundingNote();

    // A computer key (id nonzero) went down on the picture key hit: a press
    // of its own, as a pointer press on that key would play. A key that
    // already sounds plays nothing (a repeat).
    void KeyDown(NoteSource id, const KeyHit& hit);
    // That key came up: its note ends, at the pitch and on the channel it
    // started with; Hold lifts with the channel's last note.
    void KeyUp(NoteSource id);
    // A finger (id nonzero, its own) touched the keys at pixel (x, y) of the
    // geometry: a note of its own, with velocity by height where it lands,
    // as a computer key's; moved, it glides to the key it is on, as the
    // pointer does; lifted, its note ends as a key's (KeyUp).
    void TouchDown(NoteSource id, int32_t x, int32_t y);
    void TouchMove(NoteSource id, int32_t x, int32_t y);
    // Every key's note ends, as their releases would; the pedal Space holds
    // lifts.
    void EndKeyNotes();
    // Everything sounding ends: the pointer's gesture, then every key, then
    // the pedal lifts and the bend returns to the centre.
    // For a focus loss, a device switch, the output stopping, the exit.
    void EndAll();

    // The velocity every Note On plays (1..127); by height, a pointer's
    // press and glide play less the higher up the key they land.
    void SetVelocity(int32_t velocity);
    int32_t Velocity() const { return velocity_; }
    void SetVelocityByHeight(bool on) { byHeight_ = on; }
    bool VelocityByHeight() const { return byHeight_; }

    // The sustain pedal: the first holder puts it down (64 at 127 on the
    // Track's channel), the last one lifts it on the channel it went down
    // on. While it is down there, no press's Hold row or release lifts it.
    void PedalDown(PedalHolder who);
    void PedalUp(PedalHolder who);
    bool PedalIsDown() const { return pedalHolders_ != 0; }
    bool PedalHeldBy(PedalHolder who) const { return (pedalHolders_ & who) != 0; }

    // Pitch bend, 0..kBendMax: off the centre it starts on the Track's
    // channel and stays on that channel until it is back. Only changes are sent.
    void Bend(int32_t value);
    int32_t BendValue() const { return bend_; }

    // A controller moved live (modulation, pan), on the Track's channel.
    void Controller(uint8_t number, int32_t value);

    // Where the keyboard shares its keys with the input's thru (null: it
    // holds them alone): a key both hold ends with the last to let go.
    void SetSharedHolders(KeyHolders* holders) { holders_ = holders; }

    // The second part, for presses from now on; what sounds keeps its channel.
    void SetSecondPart(const SecondPart& part) { second_ = part; }
    const SecondPart& Second() const { return second_; }
    // Latch: a key released keeps sounding (and marked) until it is pressed
    // again; turned off, every latched note ends.
    void SetLatch(bool on);
    bool Latch() const { return latch_; }
    // The picture key the pointer or another holder presses now (for "Set
    // split here"): the oldest held, or -1.
    int32_t HeldKey() const;

    // Called when the pedal or the velocity changed from here (for the controls).
    void SetOnExpression(std::function<void()> changed) { expression_ = std::move(changed); }

    // Called after the set of sounding notes changed (for the picture).
    void SetOnChange(std::function<void()> changed) { changed_ = std::move(changed); }
    const std::vector<SoundingNote>& Sounding() const { return sounding_; }

    // The pointer's snapshot, taken at its last press.
    const PerformanceSettings& Settings() const { return settings_; }
    bool Pressed() const { return pressed_; }
    int32_t CurrentNote() const { return currentNote_; }

private:
    // Copies the entries into into; gives them for the press's checks.
    DialogEntries SnapshotSettings(PerformanceSettings& into);
    static int32_t NoteOf(const KeyHit& hit, const PerformanceSettings& s);
    static bool Playable(int32_t note);
    void SendPressSequence(const PerformanceSettings& s, int32_t note, uint8_t velocity);
    // A part's settings for a press whose Track settings are s, with second
    // as the second part; and the note it plays for keyNote.
    static PerformanceSettings PartSettings(int part, const PerformanceSettings& s, const SecondPart& second);
    static int32_t PartNote(int part, int32_t keyNote, const SecondPart& second);
    // A press of source on key by each part keyNote plays in: its press
    // sequence, or (a glide, the part already pressed in this gesture:
    // bit p of pressed) its Note On alone. Sets the bits of the parts played.
    void PlayParts(NoteSource source, const PerformanceSettings& s, const SecondPart& second, int32_t keyNote,
                   int32_t key, uint8_t velocity, uint8_t& pressed);
    // The pointer's gesture holds the part: its Hold row went, and its
    // release lifts it.
    bool PointerEngaged(int part) const;
    // Ends the pointer's notes, as its glide does.
    void EndPointerNotes();
    // Ends each note which(n) is true of, one by one; how many.
    template <class Which>
    int EndEach(Which which);
    // The latched notes on key end; true when there were any.
    bool EndLatchedAt(int32_t key);
    void EndLatched();
    // The release of one note of a key or finger: latched, or ended.
    void Release(SoundingNote n, bool lastOnChannel);  // a copy: its record goes
    // A press's Hold row (value 0 or 127), and a release's lift: with the
    // pedal down on the channel, the row carries 127 and the lift stays home.
    void SendHoldRow(uint8_t channel, uint8_t value);
    void LiftHold(uint8_t channel);
    // The velocity for the pointer on hit at picture row y.
    uint8_t PointerVelocity(const KeyHit& hit, int32_t y) const;
    uint8_t TrackChannel() const;
    void TellExpression();
    void Send(uint8_t status, uint8_t data1, uint8_t data2);
    void Send(uint8_t status, uint8_t data1);
    // A Note On: counted as held before it goes.
    void SendNoteOn(uint8_t channel, int32_t note, uint8_t velocity);
    // Records a note of source, or takes its record away; then tells changed_.
    void Start(NoteSource source, uint8_t channel, int32_t note, int32_t key, uint8_t part = 0);
    void Forget(NoteSource source);
    // Takes away the one record n stands for.
    void Forget(const SoundingNote& n);
    // Note Off for channel and note, unless another source still holds it.
    void NoteOff(uint8_t channel, int32_t note);
    bool Holds(uint8_t channel, int32_t note) const;

    SendFn send_;
    SettingsSource& source_;
    PerformanceSettings settings_;     // the pointer's
    PerformanceSettings keySettings_;  // the last key press's
    bool pressed_ = false;
    int32_t currentNote_ = 0;
    // A press has played and its release has not come yet: Hold may be down
    // even after the pointer has left the keys.
    bool gestureOpen_ = false;
    std::vector<SoundingNote> sounding_;
    std::bitset<16> holdDown_;  // channels where a press's Hold row is down
    int32_t velocity_ = kMaxVelocity;
    bool byHeight_ = false;
    KeyboardGeometry geometry_;
    uint8_t pedalHolders_ = 0;  // PedalHolder bits
    uint8_t pedalChannel_ = 0;  // where the pedal went down
    int32_t bend_ = kBendCentre;
    uint8_t bendChannel_ = 0;   // where the bend left the centre
    std::function<void()> changed_;
    std::function<void()> expression_;
    KeyHolders* holders_ = nullptr;
    SecondPart second_;
    SecondPart gestureSecond_;   // the pointer's, taken at its press
    uint8_t pointerParts_ = 0;   // parts the pointer's gesture has pressed
    bool latch_ = false;
    bool ending_ = false;        // everything ends: nothing latches
    bool latchedPress_ = false;  // the pointer's press ended a latched key
};
