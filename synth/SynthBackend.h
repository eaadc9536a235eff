#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MidiPort.h"
#include "Report.h"
#include "SynthOptions.h"

// The built-in synthesizer in the output list: always there, one port.
class SynthBackend final : public PortBackend {
public:
    static constexpr const char* kPortName = "Built-in Synthesizer (FluidSynth)";
    // Makes the port an opening gets: a SynthPort, or one of the tests' own.
    using PortMaker = std::function<std::unique_ptr<MidiPort>(const SynthOptions& options, ReportFn report)>;
    // Sets the environment the synth's audio clients read: make it before
    // other threads start. make: null for the synthesizer's own library
    // (SynthModule.h).
    SynthBackend(SynthOptions options, ReportFn report, PortMaker make = nullptr);
    void Enumerate(std::vector<PortEntry>& out) override;
    // Fails only when the synthesizer's library cannot load.
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;

private:
    SynthOptions options_;
    ReportFn report_;
    PortMaker make_;
};
