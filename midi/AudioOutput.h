#pragma once

#include <fluidsynth/types.h>

#include <cstdint>
#include <memory>

#include "PeriodCount.h"
#include "Report.h"

struct AudioPath;
struct AudioPathContext;

// One open way to the sound card. It renders the synth on an audio thread
// of its own from creation until destruction, which stops that thread
// first. The audio thread only renders: it never calls the synth's API,
// whose calls may free or load samples (milliseconds).
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // What the path granted, as its audio thread saw it.
    const PeriodCount& Periods() const { return count_; }
    // The periods the driver was asked to queue; only FluidSynth's ALSA
    // driver keeps to it, the servers buffer as they choose.
    int QueuedPeriods() const { return queued_; }

protected:
    PeriodCount count_;
    int queued_ = 1;
};

// FluidSynth's own driver of that path's name; null when it does not open.
// Called on the synth's loader thread.
std::unique_ptr<AudioOutput> OpenFluidDriver(const AudioPath& path, const AudioPathContext& context);

// Cycles a stream missed, from how far the graph's clock moved between two
// of its process calls (ticks at graphRate) and the frames of the earlier
// call (at streamRate): 0 for the next cycle, whatever its size.
uint64_t MissedCycles(uint64_t ticksMoved, uint32_t lastFrames, uint32_t graphRate, uint32_t streamRate);

// A playback stream of our own on the PipeWire daemon. Null when there is no
// daemon. It keeps playing across a daemon restart, and reports the daemon
// going and coming back, one line each, from its own thread.
std::unique_ptr<AudioOutput> OpenPipeWire(const AudioPath& path, const AudioPathContext& context);
