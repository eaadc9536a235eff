#include "SynthBackend.h"

#include "AudioPathNames.h"
#include "SynthModule.h"

SynthBackend::SynthBackend(SynthOptions options, ReportFn report, PortMaker make)
    : options_(std::move(options)), report_(std::move(report)), make_(std::move(make)) {
    SetAudioEnvironment(options_.sampleRate, options_.periodSize);
}

void SynthBackend::Enumerate(std::vector<PortEntry>& out) { out.push_back({kPortName, true}); }

std::unique_ptr<MidiPort> SynthBackend::Open(const std::string& name, std::string& error) {
    if (name != kPortName) {
        error = "no such synthesizer";
        return nullptr;
    }
    // The options share the record: a soundfont loaded while running plays
    // on each later opening.
    if (make_) return make_(options_, report_);
    return synth_module::MakePort(options_, report_, error);
}
