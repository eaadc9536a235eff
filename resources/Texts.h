/*
 * Holds the program's wording as compile-time constants, in English and Japanese. The literals are
 * inline, so several sources can include them and share one definition; the program names are only
 * declared here and defined in ProgramNames.cpp. A text with %1 or %2 is a pattern, whose marks
 * are to be replaced before it is shown.
 */
#pragma once

#include <array>

// Every text the program shows, in one place.
namespace texts {

inline constexpr const char* kAppName = "quinel";
inline constexpr const char* kVersion = "1.0.0.1";
// Spells its own version number and is not built from kVersion, so a new version means changing
// both.
inline constexpr const char* kTitle = "QUINEL ver1.0";
// Non-ASCII text in a plain char string: its bytes follow the encoding the compiler is set to, and
// whoever decodes it must assume the same one.
inline constexpr const char* kFileDescription = "ソフトキーボード";
// The registry key of the original becomes the organisation name; nothing is stored under it.
inline constexpr const char* kOrganisation = "アプリケーション ウィザードで生成されたローカル アプリケーション";
inline constexpr const char* kAboutItem = "バージョン情報(&A)...";
inline constexpr const char* kComputerKeyboardItem = "Play from the computer keyboard";
inline constexpr const char* kPerformanceItem = "Show the performance controls";
inline constexpr const char* kKeysMenu = "Keys";
inline constexpr const char* kKeyLayoutMenu = "Computer keyboard layout";
inline constexpr const char* kLettersLayout = "Letters, as drawn";
inline constexpr const char* kPianoLayout = "Piano rows";
inline constexpr const char* kNoteNamesMenu = "Note names";
inline constexpr const char* kSoundingLineItem = "Name the notes that sound";
inline constexpr const char* kMarkPlayedItem = "Mark the keys you play";
inline constexpr const char* kLatchItem = "Latch";
inline constexpr const char* kPartsItem = "Split and layer…";
inline constexpr const char* kSetSplitItem = "Set split here";
inline constexpr const char* kPartsTitle = "Split and layer";
// The index picks the text, 0 for one part, 1 for split, 2 for layer, so a new order changes what
// a stored number shows.
inline constexpr const char* kPartsModes[3] = {"One part", "Split", "Layer"};
inline constexpr const char* kSplitPointLabel = "Split at (the keys from it up play the Track's part)";
inline constexpr const char* kSplitPointHint = "C4, F#3 or 60: click a key to set it";
// With H9 put in, it reads "H9" is not a note, and so on. The range is that of MIDI note numbers.
inline constexpr const char* kNotANote = "\"%1\" is not a note: give 0 to 127, or a name such as C4 or F#3";
inline constexpr const char* kSecondChannelLabel = "Second part's channel";
inline constexpr const char* kSecondProgramLabel = "Program";
inline constexpr const char* kSecondBankLabel = "Bank (MSB, LSB)";
inline constexpr const char* kSecondOctaveLabel = "Octave shift";
inline constexpr const char* kOpenSoundfontItem = "Open a SoundFont…";
inline constexpr const char* kOpenSoundfontTitle = "Open a SoundFont";
inline constexpr const char* kSoundfontFilter = "SoundFonts (*.sf2 *.sf3)";
// The full stop after %1 is already here: a reason that brings its own would show two.
inline constexpr const char* kSoundfontNotLoaded = "The SoundFont could not be loaded: %1. The one that played before plays on.";
// A SoundFont chosen as the Device list settled on another port.
inline constexpr const char* kSoundfontNoSynth = "The SoundFont %1 was not loaded: the Device is not the built-in synthesizer.";
inline constexpr const char* kAboutSoundfont = "SoundFont: %1";
inline constexpr const char* kNotInSoundfont = "%1, not in this SoundFont";
inline constexpr const char* kMidiInputMenu = "MIDI input";
inline constexpr const char* kInputOnTrackItem = "Input on the Track's channel";
inline constexpr const char* kThruItem = "Thru";
inline constexpr const char* kMarksTrackOnlyItem = "Mark only the Track's channel";
inline constexpr const char* kInputThroughPartsItem = "Input through the split";
inline constexpr const char* kNoSources = "No source to connect";
inline constexpr const char* kLoopNotice = "MIDI loop: Thru is off";
inline constexpr const char* kSaveTakeItem = "Save what I played…";
inline constexpr const char* kSaveTakeTitle = "Save what I played";
inline constexpr const char* kMidiFileFilter = "MIDI files (*.mid)";
inline constexpr const char* kNothingToSave = "Nothing played to save";
inline constexpr const char* kKeptTakesMenu = "Takes kept at exit";
inline constexpr const char* kSavedTo = "Saved to %1";
// Becomes a file name, so what replaces %1 must hold no character a file system refuses, such as a
// slash.
inline constexpr const char* kTakeFileName = "QUINEL %1.mid";
// The numbers tie each mark to its value, the thing not saved first and the reason second;
// rewording may move them but must keep the numbers.
inline constexpr const char* kTakeNotSaved = "%1 could not be saved: %2. What you played is kept; try another place.";
inline constexpr const char* kAboutTitle = "バージョン情報";
inline constexpr const char* kAboutNotice = "(C) 2026 the QUINEL developers";
inline constexpr const char* kNotAnInteger = "Please enter an integer.";
inline constexpr const char* kOutOfRange = "Please enter an integer between %1 and %2.";

// General MIDI program names, then the drum set: list item = program number.
inline constexpr int kProgramCount = 129;
// Indexes run from 0 to 128: "Violin" is 40, and the last, "Drum Set", is 128, one past the
// highest MIDI program number, so it cannot be sent as a program change. A name too many does not
// compile, but one too few leaves a null pointer at the end.
extern const std::array<const char*, kProgramCount> kProgramNames;

}  // namespace texts
