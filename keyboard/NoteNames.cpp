/*
 * Turns note numbers into names, recognises chords, and reads a typed note back into a number.
 * Naming works on the pitch class, 0 for C up to 11 for B, which indexes a name table or becomes
 * one bit of a set. NoteName and ChordName both spell through PitchName, so the chosen language
 * takes effect there. ParseNote stands apart: it takes no NoteNaming and reads letters A to G
 * only. No state is kept between calls.
 */
#include "NoteNames.h"

#include <algorithm>
#include <array>

namespace {

const char* const kEnglish[12] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
// German names the B below C "H", and the B flat "B".
const char* const kGerman[12] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "B", "H"};
const char* const kFixedDo[12] = {"Do", "Do♯", "Re", "Re♯", "Mi", "Fa", "Fa♯", "Sol", "Sol♯", "La", "La♯", "Si"};

// Set bits 1, 3, 6, 8 and 10 mark the black keys; pitchClass must be 0..11.
bool IsWhite(int32_t pitchClass) { return !((0b010101001010 >> pitchClass) & 1); }

struct Chord {
    std::array<int8_t, 4> intervals;  // above the root; -1 for none
    // Brings its own leading space where one is wanted: "C" + " major", but "G" + "7".
    const char* suffix;
};
// Commonest first: of the shapes a set fits from one root, the first.
const Chord kChords[] = {
    {{0, 4, 7, -1}, " major"},        {{0, 3, 7, -1}, " minor"},        {{0, 4, 7, 10}, "7"},
    {{0, 4, 7, 11}, " major 7"},      {{0, 3, 7, 10}, " minor 7"},      {{0, 3, 6, -1}, " diminished"},
    {{0, 4, 8, -1}, " augmented"},    {{0, 5, 7, -1}, " sus4"},         {{0, 2, 7, -1}, " sus2"},
    {{0, 3, 6, 9}, " diminished 7"},  {{0, 3, 6, 10}, " half-diminished 7"},
};

}  // namespace

std::string PitchName(int32_t note, const NoteNaming& naming) {
    // % keeps the sign, so -1 gives -1, then 11: the table index is never negative.
    const int32_t pc = ((note % 12) + 12) % 12;
    switch (naming.language) {
    case NoteNaming::Language::German: return kGerman[pc];
    case NoteNaming::Language::FixedDo: return kFixedDo[pc];
    case NoteNaming::Language::English: break;
    }
    return kEnglish[pc];
}

// The division rounds down below zero too, so note -1 falls in the octave under note 0. With
// middleC 4, note 59 gives 4 - 5 + 4 = 3.
std::string NoteName(int32_t note, const NoteNaming& naming) {
    // Note 60 is C in octave middleC.
    const int32_t octave = (note >= 0 ? note / 12 : -((11 - note) / 12)) - 5 + naming.middleC;
    return PitchName(note, naming) + std::to_string(octave);
}

bool NamedOnKey(int32_t note, const NoteNaming& naming) {
    const int32_t pc = ((note % 12) + 12) % 12;
    switch (naming.keys) {
    case NoteNaming::Keys::Off: return false;
    case NoteNaming::Keys::C: return pc == 0;
    case NoteNaming::Keys::White: return IsWhite(pc);
    case NoteNaming::Keys::All: return true;
    }
    return false;
}

std::string ChordName(const std::vector<int32_t>& notes, const NoteNaming& naming) {
    uint16_t classes = 0;
    for (int32_t n : notes) classes |= uint16_t(1u << (((n % 12) + 12) % 12));
    // Also turns away an empty list, which min_element below could not be dereferenced for.
    if (__builtin_popcount(classes) < 3) return {};
    // Roots from the lowest note up: a chord that reads the same from more
    // than one root (a diminished 7, a sus2 that is a sus4) is named from
    // its bass where it can be.
    const int32_t bass = ((*std::min_element(notes.begin(), notes.end()) % 12) + 12) % 12;
    // Roots are the outer loop, so nearness to the bass outranks table order: C F G is "C sus4"
    // over C, "F sus2" over F.
    for (int32_t step = 0; step < 12; ++step)
        for (const Chord& chord : kChords) {
            const int32_t root = (bass + step) % 12;
            uint16_t shape = 0;
            for (int8_t i : chord.intervals)
                if (i >= 0) shape |= uint16_t(1u << ((root + i) % 12));
            // The sets must be equal: one extra pitch class and the chord does not match.
            if (shape == classes) return PitchName(root, naming) + chord.suffix;
        }
    return {};
}

std::optional<int32_t> ParseNote(const std::string& text) {
    size_t i = 0;
    // Reads at most three digits from i, so nothing overflows; a fourth stays unread and fails the
    // callers' end-of-text check.
    auto number = [&](int32_t& out) {
        const bool minus = i < text.size() && text[i] == '-';
        if (minus) ++i;
        const size_t start = i;
        int32_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) n = n * 10 + (text[i++] - '0');
        if (i == start) return false;
        out = minus ? -n : n;
        return true;
    };
    int32_t note = 0;
    if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        if (!number(note) || i != text.size()) return std::nullopt;
    } else {
        static constexpr int32_t kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
        // Clearing bit 0x20 makes a lowercase letter uppercase; empty text gives 0, rejected
        // below.
        const char letter = text.empty() ? 0 : char(text[0] & ~0x20);
        if (letter < 'A' || letter > 'G') return std::nullopt;
        note = kPitch[letter - 'A'];
        i = 1;
        const std::string sharp = "\u266F", flat = "\u266D";
        if (text.compare(i, 1, "#") == 0) note += 1, i += 1;
        else if (text.compare(i, sharp.size(), sharp) == 0) note += 1, i += sharp.size();
        else if (text.compare(i, 1, "b") == 0) note -= 1, i += 1;
        else if (text.compare(i, flat.size(), flat) == 0) note -= 1, i += flat.size();
        int32_t octave = 0;
        if (!number(octave) || i != text.size()) return std::nullopt;
        // Bb2 is 11 - 1 + 12 * 3 = 46.
        note += 12 * (octave + 1);
    }
    if (note < 0 || note > 127) return std::nullopt;
    return note;
}
