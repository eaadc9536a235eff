#pragma once

// Outputs and synths as tests and benchmarks set them up.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InitSequence.h"
#include "MidiOutput.h"
#include "OfflineSynthPort.h"
#include "RecordingPort.h"
#include "SynthPort.h"

inline ReportFn NoReport() {
    return [](const std::string&) {};
}

// The built-in synth's options for an offline port (OfflineSynthPort): the
// test renders it.
inline SynthOptions OfflineOptions() { return SynthOptions::Defaults(); }

// The first users of fonts are the user's choices (as from the command
// line), the rest the ones the program finds by itself.
inline SynthOptions WithSoundfonts(SynthOptions o, std::vector<std::string> fonts, size_t users) {
    std::vector<SoundfontChoice> chosen;
    for (size_t i = 0; i < users && i < fonts.size(); ++i) chosen.push_back({fonts[i], SoundfontFrom::CommandLine});
    o.users = std::make_shared<SoundfontRecord>(std::move(chosen));
    o.soundfonts.assign(fonts.begin() + std::ptrdiff_t(std::min(users, fonts.size())), fonts.end());
    return o;
}

// The built-in synth as a user runs it, through the JACK server the test
// started (a dummy one stands in for the sound card).
inline SynthOptions JackAudioOptions() {
    SynthOptions o = SynthOptions::Defaults();
    o.drivers = {"jack"};
    return o;
}

// Backends in table order.
template <class... B>
std::vector<std::unique_ptr<PortBackend>> Backends(std::unique_ptr<B>... backends) {
    std::vector<std::unique_ptr<PortBackend>> all;
    (all.push_back(std::move(backends)), ...);
    return all;
}

// An output over these backends, not started yet; with no pauses unless
// the test makes them.
inline std::unique_ptr<MidiOutput> OutputOver(std::vector<std::unique_ptr<PortBackend>> backends,
                                              ReportFn report = NoReport(), PauseFn pause = MidiOutput::NoPause()) {
    return std::make_unique<MidiOutput>(std::move(backends), std::move(pause), std::move(report));
}

// An output over recording ports of these names (a null one fails to list),
// everything they take kept in log.
inline std::unique_ptr<MidiOutput> RecordingOutput(std::shared_ptr<RecordingLog> log,
                                                   std::vector<std::optional<std::string>> ports = {"rec"}) {
    return OutputOver(Backends(std::make_unique<RecordingBackend>(std::move(ports), std::move(log))));
}

// The reset an opened port gets, without its pauses.
inline void ResetNow(MidiPort& port) {
    SendInitSequence([&](uint32_t n, const uint8_t* b) { return port.Send(n, b); }, [](std::chrono::milliseconds) {});
}
