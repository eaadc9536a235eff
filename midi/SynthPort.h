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

#include "MessageRing.h"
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
    // With an audio driver, Send only queues the message and the audio
    // thread plays it at the start of its next period: a Note On costs the
    // GUI thread nanoseconds, not FluidSynth's voice set-up, and never waits
    // for a render in progress.
    SynthPort(const SynthOptions& options, const std::function<void(const std::string&)>& report);
    ~SynthPort() override;
    // Dropped when the queue is full (the audio thread has stalled).
    MidiStatus Send(const uint8_t* bytes, uint32_t count) override;
    // Selects the bank and program on the channel now, as the next press
    // would, so that their samples load before the press, not during it.
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;

    // These wait for the soundfont load to finish.
    // Offline rendering (only meaningful without an audio driver).
    void Render(float* left, float* right, int frames);
    int ActiveVoices() const;
    // Voices whose note has had no Note Off yet.
    int KeyedVoices() const;
    int ControllerValue(int channel, int controller) const;
    bool HasSoundfont() const {
        WaitReady();
        return soundfontId_ >= 0;
    }
    int SampleRate() const {
        WaitReady();
        return sampleRate_;
    }

private:
    void Load(const SynthOptions& options, const std::function<void(const std::string&)>& report);
    void Decode(const uint8_t* bytes, uint32_t count);
    void WaitReady() const;
    void DrainQueue();
    void OpenAudio(const SynthOptions& options, const std::function<void(const std::string&)>& report);
    static int AudioCallback(void* self, int len, int nfx, float* fx[], int nout, float* out[]);

    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    _fluid_audio_driver_t* driver_ = nullptr;
    int soundfontId_ = -1;
    int sampleRate_ = 0;
    std::string driverName_;
    mutable std::mutex mutex_;
    mutable std::condition_variable readyChanged_;
    std::atomic<bool> ready_{false};   // the loader has finished
    std::atomic<bool> direct_{false};  // no audio thread: Send plays at once
    MessageRing<4096> queue_;          // drained by the loader, then the audio thread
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
