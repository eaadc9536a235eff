#pragma once

#include <fluidsynth/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Report.h"

// What an audio output plays: the synth, and what must run on the audio
// thread at the start of every period, before the synth renders it.
struct AudioSource {
    fluid_synth_t* synth = nullptr;
    std::function<void()> periodStart;
};

// Periods rendered so far and the size of the last one, as the audio thread
// saw them: what the server really granted, not what we asked for.
struct PeriodCount {
    std::atomic<uint64_t> periods{0};
    std::atomic<int> frames{0};
    std::atomic<int> rate{0};
    void Count(int n) {
        frames.store(n, std::memory_order_relaxed);
        periods.fetch_add(1, std::memory_order_release);
    }
};

// One open way to the sound card. It renders on an audio thread of its own
// from creation until destruction, which stops that thread first.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The path and the latency granted, for the start-up line; called once
    // periods have run.
    virtual std::string Describe() const = 0;
    const PeriodCount& Periods() const { return count_; }

protected:
    PeriodCount count_;
};

// The audio paths, in the order tried when the user names none.
inline constexpr const char* kAudioPaths[] = {"jack", "pipewire", "pulseaudio", "alsa"};

// FluidSynth's own driver "jack", "pulseaudio" or "alsa"; null when it does
// not open. Called on the synth's loader thread.
std::unique_ptr<AudioOutput> OpenFluidDriver(const std::string& name, fluid_settings_t* settings,
                                             const AudioSource& source);

// A playback stream of our own on the PipeWire daemon. Null when there is no
// daemon. It keeps playing across a daemon restart, and reports the daemon
// going and coming back, one line each, from its own thread.
std::unique_ptr<AudioOutput> OpenPipeWire(const AudioSource& source, int sampleRate, int quantum,
                                          ReportFn report);
