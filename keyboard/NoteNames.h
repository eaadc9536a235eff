#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How notes are named: on the keys, in the line of what sounds, to a
// screen reader.
struct NoteNaming {
    enum class Keys { Off, C, White, All };  // which keys carry their name
    enum class Language { English, German, FixedDo };
    Keys keys = Keys::Off;
    int32_t middleC = 4;  // the octave number of note 60: C3, C4 or C5
    Language language = Language::English;
    bool operator==(const NoteNaming&) const = default;
};

// "C4", "F♯3", "H2", "Sol♯5": a note 0..127 by its name and octave.
std::string NoteName(int32_t note, const NoteNaming& naming);
// The name alone, without the octave.
std::string PitchName(int32_t note, const NoteNaming& naming);
// A note as a player writes it: a number 0..127, or a name and octave with
// middle C as C4 (C4 = 60, F#3 = 54, Bb2 = 46, C-1 = 0; # or ♯, b or ♭);
// nothing when it is neither, or beyond 0..127.
std::optional<int32_t> ParseNote(const std::string& text);
// Whether the key of note carries its name.
bool NamedOnKey(int32_t note, const NoteNaming& naming);

// The common chord that notes (any order, doublings and octaves alike)
// form, named by its root: "C major", "A minor", "G7", "B diminished",
// "F augmented", "D minor 7", "C major 7", "E sus4", "A sus2"; empty when
// they form none or fewer than three pitch classes sound.
std::string ChordName(const std::vector<int32_t>& notes, const NoteNaming& naming);
