/*
 * Keeps the one constant table of ways to the sound card and answers questions about it. An entry
 * ties a name to its opener, its log phrases and, where needed, its settings and rate query.
 * Lookups by name or by log line return pointers into that table, so two results can be compared
 * by address. Once an output runs, its counts and the entry's latency form make the start-up text.
 */
#include "AudioPaths.h"

#include <fluidsynth.h>

#include <jack/jack.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "BoundedCall.h"
#include "ClientName.h"
#include "JackLibrary.h"

namespace {

// A client of our own asks the running server (a second at most); 0 when it
// does not say.
int JackServerRate() {
    // The closure shares ownership of the result, so a store that comes after the wait has ended
    // still lands in live memory; the caller then gets 0.
    auto rate = std::make_shared<std::atomic<int>>(0);
    RunBounded(
        [rate] {
            std::string error;
            const std::string name = std::string(kClientName) + "-rate";
            if (jack_client_t* c = jack_library::OpenClient(name.c_str(), std::chrono::milliseconds(0), error)) {
                rate->store(int(jack_get_sample_rate(c)));
                jack_library::CloseClient(c);
            }
        },
        std::chrono::milliseconds(1000));
    return rate->load();
}

void JackSettings(fluid_settings_t* settings) {
    const std::string id = std::string(kClientName) + "-synth";
    // FluidDriverOutput finds this client's MIDI port by a pattern with the same "-synth" ending,
    // so the two must change together.
    fluid_settings_setstr(settings, "audio.jack.id", id.c_str());
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
}

void PulseSettings(fluid_settings_t* settings) {
    fluid_settings_setstr(settings, "audio.pulseaudio.media-role", "music");
}

// FluidSynth's pulse driver hands the server one period at a time; how much
// the server keeps buffered is its own choice.
// The PipeWire stream is ours: it plays on across a daemon restart and says
// so itself.
constexpr AudioPath kPaths[] = {
    {kAudioPathNames[0], &JackSettings, &OpenFluidDriver, &JackServerRate,
     {"Lost the connection to the JACK server", "", ""}, "the JACK server has gone; ", "JACK", LatencyForm::Period, true},
    {kAudioPathNames[1], nullptr, &OpenPipeWire, nullptr, {"", "", ""}, "", "PipeWire", LatencyForm::Quantum},
    {kAudioPathNames[2], &PulseSettings, &OpenFluidDriver, nullptr,
     {"Error writing to PulseAudio connection", "", ""}, "the PulseAudio server has gone; ",
     "PulseAudio (FluidSynth's driver)", LatencyForm::ServerBuffer},
    {kAudioPathNames[3], nullptr, &OpenFluidDriver, nullptr,
     {"The audio device error", "Failed to prepare the audio device", "Failed to resume the audio device"},
     "the ALSA device has failed; ", "ALSA", LatencyForm::Buffer},
};
// A name without an entry, or the reverse, stops the build here.
static_assert(std::size(kPaths) == kAudioPathNames.size());

}  // namespace

std::span<const AudioPath> AudioPaths() { return kPaths; }

const AudioPath* FindAudioPath(const std::string& name) {
    for (const AudioPath& p : kPaths)
        if (name == p.name) return &p;
    return nullptr;
}

const AudioPath* DeadPathOf(const char* logLine) {
    if (!logLine) return nullptr;
    // Empty places are skipped because strstr finds an empty string in any line, so each message
    // would count as a death.
    for (const AudioPath& p : kPaths)
        for (const char* start : p.deathLog)
            if (*start && std::strstr(logLine, start)) return &p;
    return nullptr;
}

std::string DescribeAudioPath(const AudioPath& path, const AudioOutput& out) {
    const int frames = out.Periods().frames.load(), rate = out.Periods().rate.load();
    const int queued = out.QueuedPeriods();
    // A rate still at 0 gives 0.0 ms. Two periods of 256 frames at 48000 Hz give 1000 * 2 * 256 /
    // 48000, printed as 10.7 ms.
    const auto ms = [&](int periods) { return rate ? 1000.0 * periods * frames / rate : 0.0; };
    char latency[160];
    switch (path.latency) {
    case LatencyForm::Period:
        std::snprintf(latency, sizeof latency, "%d-frame periods at %d Hz (%.1f ms)", frames, rate, ms(1));
        break;
    case LatencyForm::Buffer:
        std::snprintf(latency, sizeof latency, "%d x %d frames at %d Hz (%.1f ms)", queued, frames, rate, ms(queued));
        break;
    case LatencyForm::Quantum:
        std::snprintf(latency, sizeof latency, "%d frames at %d Hz (%.1f ms)", frames, rate, ms(1));
        break;
    // No milliseconds here: a figure from the period alone would leave out the server's buffer.
    case LatencyForm::ServerBuffer:
        std::snprintf(latency, sizeof latency, "%d-frame periods at %d Hz; the server adds a buffer of its own", frames,
                      rate);
        break;
    }
    return std::string(path.label) + ", " + latency;
}
