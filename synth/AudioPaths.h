#pragma once

#include <fluidsynth/types.h>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AudioOutput.h"
#include "AudioPathNames.h"
#include "IdleGate.h"
#include "Report.h"

// What opening a path is given.
struct AudioPathContext {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int sampleRate;
    int periodSize;  // what we ask for, as a period or as a quantum
    ReportFn report;
    IdleGate* gate;  // whether a period renders
    // On the audio thread at each period's start, before the gate is asked:
    // the player plays what waits, where it safely can; may be empty.
    std::function<void()> beforePeriod;
};

// How a path's start-up line gives the latency granted.
enum class LatencyForm {
    Period,        // "64-frame periods at 48000 Hz (1.3 ms)"
    Buffer,        // "2 x 128 frames at 48000 Hz (5.3 ms)": the periods queued
    Quantum,       // "128 frames at 48000 Hz (2.7 ms)"
    ServerBuffer,  // periods, with a buffer the server chooses itself
};

// One way to the sound card: all that is its own.
struct AudioPath {
    const char* name;  // as QUINEL_AUDIO names it: its place in kAudioPathNames
    // Its FluidSynth settings, before the synth is made; may be null.
    void (*settings)(fluid_settings_t* settings);
    std::unique_ptr<AudioOutput> (*open)(const AudioPath& path, const AudioPathContext& context);
    // The rate its server runs the synth at, when that may differ from
    // ours; may be null.
    int (*serverRate)();
    // FluidSynth's log lines (a part of each) that say its driver of this path
    // has died and its thread ended: a server gone, a device unplugged. The
    // driver tells nothing else. Empty strings are unused places.
    std::array<const char*, 3> deathLog;
    const char* deathWhy;  // how the line that follows starts, "...; ".
    const char* label;  // how the start-up line names it
    LatencyForm latency;
    // JACK: the synthesizer's client runs after QUINEL's in each cycle, so
    // what comes in on QUINEL's JACK input sounds in the cycle it came in.
    bool afterOurClient = false;
};

// The audio paths, listed in order of preference: the order tried when the
// user names none.
std::span<const AudioPath> AudioPaths();
const AudioPath* FindAudioPath(const std::string& name);
// The path whose driver a FluidSynth log line says has died; null for any
// other line.
const AudioPath* DeadPathOf(const char* logLine);
// The path and the latency its output was granted, for the start-up line;
// once periods have run.
std::string DescribeAudioPath(const AudioPath& path, const AudioOutput& out);
