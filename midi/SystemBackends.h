#pragma once

#include <memory>
#include <vector>

#include "MidiOutput.h"

// The backends of a real run, in table order: the built-in synthesizer
// (always record 0), ALSA sequencer ports, JACK MIDI ports.
std::vector<std::unique_ptr<PortBackend>> SystemBackends(const ReportFn& report);
