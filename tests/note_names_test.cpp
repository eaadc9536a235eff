/*
 * Checks the note helpers by table: each test walks rows of input and expected result through one
 * pure call, with no fixture or state shared between tests. Numbers become names, names become
 * numbers, and sets of notes become chord names. Octave numbering and language travel in the
 * naming value passed with each call, while parsing takes text alone.
 */
#include <gtest/gtest.h>

#include "NoteNames.h"

namespace {

using L = NoteNaming::Language;

TEST(NoteNames, EachNoteByItsNameAndOctaveInEachLanguage) {
    struct Case {
        int note;
        // Its second value is the octave given to note 60, and other notes count from there: with
        // 3, note 66 is six semitones above C3, so Fa♯3.
        NoteNaming naming;
        const char* name;
    };
    const Case cases[] = {
        {60, {}, "C4"},
        {60, {NoteNaming::Keys::C, 3, L::English}, "C3"},
        {60, {NoteNaming::Keys::C, 5, L::English}, "C5"},
        {21, {}, "A0"},
        {108, {}, "C8"},
        {0, {}, "C-1"},
        {127, {}, "G9"},
        {59, {}, "B3"},  // the octave turns at C
        {61, {}, "C♯4"},
        {59, {NoteNaming::Keys::C, 4, L::German}, "H3"},
        {70, {NoteNaming::Keys::C, 4, L::German}, "B4"},
        {67, {NoteNaming::Keys::C, 4, L::FixedDo}, "Sol4"},
        {66, {NoteNaming::Keys::C, 3, L::FixedDo}, "Fa♯3"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteName(c.note, c.naming), c.name) << c.note;
}

TEST(NoteNames, WhichKeysCarryTheirName) {
    // Each row below lines up with these by index, so a note added here needs a flag in every row
    // and a higher loop bound.
    const int notes[] = {60, 61, 62, 71};
    const std::pair<NoteNaming::Keys, std::vector<bool>> cases[] = {
        {NoteNaming::Keys::Off, {false, false, false, false}},
        {NoteNaming::Keys::C, {true, false, false, false}},
        {NoteNaming::Keys::White, {true, false, true, true}},
        {NoteNaming::Keys::All, {true, true, true, true}},
    };
    for (const auto& [keys, named] : cases)
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(NamedOnKey(notes[i], {keys, 4, L::English}), named[i]) << notes[i];
}

// A common chord in any voicing is named by its root; a symmetric one by
// its bass; two pitch classes or an odd cluster are no chord.
TEST(NoteNames, CommonChordsAreNamedWhateverTheirVoicing) {
    // The same pitch classes can make two chords, and the lowest note decides: 64, 69, 71 and 57,
    // 59, 64 are both E, A and B, yet give E sus4 and A sus2.
    const std::pair<std::vector<int32_t>, const char*> cases[] = {
        {{60, 64, 67}, "C major"},
        {{64, 67, 72}, "C major"},               // first inversion
        {{48, 67, 76, 84, 60}, "C major"},       // spread, doubled
        {{57, 60, 64}, "A minor"},
        {{55, 59, 62, 65}, "G7"},
        {{59, 62, 65}, "B diminished"},
        {{53, 57, 61}, "F augmented"},
        {{62, 65, 69, 72}, "D minor 7"},
        {{60, 64, 67, 71}, "C major 7"},
        {{64, 69, 71}, "E sus4"},
        {{57, 59, 64}, "A sus2"},
        {{62, 65, 68, 71}, "D diminished 7"},
        {{59, 62, 65, 69}, "B half-diminished 7"},
        {{60, 64}, ""},
        {{60, 72, 84}, ""},
        {{60, 61, 62}, ""},
        {{}, ""},
    };
    for (const auto& [notes, name] : cases) EXPECT_EQ(ChordName(notes, {}), name) << name;
    EXPECT_EQ(ChordName({59, 62, 66}, {NoteNaming::Keys::C, 4, L::German}), "H minor");
}

// Notes as a player writes them on a command line or in a field.
TEST(NoteNames, ANoteIsReadByNumberOrByName) {
    // Accidentals are applied before the range check: G9 is 127, so G#9 would be 128, and Cb-1
    // would be -1. Both are refused, not clamped.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"60", 60}, {"0", 0}, {"127", 127}, {"C4", 60}, {"c4", 60}, {"F#3", 54}, {"Bb2", 46},
        {"F\u266F3", 54}, {"B\u266D2", 46}, {"C-1", 0}, {"G9", 127}, {"A0", 21},
        {"128", std::nullopt}, {"-1", std::nullopt}, {"G#9", std::nullopt}, {"Cb-1", std::nullopt},
        {"H2", std::nullopt}, {"C", std::nullopt}, {"C4x", std::nullopt}, {"", std::nullopt}, {"4C", std::nullopt},
        {"C10", std::nullopt}, {"60.5", std::nullopt},
    };
    // Comparing optionals keeps note 0, a valid result for "C-1", distinct from a refusal.
    for (const auto& [text, note] : cases) EXPECT_EQ(ParseNote(text), note) << text;
}

}  // namespace
