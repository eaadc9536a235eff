#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MidiOutput.h"
#include "SoundfontRecord.h"

// The backends of a real run, in table order: the built-in synthesizer
// (always record 0), ALSA sequencer ports, JACK MIDI ports.
// soundfont: the user's own choice for the built-in synthesizer (the
// command line's), tried first; an empty path for none.
std::vector<std::unique_ptr<PortBackend>> SystemBackends(const ReportFn& report, const SoundfontChoice& soundfont = {});

class MidiInput;
// The inputs of a real run: JACK's, the ALSA sequencer's, PipeWire's, each
// there while its system runs.
void AddSystemInputs(MidiInput& input, const ReportFn& report);
