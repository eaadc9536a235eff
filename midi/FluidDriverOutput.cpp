#include "AudioOutput.h"

#include <fluidsynth.h>

#include <jack/jack.h>

#include <cstdio>
#include <memory>
#include <set>

#include "BoundedCall.h"

namespace {

std::set<std::string> AvailableDrivers(fluid_settings_t* settings) {
    std::set<std::string> names;
    fluid_settings_foreach_option(settings, "audio.driver", &names, [](void* data, const char*, const char* option) {
        static_cast<std::set<std::string>*>(data)->insert(option);
    });
    return names;
}

// The running JACK server's rate, asked of it by a client of our own (a
// second at most); 0 when it does not say.
int JackServerRate() {
    auto rate = std::make_shared<std::atomic<int>>(0);
    RunBounded(
        [rate] {
            jack_status_t status;
            if (jack_client_t* c = jack_client_open("QUINEL-rate", JackNoStartServer, &status)) {
                rate->store(int(jack_get_sample_rate(c)));
                jack_client_close(c);
            }
        },
        std::chrono::milliseconds(1000));
    return rate->load();
}

class FluidDriverOutput final : public AudioOutput {
public:
    FluidDriverOutput(std::string name, fluid_synth_t* synth) : name_(std::move(name)), synth_(synth) {}
    ~FluidDriverOutput() override {
        if (driver_) delete_fluid_audio_driver(driver_);  // stops its audio thread
    }

    bool Open(fluid_settings_t* settings) {
        settings_ = settings;
        fluid_settings_setstr(settings, "audio.driver", name_.c_str());
        driver_ = new_fluid_audio_driver2(settings, &FluidDriverOutput::Callback, this);
        // FluidSynth's JACK driver sets the synth to the server's rate but
        // leaves the setting as it was: ask the server.
        double rate = 0;
        fluid_settings_getnum(settings, "synth.sample-rate", &rate);
        const int server = driver_ && name_ == "jack" ? JackServerRate() : 0;
        count_.rate.store(server ? server : int(rate));
        return driver_ != nullptr;
    }

    std::string Describe() const override {
        const int frames = count_.frames.load(), rate = count_.rate.load();
        char line[200];
        if (name_ == "pulseaudio") {
            // FluidSynth's pulse driver hands the server one period at a
            // time; how much the server keeps buffered is its own choice.
            std::snprintf(line, sizeof line,
                          "PulseAudio (FluidSynth's driver), %d-frame periods at %d Hz; the server adds a buffer of its own",
                          frames, rate);
        } else if (name_ == "jack") {
            std::snprintf(line, sizeof line, "JACK, %d-frame periods at %d Hz (%.1f ms)", frames, rate,
                          rate ? 1000.0 * frames / rate : 0.0);
        } else {
            int periods = 2;
            fluid_settings_getint(settings_, "audio.periods", &periods);
            std::snprintf(line, sizeof line, "ALSA, %d x %d frames at %d Hz (%.1f ms)", periods, frames, rate,
                          rate ? 1000.0 * periods * frames / rate : 0.0);
        }
        return line;
    }

private:
    // On the driver's audio thread (JACK's real-time one, or FluidSynth's
    // own for ALSA and PulseAudio), once a period.
    static int Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
        auto* self = static_cast<FluidDriverOutput*>(data);
        const PeriodCount::Start start = PeriodCount::Now();
        int rc;
        if (nfx == 0 && nout >= 2) {
            // No effects buffers: reverb and chorus go into the output.
            rc = fluid_synth_process(self->synth_, len, nout, out, nout, out);
        } else {
            rc = fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
        }
        self->count_.Count(len, start);
        return rc;
    }

    std::string name_;
    fluid_synth_t* synth_;
    fluid_settings_t* settings_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenFluidDriver(const std::string& name, fluid_settings_t* settings,
                                             fluid_synth_t* synth) {
    if (!AvailableDrivers(settings).count(name)) return nullptr;
    auto out = std::make_unique<FluidDriverOutput>(name, synth);
    if (!out->Open(settings)) return nullptr;
    return out;
}
