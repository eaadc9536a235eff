#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MessageRing.h"
#include "MidiPort.h"
#include "Report.h"
#include "SynthEngine.h"

// The built-in synthesizer as an output port: takes raw MIDI bytes and
// plays them on the engine, never on the sending thread while an audio
// thread runs, and never on the audio thread: any call into FluidSynth may
// load a preset's samples or free those of a voice that has just ended
// (milliseconds), so the audio thread only renders.
//
// Every message goes through one queue, in order. Whoever holds consumer_
// drains it, one at a time:
//  - the loader thread: while the soundfont loads, and then, once audio is
//    open, each time a send wakes it (FluidSynth hands what it played to
//    the audio thread's next period);
//  - with no audio output (no device, or offline tests), the sending
//    thread itself, at each send and render.
class SynthPort final : public MidiPort {
public:
    // Never fails: without a soundfont or an audio device it still takes
    // every message. Returns at once; the soundfont and the audio output
    // load on the loader thread, and messages sent meanwhile are played in
    // order once they are in. Problems go to report, one line each, from
    // that thread.
    SynthPort(const SynthOptions& options, ReportFn report);
    ~SynthPort() override;
    // Queues the message and wakes the loader thread to play it; Dropped
    // when the queue is full (that thread has stalled).
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    // Selects the bank and program on the channel now, through the queue, as
    // the next press would: their samples load on the loader thread then,
    // and the press finds them in place.
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;

    // Offline rendering, only without an audio output; waits for the loader.
    void Render(float* left, float* right, int frames);
    // The engine once the loader is done, for tests and benchmarks.
    const SynthEngine& Engine() const {
        WaitReady();
        return *engine_;
    }

private:
    void Run();
    void WaitReady() const;
    void DrainLocked();  // with consumer_ held
    void Decode(uint32_t count, const uint8_t* bytes);

    std::unique_ptr<SynthEngine> engine_;
    MessageRing<4096> queue_;
    std::mutex consumer_;       // held by whoever drains the queue
    std::atomic<bool> direct_{false};  // no audio thread: the sender drains
    std::atomic<uint32_t> wake_{0};    // bumped by each send to wake the loader thread
    std::atomic<bool> stop_{false};
    mutable std::mutex readyMutex_;
    mutable std::condition_variable readyChanged_;
    bool ready_ = false;  // the soundfont and the audio output are in
    std::thread loader_;
};

class SynthBackend final : public PortBackend {
public:
    static constexpr const char* kPortName = "Built-in Synthesizer (FluidSynth)";
    SynthBackend(SynthOptions options, ReportFn report);
    Backend Kind() const override { return Backend::Synth; }
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;

private:
    SynthOptions options_;
    ReportFn report_;
};
