#include "SynthPort.h"

#include "LibraryLogs.h"

#include <fluidsynth.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <set>

namespace {

// When the SoundFont reader rejects a file, FluidSynth hands it to
// libinstpatch's DLS reader, which prints GLib criticals of its own. Our one
// line about the soundfont says all there is to say.
class QuietGLib {
public:
    QuietGLib()
        : id_(g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr)) {}
    ~QuietGLib() { g_log_remove_handler(nullptr, id_); }
    QuietGLib(const QuietGLib&) = delete;
    QuietGLib& operator=(const QuietGLib&) = delete;

private:
    guint id_;
};

std::set<std::string> AvailableDrivers(fluid_settings_t* settings) {
    std::set<std::string> names;
    fluid_settings_foreach_option(
        settings, "audio.driver", &names, [](void* data, const char*, const char* option) {
            static_cast<std::set<std::string>*>(data)->insert(option);
        });
    return names;
}

std::string JoinPaths(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) out += (out.empty() ? "" : ", ") + p;
    return out.empty() ? "none" : out;
}

}  // namespace

SynthOptions SynthOptions::Defaults() {
    SynthOptions o;
    if (const char* env = std::getenv("QUINEL_SOUNDFONT"); env && *env) {
        o.soundfonts.emplace_back(env);
        o.firstIsUserChoice = true;
    }
    for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        o.soundfonts.emplace_back(p);
    return o;
}

SynthPort::SynthPort(const SynthOptions& options,
                     const std::function<void(const std::string&)>& report) {
    QuietLibraryLogs();
    settings_ = new_fluid_settings();
    // 16 is the device id the GS Reset and XG System On address.
    fluid_settings_setint(settings_, "synth.device-id", 16);
    fluid_settings_setnum(settings_, "synth.sample-rate", options.sampleRate);
    // Load a preset's samples when it is first chosen: FluidR3 needs 45 MB, not 168.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings_, "audio.period-size", options.periodSize);
    fluid_settings_setint(settings_, "audio.periods", options.periods);
    fluid_settings_setstr(settings_, "audio.jack.id", "QUINEL-synth");
    fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
    // One note at a time plus release tails needs few voices, and every note
    // on and controller scans them all: 64 keeps a send near 2 us, not 6.
    fluid_settings_setint(settings_, "synth.polyphony", 64);
    synth_ = new_fluid_synth(settings_);
    sampleRate_ = options.sampleRate;
    // Loading the soundfont takes longer than the whole start-up may; it
    // runs beside it, and messages wait in order until it is done.
    loader_ = std::thread([this, options, report] { Load(options, report); });
}

void SynthPort::Load(const SynthOptions& options, const std::function<void(const std::string&)>& report) {
    std::vector<std::string> tried;
    for (const auto& path : options.soundfonts) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            tried.push_back(path);
            continue;
        }
        if (fluid_is_soundfont(path.c_str())) {
            QuietGLib quiet;
            soundfontId_ = fluid_synth_sfload(synth_, path.c_str(), 1);
        }
        if (soundfontId_ >= 0) {
            if (options.firstIsUserChoice && !tried.empty())
                report("soundfont " + tried.front() + " unusable; using " + path);
            break;
        }
        tried.push_back(path + " (not a usable soundfont)");
    }
    if (soundfontId_ < 0)
        report("no General MIDI soundfont found (tried: " + JoinPaths(tried) +
               "); the built-in synthesizer stays silent. Set QUINEL_SOUNDFONT to a .sf2 or .sf3 file.");

    DrainQueue();  // what was sent while the soundfont loaded, in order
    if (options.audio) OpenAudio(options, report);
    if (!driver_) {
        // Nobody else will drain: from now on Send plays at once.
        DrainQueue();
        direct_.store(true, std::memory_order_release);
    }
    {
        std::lock_guard lock(mutex_);
        ready_.store(true, std::memory_order_release);
    }
    readyChanged_.notify_all();
}

void SynthPort::OpenAudio(const SynthOptions& options, const std::function<void(const std::string&)>& report) {
    const auto available = AvailableDrivers(settings_);
    for (const auto& name : options.drivers) {
        if (!available.count(name)) continue;
        fluid_settings_setstr(settings_, "audio.driver", name.c_str());
        driver_ = new_fluid_audio_driver2(settings_, &SynthPort::AudioCallback, this);
        if (driver_) {
            driverName_ = name;
            break;
        }
    }
    double rate = 0;
    fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
    sampleRate_ = static_cast<int>(rate);
    if (driver_) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "built-in synthesizer plays through %s, %d x %d frames at %d Hz (%.1f ms)",
                      driverName_.c_str(), options.periods, options.periodSize, sampleRate_,
                      1000.0 * options.periods * options.periodSize / rate);
        report(line);
    } else {
        report("no audio device could be opened (tried: " + JoinPaths(options.drivers) +
               "); the built-in synthesizer is silent");
    }
}

void SynthPort::WaitReady() const {
    std::unique_lock lock(mutex_);
    readyChanged_.wait(lock, [this] { return ready_.load(std::memory_order_acquire); });
}

SynthPort::~SynthPort() {
    loader_.join();
    if (driver_) delete_fluid_audio_driver(driver_);  // stops the audio thread first
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

MidiStatus SynthPort::Send(const uint8_t* bytes, uint32_t count) {
    if (direct_.load(std::memory_order_acquire)) {
        DrainQueue();  // anything queued before the switch goes first
        Decode(bytes, count);
        return MidiStatus::Ok;
    }
    return queue_.Push(bytes, count) ? MidiStatus::Ok : MidiStatus::Dropped;
}

void SynthPort::DrainQueue() {
    queue_.Drain([this](const uint8_t* b, uint32_t n) {
        Decode(b, n);
        return true;
    });
}

int SynthPort::AudioCallback(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    auto* self = static_cast<SynthPort*>(data);
    self->DrainQueue();
    return fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
}

void SynthPort::Decode(const uint8_t* bytes, uint32_t count) {
    const uint8_t status = bytes[0];
    const int ch = status & 0x0F;
    // FluidSynth's results are not port failures: a note on a channel
    // without a preset (no soundfont) simply does not sound.
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, ch, bytes[1]); break;
    case 0x90:
        if (bytes[2] == 0) fluid_synth_noteoff(synth_, ch, bytes[1]);
        else fluid_synth_noteon(synth_, ch, bytes[1], bytes[2]);
        break;
    case 0xA0: fluid_synth_key_pressure(synth_, ch, bytes[1], bytes[2]); break;
    case 0xB0: fluid_synth_cc(synth_, ch, bytes[1], bytes[2]); break;
    case 0xC0: fluid_synth_program_change(synth_, ch, bytes[1]); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, ch, bytes[1]); break;
    case 0xE0: fluid_synth_pitch_bend(synth_, ch, bytes[1] | (bytes[2] << 7)); break;
    default:
        if (status == 0xF0) {
            fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes + 1),
                              static_cast<int>(count) - 2, nullptr, nullptr, nullptr, 0);
        } else if (status == 0xFF) {
            fluid_synth_system_reset(synth_);
        }
        break;  // other system messages mean nothing to a synth
    }
}

void SynthPort::Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) {
    // Before the soundfont is in there is nothing to prepare; the press will load it.
    if (!ready_.load(std::memory_order_acquire)) return;
    // What the next press will send anyway; selecting it now loads its
    // samples, and the press then finds the preset in place. Sounding
    // voices keep the preset they started with.
    fluid_synth_cc(synth_, channel, 0x00, bankMsb);
    fluid_synth_cc(synth_, channel, 0x20, bankLsb);
    fluid_synth_program_change(synth_, channel, program);
}

void SynthPort::Render(float* left, float* right, int frames) {
    WaitReady();
    if (direct_.load(std::memory_order_acquire)) DrainQueue();
    fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

int SynthPort::ActiveVoices() const {
    WaitReady();
    return fluid_synth_get_active_voice_count(synth_);
}

int SynthPort::KeyedVoices() const {
    WaitReady();
    fluid_voice_t* voices[256] = {};
    fluid_synth_get_voicelist(synth_, voices, 256, -1);
    int keyed = 0;
    for (int i = 0; i < 256 && voices[i]; ++i) keyed += fluid_voice_is_on(voices[i]);
    return keyed;
}

int SynthPort::ControllerValue(int channel, int controller) const {
    WaitReady();
    int value = -1;
    fluid_synth_get_cc(synth_, channel, controller, &value);
    return value;
}

SynthBackend::SynthBackend(SynthOptions options, std::function<void(const std::string&)> report)
    : options_(std::move(options)), report_(std::move(report)) {}

void SynthBackend::Enumerate(std::vector<PortEntry>& out) { out.push_back({kPortName, true}); }

std::unique_ptr<MidiPort> SynthBackend::Open(const std::string& name, std::string& error) {
    if (name != kPortName) {
        error = "no such synthesizer";
        return nullptr;
    }
    // libjack would otherwise spend seconds trying to start a server; set
    // here, before the loader thread reads the environment.
    setenv("JACK_NO_START_SERVER", "1", 0);
    return std::make_unique<SynthPort>(options_, report_);
}
