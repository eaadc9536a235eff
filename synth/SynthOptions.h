#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioPathNames.h"
#include "SoundfontRecord.h"
#include "SoundfontTrial.h"

// What the built-in synthesizer is made with.
struct SynthOptions {
    // The user's soundfont, tried first: one that fails is worth a word, and
    // one that plays names its programs. Never null.
    std::shared_ptr<SoundfontRecord> users = std::make_shared<SoundfontRecord>();
    // Soundfonts the program finds by itself, tried in order after the
    // user's; the first that loads is used.
    std::vector<std::string> soundfonts;
    // Audio paths to try, in order (see AudioPaths()).
    std::vector<std::string> drivers = AudioPathNames();
    // A path the user named that we do not know, to say so once.
    std::string unknownDriver;
    int sampleRate = 48000;
    // The period we ask for: 128 frames at 48 kHz is 2.7 ms. FluidSynth's
    // own drivers double-buffer it; the PipeWire stream asks for it as its
    // quantum.
    int periodSize = 128;
    int periods = 2;
    // While nothing sounds (no voice, the effects' tails gone), the audio
    // thread renders nothing; false renders every period (for comparison).
    bool sleepWhenSilent = true;
    // The program that tries the user's soundfont before it loads here (see
    // SoundfontTrial.h); empty: loaded here untried. Its limits: by the
    // file's size unless given.
    std::string trialProgram;
    std::optional<TrialLimits> trialLimits;

    // chosen (the command line's) first, then QUINEL_SOUNDFONT, then
    // Debian's General MIDI soundfonts; QUINEL_AUDIO, when set, is the audio
    // path tried first. chosen.path empty: none.
    static SynthOptions Defaults(const SoundfontChoice& chosen = {});
};
