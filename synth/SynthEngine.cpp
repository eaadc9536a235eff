#include "SynthEngine.h"

#include "FluidLogs.h"
#include "SoundfontFile.h"

#include <fluidsynth.h>
#include <glib.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <thread>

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

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Whether this process's memory-lock limit has no bound (the audio
// group's, on Debian).
bool MemoryLockUnbounded() {
    rlimit limit{};
    return getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// How long an opened path may take to run its first period before we call
// it dead (a PipeWire stream that no session manager links never runs).
constexpr auto kFirstPeriodWait = std::chrono::seconds(2);

bool WaitFirstPeriod(const AudioOutput& out) {
    const auto end = std::chrono::steady_clock::now() + kFirstPeriodWait;
    while (out.Periods().periods.load(std::memory_order_acquire) == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

SynthEngine::SynthEngine(SynthOptions options, ReportFn report)
    : options_(std::move(options)), report_(std::move(report)), gate_(options_.sleepWhenSilent) {
    QuietFluidLogs();
    settings_ = new_fluid_settings();
    // 16 is the device id the GS Reset and XG System On address.
    fluid_settings_setint(settings_, "synth.device-id", 16);
    // The synth's own thread plays into it while the audio thread renders
    // (and tests probe it): its API must take its own lock.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 1);
    fluid_settings_setnum(settings_, "synth.sample-rate", options_.sampleRate);
    fluid_settings_setnum(settings_, "synth.gain", kGain);
    // Load a preset's samples when it is first chosen: FluidR3 needs 45 MB, not 168.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    // Locked samples keep page faults off the audio thread, but an ordinary
    // user may lock 8 MiB: FluidR3's samples would take all of it, and
    // libjack could then not lock the memory it shares with the server (the
    // server refuses the synth's client, and JACK MIDI ports). Samples are
    // locked only where the limit has no bound.
    fluid_settings_setint(settings_, "synth.lock-memory", MemoryLockUnbounded() ? 1 : 0);
    fluid_settings_setint(settings_, "audio.period-size", options_.periodSize);
    fluid_settings_setint(settings_, "audio.periods", options_.periods);
    for (const AudioPath& path : AudioPaths())
        if (path.settings) path.settings(settings_);
    // A chord of both hands plus release tails fits in 64 voices, and every
    // note on and controller scans them all: 64 keeps a send near 2 us, not 6.
    fluid_settings_setint(settings_, "synth.polyphony", 64);
    synth_ = new_fluid_synth(settings_);
    sampleRate_ = options_.sampleRate;
    // The reader's loader reads as the player's would; it renders nothing.
    readerSettings_ = new_fluid_settings();
    for (const char* name : {"synth.dynamic-sample-loading", "synth.lock-memory"}) {
        int value = 0;
        fluid_settings_getint(settings_, name, &value);
        fluid_settings_setint(readerSettings_, name, value);
    }
    fluid_settings_setint(readerSettings_, "synth.threadsafe-api", 1);
    fluid_settings_setint(readerSettings_, "synth.polyphony", 1);
    fluid_settings_setint(readerSettings_, "synth.reverb.active", 0);
    fluid_settings_setint(readerSettings_, "synth.chorus.active", 0);
    reader_ = new_fluid_synth(readerSettings_);
}

SynthEngine::~SynthEngine() {
    output_.reset();  // the audio thread stops before the synth goes
    delete_fluid_synth(synth_);
    delete_fluid_synth(reader_);  // with what it read and nobody installed
    delete_fluid_settings(readerSettings_);
    delete_fluid_settings(settings_);
}

void SynthEngine::LoadSoundfont() {
    std::vector<std::string> candidates;
    for (const SoundfontChoice& choice : options_.users->Chosen()) candidates.push_back(choice.path);
    const size_t users = candidates.size();
    candidates.insert(candidates.end(), options_.soundfonts.begin(), options_.soundfonts.end());
    std::vector<std::string> failed;  // "path why", in order
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string problem = Load(candidates[i], i < users);
        if (problem.empty()) break;
        failed.push_back(candidates[i] + " " + problem);
    }
    if (soundfontId_ < 0) {
        report_("no usable General MIDI soundfont (" + Join(failed) +
                "); the built-in synthesizer stays silent. Set QUINEL_SOUNDFONT to a .sf2 or .sf3 file.");
    } else if (users > 0 && !failed.empty()) {
        // Only the user's own choice is worth a word; the system list is a search.
        report_("soundfont " + failed.front() + "; using " + soundfontPath_);
    }
}

std::string SynthEngine::Trial(const std::string& path, const SoundfontFile& file, const std::function<bool()>& stop) {
    const SoundfontRecord::FileState state{path, file.Size(), file.Changed()};
    if (options_.users->HasPassed(state)) return "";  // as it was when it passed
    const TrialLimits limits = options_.trialLimits.value_or(TrialLimitsFor(file.Size()));
    std::string problem = TrySoundfont(options_.trialProgram, path, limits, file.Fd(), stop);
    if (problem.empty()) options_.users->Passed(state);
    return problem;
}

SynthEngine::ChannelPresets SynthEngine::CurrentPresets() const {
    ChannelPresets presets;
    for (int channel = 0; channel < 16; ++channel) {
        int font = 0, bank = 0, program = 0;
        if (fluid_synth_get_program(synth_, channel, &font, &bank, &program) == FLUID_OK)
            presets[size_t(channel)] = {bank, program};
    }
    return presets;
}

SynthEngine::Prepared SynthEngine::Prepare(const std::string& path, bool users, const ChannelPresets& channels,
                                           const std::function<bool()>& stop) {
    Prepared p;
    p.path = path;
    p.users = users;
    // Opened once: the trial and FluidSynth read what was looked at.
    SoundfontFile file(path);
    if (p.problem = file.Problem(); !p.problem.empty()) return p;
    // The user's file comes from outside: it is tried in a child first (the
    // soundfonts the system installed are not).
    if (users && !options_.trialProgram.empty()) p.problem = Trial(path, file, stop);
    if (p.problem == kTrialStopped) p.stopped = true;
    if (!p.problem.empty()) return p;
    const std::string read = file.ReadPath();
    if (fluid_is_soundfont(read.c_str())) {
        QuietGLib quiet;
        p.readerId = fluid_synth_sfload(reader_, read.c_str(), 0);
    }
    if (p.readerId < 0) {
        p.problem = "is not a usable soundfont";
        return p;
    }
    p.font = fluid_synth_get_sfont_by_id(reader_, p.readerId);
    p.file = std::move(file);
    // The presets the player's channels ask for now, chosen here too: their
    // samples load on this thread, not in the swap, while nothing plays.
    for (int channel = 0; channel < 16; ++channel)
        if (const ChannelPreset& c = channels[size_t(channel)]; c.program >= 0)
            fluid_synth_program_select(reader_, channel, p.readerId, c.bank, c.program);
    return p;
}

std::string SynthEngine::Install(Prepared p) {
    if (!p.problem.empty()) return p.problem;
    // The player takes it on top of its stack, its channels choosing the
    // presets the reader's hold (their samples stay in); then the old one
    // goes, its samples once the voices using them have ended; then the
    // reader lets it go.
    const int id = fluid_synth_add_sfont(synth_, p.font);
    if (soundfontId_ >= 0) fluid_synth_sfunload(synth_, soundfontId_, 1);
    fluid_synth_remove_sfont(reader_, p.font);
    soundfontId_ = id;
    soundfontPath_ = p.path;
    // Kept open while it plays: FluidSynth loads a preset's samples from it
    // when the preset is first chosen.
    soundfontFile_ = std::move(p.file);
    options_.users->SetPlaying({p.path, p.users});
    return "";
}

void SynthEngine::Discard(Prepared p) {
    if (p.readerId >= 0) fluid_synth_sfunload(reader_, p.readerId, 0);
}

std::string SynthEngine::Load(const std::string& path, bool users) {
    return Install(Prepare(path, users, CurrentPresets()));
}

std::vector<std::string> SynthEngine::ProgramNames() const {
    std::vector<std::string> names(129);
    fluid_sfont_t* font = soundfontId_ >= 0 ? fluid_synth_get_sfont_by_id(synth_, soundfontId_) : nullptr;
    if (!font) return names;
    fluid_sfont_iteration_start(font);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(font)) {
        const int bank = fluid_preset_get_banknum(preset), number = fluid_preset_get_num(preset);
        const char* name = fluid_preset_get_name(preset);
        // The drum set plays on channel 10 with no Program Change after the
        // reset: FluidSynth's 128:0, and no other kit.
        if (bank == 0 && number >= 0 && number < 128)
            names[size_t(number)] = name ? name : "";
        else if (bank == 128 && number == 0)
            names[128] = name ? name : "";
    }
    // A preset with no name still fills its place.
    for (size_t i = 0; i < 128; ++i)
        if (names[i].empty() && fluid_sfont_get_preset(font, 0, int(i))) names[i] = "Program " + std::to_string(i + 1);
    if (names[128].empty() && fluid_sfont_get_preset(font, 128, 0)) names[128] = "Drums";
    return names;
}

bool SynthEngine::OpenAudio() {
    if (!options_.unknownDriver.empty())
        report_("QUINEL_AUDIO=" + options_.unknownDriver + " is not one of " + AudioPathList() +
                "; trying them in that order");
    return OpenFrom(0, "");
}

bool SynthEngine::OpenFrom(size_t first, const std::string& why) {
    std::vector<std::string> tried;
    bool refused = false;  // a path's server runs, yet it did not open
    const AudioPathContext context{settings_, synth_, options_.sampleRate, options_.periodSize, report_, &gate_, beforePeriod_};
    for (size_t i = first; i < options_.drivers.size(); ++i) {
        const std::string& name = options_.drivers[i];
        const AudioPath* path = FindAudioPath(name);
        if (!path) {
            tried.push_back(name);
            continue;
        }
        // A path that failed may have left the synth at its server's rate
        // (FluidSynth's JACK driver sets it): each path starts from ours.
        if (!tried.empty() || !why.empty()) SetSynthRate(options_.sampleRate);
        auto out = path->open(*path, context);
        if (out && !WaitFirstPeriod(*out)) {
            tried.push_back(name + " (opened but never ran)");
            continue;
        }
        if (!out) {
            // A server that answers our own client but not the synth's is
            // not a missing device.
            const bool serverRuns = path->serverRate && path->serverRate() > 0;
            tried.push_back(serverRuns ? name + " (its server runs, but did not take the synthesizer)" : name);
            refused |= serverRuns;
            continue;
        }
        output_ = std::move(out);
        path_ = i;
        open_ = path;
        break;
    }
    if (!output_) {
        report_(why + (!why.empty() ? "no other audio path opened" : refused ? "no audio path could be opened" : "no audio device could be opened") +
                (tried.empty() ? "" : " (tried: " + Join(tried) + ")") + "; the built-in synthesizer is silent");
        return false;
    }
    // The rate the path really runs at (a JACK server's may differ from ours).
    if (const int rate = output_->Periods().rate.load()) sampleRate_ = rate;
    report_(why + (why.empty() ? "built-in synthesizer plays through " : "it plays through ") + DescribeAudioPath(*open_, *output_) +
            (soundfontPath_.empty() || !why.empty() ? "" : ", the soundfont " + soundfontPath_));
    return true;
}

bool SynthEngine::PlayOnAfterLoss(const std::string& why) {
    output_.reset();  // the dead path's thread stops first
    return OpenFrom(path_ + 1, why);
}

void SynthEngine::Wake() {
    gate_.Wake();
    if (output_) output_->Wake();
}

void SynthEngine::PlayerNear(bool near) {
    if (output_) output_->PlayerNear(near);
}

void SynthEngine::SetSynthRate(int rate) {
    fluid_settings_setnum(settings_, "synth.sample-rate", rate);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // FluidSynth 2.3's only way to change a made synth's rate, as its JACK driver does.
    fluid_synth_set_sample_rate(synth_, float(rate));
#pragma GCC diagnostic pop
    sampleRate_ = rate;
}

void SynthEngine::RenderOffline(float* left, float* right, int frames) {
    fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

int SynthEngine::ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_); }

int SynthEngine::KeyedVoices() const {
    fluid_voice_t* voices[256] = {};
    fluid_synth_get_voicelist(synth_, voices, 256, -1);
    int keyed = 0;
    for (int i = 0; i < 256 && voices[i]; ++i) keyed += fluid_voice_is_on(voices[i]);
    return keyed;
}

int SynthEngine::ControllerValue(int channel, int controller) const {
    int value = -1;
    fluid_synth_get_cc(synth_, channel, controller, &value);
    return value;
}

int SynthEngine::ProgramOf(int channel) const {
    int font = 0, bank = 0, program = -1;
    fluid_synth_get_program(synth_, channel, &font, &bank, &program);
    return program;
}
