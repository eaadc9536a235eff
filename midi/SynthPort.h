#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "MidiPort.h"

struct _fluid_synth_t;
struct _fluid_hashtable_t;
struct _fluid_audio_driver_t;

struct SynthOptions {
    // Soundfonts to try, in order; the first that loads is used.
    std::vector<std::string> soundfonts;
    // The first soundfont is the user's own choice: say so when it fails.
    bool firstIsUserChoice = false;
    // false: no audio driver, the owner renders with Render() (tests).
    bool audio = true;
    // Audio drivers to try, in order, where FluidSynth has them.
    std::vector<std::string> drivers{"pulseaudio", "jack", "alsa", "sdl2"};
    int sampleRate = 48000;
    int periodSize = 128;  // 2 x 128 frames at 48 kHz: 5.3 ms
    int periods = 2;

    // QUINEL_SOUNDFONT first, then Debian's General MIDI soundfonts.
    static SynthOptions Defaults();
};

// The built-in FluidSynth synthesizer as an output port. Raw MIDI bytes are
// decoded into FluidSynth calls.
class SynthPort final : public MidiPort {
public:
    // Never fails: without a soundfont or an audio device it still takes
    // every message. Returns at once; the soundfont and the audio driver
    // load on a thread of their own, and messages sent meanwhile are played
    // in order once it is in. Problems go to report, one line each, from
    // that thread.
    SynthPort(const SynthOptions& options, const std::function<void(const std::string&)>& report);
    ~SynthPort() override;
    MidiStatus Send(const uint8_t* bytes, uint32_t count) override;
    // Selects the preset on a hidden channel (16 + channel) so that its
    // samples load now and stay loaded for the press that follows.
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;

    // These wait for the soundfont load to finish.
    // Offline rendering (only meaningful without an audio driver).
    void Render(float* left, float* right, int frames);
    int ActiveVoices() const;
    int ControllerValue(int channel, int controller) const;
    bool HasSoundfont() const {
        WaitReady();
        return soundfontId_ >= 0;
    }
    int SampleRate() const { return sampleRate_; }

private:
    struct Pending {
        std::array<uint8_t, 12> bytes;
        uint32_t count;
    };
    void Load(const SynthOptions& options, const std::function<void(const std::string&)>& report);
    void Decode(const uint8_t* bytes, uint32_t count);
    void WaitReady() const;

    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    _fluid_audio_driver_t* driver_ = nullptr;
    int soundfontId_ = -1;
    int sampleRate_ = 0;
    std::string driverName_;
    mutable std::mutex mutex_;
    mutable std::condition_variable readyChanged_;
    std::atomic<bool> ready_{false};  // soundfont in, pending messages played
    std::vector<Pending> pending_;
    std::thread loader_;
};

class SynthBackend final : public PortBackend {
public:
    static constexpr const char* kPortName = "Built-in Synthesizer (FluidSynth)";
    SynthBackend(SynthOptions options, std::function<void(const std::string&)> report);
    Backend Kind() const override { return Backend::Synth; }
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;

private:
    SynthOptions options_;
    std::function<void(const std::string&)> report_;
};
