#pragma once

#include <fluidsynth/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioOutput.h"
#include "AudioPaths.h"
#include "Report.h"
#include "SoundfontFile.h"
#include "SoundfontRecord.h"
#include "SoundfontTrial.h"
#include "SynthOptions.h"

// FluidSynth with our settings, its soundfont and its way to the sound card.
// Knows nothing of MIDI bytes: its owner drives the synth.
class SynthEngine {
public:
    // Creates the synth; fast. report takes one line per problem, from the
    // thread that runs LoadSoundfont and OpenAudio (and later the PipeWire
    // thread, when the daemon goes and comes back).
    SynthEngine(SynthOptions options, ReportFn report);
    // Stops the audio thread before the synth goes.
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Loads the first usable soundfont, the user's choices first, with one
    // line when none or not the user's own loads. Slow (a tenth of a second
    // and more).
    void LoadSoundfont();
    // A soundfont read and ready to play, or what is wrong with its file.
    // Each one made is installed or discarded.
    struct Prepared {
        std::string path;
        bool users = false;
        std::string problem;   // empty when it is ready
        bool stopped = false;  // its trial was stopped (see Prepare)
        std::optional<SoundfontFile> file;
        fluid_sfont_t* font = nullptr;  // in the reader's list (see reader_)
        int readerId = -1;
    };
    // The bank and program each channel plays (-1 for none), as the player
    // last read them.
    struct ChannelPreset {
        int bank = -1, program = -1;
    };
    using ChannelPresets = std::array<ChannelPreset, 16>;
    // The thread that plays: what the channels play now.
    ChannelPresets CurrentPresets() const;
    // Opens, tries (users: one the user chose) and reads the soundfont at
    // path, its presets for channels chosen, beside the synth that plays: it
    // touches none of its state, nor calls it (its lock is the input's to
    // take), so the playing goes on meanwhile. Slow (the trial, FluidSynth's
    // reading); one at a time. stop, asked during the trial, ends it early.
    Prepared Prepare(const std::string& path, bool users, const ChannelPresets& channels,
                     const std::function<bool()>& stop = {});
    // The thread that plays: puts a prepared soundfont in place of the one
    // that plays, and in the record; empty when it is in, else what is
    // wrong with the file (the one that played before still plays). Fast:
    // FluidSynth only loads the samples of the presets the channels now
    // choose.
    std::string Install(Prepared prepared);
    // Whoever prepares: frees one that will not be installed.
    void Discard(Prepared prepared);
    // Prepare and Install at once.
    std::string Load(const std::string& path, bool users);
    // The soundfont that plays; empty when none does.
    const std::string& SoundfontPath() const { return soundfontPath_; }
    // The user's soundfont plays: its programs have names of their own.
    bool PlaysUsersSoundfont() const { return soundfontId_ >= 0 && options_.users->NowPlaying().users; }
    // The preset names of the soundfont that plays, by the program list's
    // 129 places: programs 0..127 of bank 0, then the drum set (128:0, the
    // kit channel 10 plays); empty where the soundfont has none.
    std::vector<std::string> ProgramNames() const;
    // Opens the first audio path that works and says which, with the
    // latency granted. False, with one line, when none opens.
    bool OpenAudio();
    bool HasAudio() const { return output_ != nullptr; }
    // Before OpenAudio: what the audio thread calls at each period's start
    // (see AudioPathContext::beforePeriod).
    void PlayBeforeEachPeriod(std::function<void()> play) { beforePeriod_ = std::move(play); }
    // Stops the audio thread and closes the output.
    void CloseAudio() { output_.reset(); }
    // The open path has died (its server went away): opens the next path
    // in order, with one line that starts with why. False, with that line,
    // when none opens.
    bool PlayOnAfterLoss(const std::string& why);
    // The path that plays now; null without audio output.
    const AudioPath* OpenPath() const { return output_ ? open_ : nullptr; }
    // The audio thread's own figures; null without audio output.
    const PeriodCount* AudioPeriods() const { return output_ ? &output_->Periods() : nullptr; }
    // Whether the audio thread renders; its player wakes it (see IdleGate).
    IdleGate& Gate() { return gate_; }
    // The player, before each message it plays into the synth: the next
    // period renders, and an output that stopped its stream starts it.
    void Wake();
    // The player: the player is at the keyboard or has gone (see
    // MidiPort::PlayerNear), for the audio output.
    void PlayerNear(bool near);
    const IdleGate& Gate() const { return gate_; }

    fluid_synth_t* Synth() const { return synth_; }
    // Renders with reverb and chorus mixed in; only without audio output.
    void RenderOffline(float* left, float* right, int frames);

    int ActiveVoices() const;
    int KeyedVoices() const;  // voices whose note has had no Note Off yet

    // Output gain: one note at full velocity with Hold down, effects in,
    // of the loudest program (82 "Lead3(calliope)" with FluidR3) peaks near
    // -1 dBFS.
    // FluidSynth's 0.2 made it clip.
    static constexpr double kGain = 0.16;

    // Test access: tests and benchmarks only, never the program itself.
    // Probes of the synth's state.
    bool HasSoundfont() const { return soundfontId_ >= 0; }
    int SampleRate() const { return sampleRate_; }
    int ControllerValue(int channel, int controller) const;
    int ProgramOf(int channel) const;  // the preset's program number

private:
    void SetSynthRate(int rate);
    // The user's file's trial, once for each state of the file in a run.
    std::string Trial(const std::string& path, const SoundfontFile& file, const std::function<bool()>& stop);
    // Opens the first path from drivers[first] on that works; why starts
    // the line when this replaces a path that died.
    bool OpenFrom(size_t first, const std::string& why);

    SynthOptions options_;
    ReportFn report_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    // A synth that only reads soundfonts, under a lock of its own, so the
    // one that plays goes on meanwhile; what it reads moves to synth_. It
    // goes after synth_: the soundfonts it read load their samples through
    // its loader's file callbacks.
    fluid_settings_t* readerSettings_ = nullptr;
    fluid_synth_t* reader_ = nullptr;
    IdleGate gate_;  // before output_, which uses it
    std::function<void()> beforePeriod_;
    std::unique_ptr<AudioOutput> output_;
    size_t path_ = 0;  // options_.drivers index of the open path
    const AudioPath* open_ = nullptr;
    int soundfontId_ = -1;
    std::string soundfontPath_;
    std::optional<SoundfontFile> soundfontFile_;  // the one that plays, open
    int sampleRate_ = 0;
};
