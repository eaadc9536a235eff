#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "MidiPort.h"
#include "SoundfontSounds.h"
#include "SynthPlayer.h"
#include "SynthBackend.h"
#include "SynthPort.h"

// The built-in synthesizer without audio output, for tests: the test renders
// it. Everything happens on the calling thread: the engine and its soundfont
// are in once it is made, a send plays at once (as far as the pace allows:
// at most so many Note Ons a rendered block), a load runs inside the call.
class OfflineSynthPort final : public MidiPort, public SoundfontSounds {
public:
    OfflineSynthPort(const SynthOptions& options, ReportFn report);

    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;
    // Input passed on plays at once, after what waits, as the pace allows.
    bool Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t) override {
        if (!player_.PushThru(kind, count, bytes)) return false;
        player_.Play();
        return true;
    }
    SoundfontSounds* Sounds() override { return this; }

    void LoadSoundfont(const SoundfontChoice& choice) override;
    std::optional<std::string> TakeLoadResult() override { return player_.TakeLoadResult(); }
    std::vector<std::string> ProgramNames() const override { return player_.ProgramNames(); }
    std::string SoundfontPath() const override { return player_.SoundfontPath(); }
    void SetOnChanged(std::function<void()> changed) override { player_.SetOnChanged(std::move(changed)); }

    // Renders frames a period at a time, as an audio thread would, what
    // waits going in between them.
    void Render(float* left, float* right, int frames);
    // Renders until the pace holds nothing back (a bound of periods aside):
    // the queue has all its room again.
    void RenderUntilPlayed();
    const SynthEngine& Engine() const { return player_.Engine(); }
    uint64_t ProgramChangesPlayed() const { return player_.ProgramChangesPlayed(); }

    // For a SynthBackend whose openings are offline ports.
    static SynthBackend::PortMaker Maker();

private:
    int periodSize_;
    SynthPlayer player_;
    std::atomic<uint64_t> rendered_{0};  // frames rendered by Render
};

// A SynthBackend whose openings render offline.
std::unique_ptr<SynthBackend> OfflineSynthBackend(SynthOptions options, ReportFn report);
// A SynthBackend whose openings are SynthPorts made here, with their audio,
// not by the synthesizer's library: for tests that look inside the port.
std::unique_ptr<SynthBackend> InProcessSynthBackend(SynthOptions options, ReportFn report);
