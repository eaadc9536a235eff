#pragma once

#include <memory>
#include <string>

#include "MidiPort.h"
#include "Report.h"
#include "SynthOptions.h"

// The built-in synthesizer is a library of its own (quinel-synth.so, beside
// the program or in libexec/quinel): FluidSynth and the libraries it brings
// (sixty-odd, a few milliseconds and megabytes) load when the synthesizer is
// wanted, on a thread of their own while the window comes up, and not at all
// when the player plays on another device.
namespace synth_module {

// The file's name, and the one function it exports: makes a SynthPort.
inline constexpr const char* kFileName = "quinel-synth.so";
inline constexpr const char* kMakePort = "quinel_synth_make_port_v1";
using MakePortFn = MidiPort* (*)(const SynthOptions& options, const ReportFn& report);

// Any thread, once the environment is set: begins loading the library on a
// thread of its own; later calls do nothing.
void BeginLoad();
// Waits for the library (loading it now when BeginLoad was not called) and
// makes the port; null, with why in error, when the library cannot load.
std::unique_ptr<MidiPort> MakePort(const SynthOptions& options, const ReportFn& report, std::string& error);

}  // namespace synth_module
