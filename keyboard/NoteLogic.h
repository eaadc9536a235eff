#pragma once

#include <cstdint>

#include "HitTest.h"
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
};

// What the dialog offers a press.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // Runs the dialog's save exchange and reads its entries; a rejected
    // entry keeps its last accepted value. Called by PointerDown on the GUI
    // thread, after it has ended any open gesture.
    // Re-entry: a rejected entry shows a modal message box, a nested event
    // loop, during which the keyboard window may call EndSoundingNote (it
    // finds nothing to end) and other handlers of the dialog may run.
    virtual DialogEntries ReadForPress() = 0;
};

// Turns pointer events on the keyboard picture into MIDI messages, one note
// at a time, each message sent the moment it is built.
class NoteLogic {
public:
    // send: where every message goes; source: where a press reads its settings.
    NoteLogic(SendFn send, SettingsSource& source) : send_(std::move(send)), source_(source) {}

    void PointerDown(int32_t x, int32_t y);
    void PointerMove(int32_t x, int32_t y);
    void PointerUp();
    // Ends the note (and lifts Hold) when a gesture is under way, as the
    // release would; otherwise nothing. For a lost pointer, a device switch,
    // the output stopping.
    void EndSoundingNote();

    const PerformanceSettings& Settings() const { return settings_; }
    bool Pressed() const { return pressed_; }
    int32_t CurrentNote() const { return currentNote_; }

private:
    // Copies the entries into settings_; false when the press no longer holds.
    bool SnapshotSettings();
    int32_t NoteOf(const KeyHit& hit) const;
    void Send(uint8_t status, uint8_t data1, uint8_t data2);
    void Send(uint8_t status, uint8_t data1);

    SendFn send_;
    SettingsSource& source_;
    PerformanceSettings settings_;
    bool pressed_ = false;
    int32_t currentNote_ = 0;
    // A press has played and its release has not come yet: Hold may be down
    // even after the pointer has left the keys.
    bool gestureOpen_ = false;
};
