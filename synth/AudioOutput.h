#pragma once

#include <fluidsynth/types.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "IdleGate.h"
#include "PeriodCount.h"
#include "Report.h"

struct AudioPath;
struct AudioPathContext;

// One open way to the sound card. It renders the synth on an audio thread
// of its own from creation until destruction, which stops that thread
// first. The audio thread renders; at each period's start it hands over to
// beforePeriod, where the player may play what waits (it decides what is
// safe there: a call that may free or load samples is not).
class AudioOutput {
public:
    explicit AudioOutput(std::function<void()> beforePeriod = {}) : beforePeriod_(std::move(beforePeriod)) {}
    virtual ~AudioOutput() = default;
    // What the path granted, as its audio thread saw it.
    const PeriodCount& Periods() const { return count_; }
    // The periods the driver was asked to queue; only FluidSynth's ALSA
    // driver keeps to it, the servers buffer as they choose.
    int QueuedPeriods() const { return queued_; }
    // The synth's player, before each message it plays: an output that
    // stopped its stream while the synth slept starts it again.
    virtual void Wake() {}
    // The synth's player: the player is at the keyboard, or has gone. An
    // output that stops its stream while long idle keeps it going meanwhile,
    // and starts a stopped one as the player comes back.
    virtual void PlayerNear(bool /*near*/) {}

protected:
    // On the audio thread: one period of frames at rate through render()
    // (which returns FluidSynth's result), or silence while the gate lets
    // the synth sleep; then the gate and the count hear of it. each(f)
    // calls f(samples, n) for every buffer of the period.
    template <class Render, class Each>
    int RenderGated(IdleGate& gate, int frames, int rate, Render render, Each each) {
        if (beforePeriod_) beforePeriod_();
        if (!gate.ShouldRender()) {
            each([](float* samples, int n) { std::fill(samples, samples + n, 0.0f); });
            return 0;
        }
        const int rc = render();
        float peak = 0;
        each([&peak](float* samples, int n) { peak = std::max(peak, IdleGate::Peak(samples, n)); });
        gate.Rendered(peak, frames, rate);
        count_.Rendered(frames);
        return rc;
    }

    PeriodCount count_;
    int queued_ = 1;

private:
    const std::function<void()> beforePeriod_;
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
