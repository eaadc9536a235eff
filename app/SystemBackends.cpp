/*
 * Creates the concrete backends: the output ones go back to the caller as a list it owns, the
 * input ones are moved into the MidiInput they were built with.
 */
#include "SystemBackends.h"

#include "AlsaInput.h"
#include "AlsaPort.h"
#include "PipeWireInput.h"
#include "JackInput.h"
#include "JackPort.h"
#include "MidiInput.h"
#include "SynthBackend.h"

std::vector<std::unique_ptr<PortBackend>> SystemBackends(const ReportFn& report, const SoundfontChoice& soundfont) {
    std::vector<std::unique_ptr<PortBackend>> backends;
    // Pushed first, because anything ahead of it would take record 0.
    backends.push_back(std::make_unique<SynthBackend>(SynthOptions::Defaults(soundfont), report));
    backends.push_back(std::make_unique<AlsaBackend>());
    backends.push_back(std::make_unique<JackBackend>(report));
    return backends;
}

void AddSystemInputs(MidiInput& input, const ReportFn& report) {
    input.AddBackend(std::make_unique<JackInput>(input, report));
    input.AddBackend(std::make_unique<AlsaInput>(input, report));
    input.AddBackend(std::make_unique<PipeWireInput>(input, report));
}
