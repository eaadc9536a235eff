#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KeyMap.h"
#include "NoteLogic.h"
#include "SoundfontRecord.h"

// Reads the command line before Qt starts: --help and --version print and
// give status 0, an unknown option or argument prints one line and gives 2.
// Qt's own options (-platform, -display, -style, ...) are let through for
// QApplication. Nothing to report means: run.
// choices: what the command line asks of the run.
struct CommandLineChoices {
    bool computerKeyboard = false;  // --computer-keyboard
    SoundfontChoice soundfont;      // --soundfont FILE, or FILE alone, for the built-in synthesizer
    std::optional<int> velocity;    // --velocity N, 1..127
    bool velocityByHeight = false;  // --velocity-by-height
    std::optional<int> keys;        // --keys N, one of KeyRange's choices
    bool noteNames = false;         // --note-names
    std::optional<KeyLayout> keyLayout;  // --key-layout piano|letters
    bool performance = false;       // --performance: the performance controls shown
    std::vector<std::string> midiIn;  // --midi-in NAME, each: sources to connect at start
    std::string device;               // --device NAME: the output opened at start; empty for record 0
    bool fresh = false;               // --fresh: the defaults, and nothing kept from this run
    std::optional<SecondPart::Mode> partsMode;  // --split NOTE or --layer
    std::optional<int> splitNote;               // --split's note
    std::optional<int> secondChannel;           // --second-channel N, 0..15 (given 1..16)
    std::optional<int> secondProgram;           // --second-program P, 0..127
    bool latch = false;                         // --latch
};
std::optional<int> HandleCommandLine(int argc, char** argv, CommandLineChoices& choices);
