#include "AudioOutput.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "AudioPaths.h"
#include "BoundedCall.h"
#include "ClientName.h"
#include "JackClient.h"
#include "JackLibrary.h"
#include "FluidLogs.h"

namespace {

std::set<std::string> AvailableDrivers(fluid_settings_t* settings) {
    std::set<std::string> names;
    fluid_settings_foreach_option(settings, "audio.driver", &names, [](void* data, const char*, const char* option) {
        static_cast<std::set<std::string>*>(data)->insert(option);
    });
    return names;
}

class FluidDriverOutput final : public AudioOutput {
public:
    FluidDriverOutput(fluid_synth_t* synth, IdleGate& gate, std::function<void()> beforePeriod)
        : AudioOutput(std::move(beforePeriod)), synth_(synth), gate_(gate) {}
    ~FluidDriverOutput() override {
        if (deathListener_) RemoveDriverDeathListener(deathListener_);
        if (midi_) delete_fluid_midi_driver(midi_);
        if (driver_) delete_fluid_audio_driver(driver_);  // stops its audio thread
    }

    bool Open(const AudioPath& path, fluid_settings_t* settings) {
        fluid_settings_setstr(settings, "audio.driver", path.name);
        // FluidSynth's JACK clients are counted among the process's, from
        // before they open to after they close (see JackLibrary.h).
        const bool jack = std::string_view(path.name) == "jack";
        if (jack && !(driverClient_ = jack_library::Admission::Take(kOrderLimit / 2))) return false;
        driver_ = new_fluid_audio_driver2(settings, &FluidDriverOutput::Callback, this);
        if (jack && driver_)
            deathListener_ = AddDriverDeathListener([&path](const AudioPath& dead) {
                if (&dead == &path) jack_library::ServerLost();
            });
        if (driver_ && path.afterOurClient) RunAfterOurClient(settings);
        // FluidSynth's JACK driver sets the synth to the server's rate but
        // leaves the setting as it was: ask the server.
        double rate = 0;
        fluid_settings_getnum(settings, "synth.sample-rate", &rate);
        const int server = driver_ && path.serverRate ? path.serverRate() : 0;
        count_.rate.store(server ? server : int(rate));
        fluid_settings_getint(settings, "audio.periods", &queued_);
        return driver_ != nullptr;
    }

private:
    // FluidSynth's JACK MIDI driver joins its audio driver's client, which so
    // gets an input port ("midi_00"; it plays nothing: what comes in reaches
    // the synthesizer through QUINEL's own input). Our client links to it
    // and so runs first in each cycle (see JackClient::RunBefore). Without
    // it the two run side by side, and a note that comes in sounds a cycle
    // later.
    void RunAfterOurClient(fluid_settings_t* settings) {
        fluid_settings_setstr(settings, "midi.driver", "jack");
        if (!(midiClient_ = jack_library::Admission::Take(std::chrono::milliseconds(0)))) return;
        midi_ = new_fluid_midi_driver(settings, [](void*, fluid_midi_event_t*) { return int(FLUID_OK); }, nullptr);
        if (!midi_) return;
        std::string error;
        client_ = JackClient::Acquire(error, kOrderLimit);
        if (!client_) return;
        RunBounded(
            [client = client_] {
                // Ours is the synthesizer's port that nothing links to yet
                // (another QUINEL's synthesizer has its own link).
                const std::string pattern = "^" + std::string(kClientName) + "-synth[^:]*:midi_00$";
                const char** ports = jack_get_ports(client->Handle(), pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
                for (const char** p = ports; p && *p; ++p) {
                    jack_port_t* port = jack_port_by_name(client->Handle(), *p);
                    if (port && jack_port_connected(port) == 0) {
                        client->RunBefore(*p);
                        break;
                    }
                }
                if (ports) jack_free(ports);
            },
            kOrderLimit);
    }

    static constexpr auto kOrderLimit = std::chrono::milliseconds(1000);

    // On the driver's audio thread (JACK's real-time one, or FluidSynth's
    // own for ALSA and PulseAudio), once a period.
    static int Callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
        auto* self = static_cast<FluidDriverOutput*>(data);
        const PeriodCount::Start start = PeriodCount::Now();
        const int rc = self->RenderGated(
            self->gate_, len, self->count_.rate.load(std::memory_order_relaxed),
            [&] {
                // No effects buffers: reverb and chorus go into the output.
                if (nfx == 0 && nout >= 2) return fluid_synth_process(self->synth_, len, nout, out, nout, out);
                return fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
            },
            [&](auto each) {
                for (int i = 0; i < nout; ++i) each(out[i], len);
                for (int i = 0; i < nfx; ++i) each(fx[i], len);
            });
        self->count_.Count(len, start);
        return rc;
    }

    fluid_synth_t* synth_;
    IdleGate& gate_;
    fluid_audio_driver_t* driver_ = nullptr;
    fluid_midi_driver_t* midi_ = nullptr;
    uint64_t deathListener_ = 0;
    // Given back once the destructor has closed the drivers' clients.
    jack_library::Admission driverClient_, midiClient_;
    std::shared_ptr<JackClient> client_;  // ours, while it runs before the synthesizer's
};

}  // namespace

std::unique_ptr<AudioOutput> OpenFluidDriver(const AudioPath& path, const AudioPathContext& context) {
    if (!AvailableDrivers(context.settings).count(path.name)) return nullptr;
    auto out = std::make_unique<FluidDriverOutput>(context.synth, *context.gate, context.beforePeriod);
    if (!out->Open(path, context.settings)) return nullptr;
    return out;
}
