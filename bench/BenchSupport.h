#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JackFixture.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "SynthBackend.h"
#include "SynthPort.h"

// An output over one backend, started, with no pauses and no reports; the
// built-in synth's soundfont is in before it returns, so timing starts clean.
inline std::unique_ptr<MidiOutput> StartedOutput(std::unique_ptr<PortBackend> backend) {
    auto out = OutputOver(Backends(std::move(backend)));
    out->StartOutput();
    if (auto* synth = dynamic_cast<SynthPort*>(out->OpenedPort())) synth->Engine().HasSoundfont();
    return out;
}

// The built-in synth as a user runs it: with an audio driver, here the JACK
// server the benchmark started, so sends go to the audio thread.
inline std::unique_ptr<MidiOutput> SynthWithJackAudio() {
    SynthOptions o = JackAudioOptions();
    return StartedOutput(InProcessSynthBackend(o, NoReport()));
}
