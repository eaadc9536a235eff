#pragma once

#include <memory>
#include <string>

#include "MidiPort.h"
#include "Report.h"
#include "SynthOptions.h"

// The built-in synthesizer is a library of its own (quinel-synth.so, beside
// the program or in libexec/quinel): FluidSynth and the libraries it brings
// (sixty-odd, a few milliseconds and megabytes) load when the synthesizer
// first opens, which at start is once the window is up, and not at all
// when the player plays on another device. (Loaded on a thread beside the
// window's making, it slowed the window: the two take the same locks.)
namespace synth_module {

// The file's name, and the one function it exports: makes a SynthPort.
inline constexpr const char* kFileName = "quinel-synth.so";
inline constexpr const char* kMakePort = "quinel_synth_make_port_v1";
using MakePortFn = MidiPort* (*)(const SynthOptions& options, const ReportFn& report);

// Loads the library the first time (a few milliseconds), and makes the port;
// null, with why in error, when the library cannot load.
std::unique_ptr<MidiPort> MakePort(const SynthOptions& options, const ReportFn& report, std::string& error);

}  // namespace synth_module
