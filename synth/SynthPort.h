#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <string>

#include "MidiPort.h"
#include "Report.h"
#include "SoundfontSounds.h"
#include "SynthEngine.h"
#include "SynthPlayer.h"

// The built-in synthesizer as an output port: takes raw MIDI bytes and
// plays them on the engine, never on the sending thread while an audio
// thread runs. A call into FluidSynth may load a preset's samples or free
// those of a voice that has just ended (milliseconds): those calls are
// never made on an audio thread.
//
// Every message goes through one queue, in order (SynthPlayer). The loader
// thread plays it: once the soundfont has loaded, and then each time a send
// wakes it (FluidSynth hands what it played to the audio thread's next
// period), also with no audio device at all, so that a sender never waits
// for a preset's samples. The audio thread, at each period's start, plays
// what the loader has not reached yet, where that is safe, so that it
// sounds in that period.
class SynthPort final : public MidiPort, public SoundfontSounds {
public:
    // Never fails: without a soundfont or an audio device it still takes
    // every message. Returns at once; the soundfont and the audio output
    // load on the loader thread, and messages sent meanwhile are played in
    // order once they are in. Problems go to report, one line each, from
    // that thread.
    SynthPort(const SynthOptions& options, ReportFn report);
    // Stops the loader thread and the audio output, waiting a bounded time:
    // an audio server that stops answering (a stalled JACK server) keeps
    // them busy, and then they finish and free everything on their own.
    ~SynthPort() override;
    // Queues the message and wakes the loader thread to play it; Dropped
    // when the queue is full (nothing has rendered for a while), though
    // never the Note Off of a note that got in.
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    // Through the same loader, ahead of what the GUI thread sent: FluidSynth
    // plays it in the next period it renders.
    bool Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t frame) override;
    // Selects the bank and program on the channel now, through the queue, as
    // the next press would: their samples load on the loader thread then,
    // and the press finds them in place.
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;
    // Keeps the audio stream ready while the player is near, and starts a
    // stopped one when the player comes back.
    void PlayerNear(bool near) override;
    SoundfontSounds* Sounds() override { return this; }

    // SoundfontSounds: the load runs on the loader thread, after what was
    // sent before it has played.
    void LoadSoundfont(const SoundfontChoice& choice) override;
    std::optional<std::string> TakeLoadResult() override;
    std::vector<std::string> ProgramNames() const override;
    std::string SoundfontPath() const override;
    void SetOnChanged(std::function<void()> changed) override;

    // The longest the destructor waits for the loader and the audio output.
    static constexpr auto kCloseLimit = std::chrono::milliseconds(500);

    // Test access: tests and benchmarks only, never the program itself.
    // The engine once the loader is done.
    const SynthEngine& Engine() const;
    // Program Changes played into FluidSynth so far, hints included.
    uint64_t ProgramChangesPlayed() const;
    // Messages from the input played at once, in the cycle they came in.
    uint64_t PlayedAtOnce() const;
    // Messages the audio thread played at a period's start.
    uint64_t PlayedAtPeriodStart() const;

    class Core;  // the engine, the queue and the loader thread's state

private:
    std::shared_ptr<Core> core_;
};
