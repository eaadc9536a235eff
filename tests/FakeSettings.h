#pragma once

#include "NoteLogic.h"

// The dialog's entries as a test sets them; counts the reads (each a save).
struct FakeSettings : SettingsSource {
    DialogEntries values;
    int saves = 0;
    DialogEntries ReadForPress() override {
        ++saves;
        return values;
    }
    int32_t TrackIndex() const override { return values.trackIndex; }
};
