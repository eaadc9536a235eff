#include "SynthPlayer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <utility>

#include "MidiBytes.h"

namespace {
// What a call into FluidSynth may load a preset's samples for.
bool MayLoadSamples(const uint8_t* bytes) { return midi::Kind(bytes[0]) == midi::kProgramChange || bytes[0] >= 0xF0; }
}  // namespace

SynthPlayer::SynthPlayer(const SynthOptions& options, ReportFn report)
    : options_(options), report_(std::move(report)) {}

SynthPlayer::~SynthPlayer() {
    if (!engine_) return;
    if (ready_) engine_->Discard(std::move(*ready_));
    for (SynthEngine::Prepared& p : discard_) engine_->Discard(std::move(p));
}

void SynthPlayer::Make() {
    // Making the synth takes milliseconds (FluidSynth's tables); not on the GUI thread.
    engine_ = std::make_unique<SynthEngine>(options_, report_);
    made_.store(engine_.get(), std::memory_order_release);
    engine_->LoadSoundfont();
    PresetsChanged(-1);
    Drain();  // what was sent while the soundfont loaded, in order
    Publish(std::nullopt);
}

MidiStatus SynthPlayer::Push(uint32_t count, const uint8_t* bytes, uint32_t stamp) {
    return queue_.Push(count, bytes, stamp) ? MidiStatus::Ok : MidiStatus::Dropped;
}

bool SynthPlayer::PushThru(InputKind kind, uint32_t count, const uint8_t* bytes) {
    return thru_.Push(kind, count, bytes, 0);
}

bool SynthPlayer::PlayThruNow(InputKind from, uint32_t count, const uint8_t* bytes) {
    if (!engine_ || Watching() || MayLoadSamples(bytes) || !thru_.Empty() || !queue_.Empty()) return false;
    const bool noteOn = midi::StartsNote(count, bytes);
    if (noteOn && paced_) {
        RefillIfRendered();
        if (noteOnsLeft_ == 0) return false;  // it waits for the next period, in the queue
    }
    // Its Note Off may come while the queue is busy: room is kept for it
    // there, as for a Note On that went through the queue.
    if (!thru_.PlayedBeside(from, count, bytes)) return false;
    if (noteOn && paced_) --noteOnsLeft_;
    engine_->Wake();
    Decode(count, bytes);
    playedAtOnce_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void SynthPlayer::PlayWaitingNow() {
    if (!engine_ || Watching()) return;
    Drain(false, true);
}

bool SynthPlayer::Play() {
    Drain();
    InstallIfPrepared();
    LookAtWatched();
    return !queue_.Empty() || !thru_.Empty();
}

uint64_t SynthPlayer::Rendered() const {
    const PeriodCount* periods = engine_->AudioPeriods();
    return periods ? periods->rendered.load(std::memory_order_acquire)
                   : rendered_ ? rendered_->load(std::memory_order_acquire) : 0;
}

void SynthPlayer::PresetsChanged(int channel, bool fontChanged) {
    fluid_synth_t* synth = engine_->Synth();
    // What the channels play now; a Program Change to what the channel
    // plays already leaves nothing behind.
    std::bitset<16> left;
    for (int c = channel < 0 ? 0 : channel; c < (channel < 0 ? 16 : channel + 1); ++c) {
        int font = 0, bank = 0, program = 0;
        const bool plays = fluid_synth_get_program(synth, c, &font, &bank, &program) == FLUID_OK;
        const int64_t now = plays ? int64_t(font) << 32 | int64_t(bank) << 8 | program : -1;
        left[size_t(c)] = fontChanged || now != playing_[size_t(c)];
        playing_[size_t(c)] = now;
        presets_[size_t(c)].store(plays ? bank << 8 | program : -1, std::memory_order_release);
    }
    // Nothing sounds: nothing is left to let go of.
    if (left.none() || (watch_ == Watch::None && fluid_synth_get_active_voice_count(synth) == 0)) return;
    fluid_voice_t* voices[kMaxVoices] = {};
    fluid_synth_get_voicelist(synth, voices, int(kMaxVoices), -1);
    for (size_t i = 0; i < kMaxVoices && voices[i]; ++i) {
        const int c = fluid_voice_get_channel(voices[i]);
        if (c < 0 || c > 15 || !left[size_t(c)]) continue;
        const unsigned int id = fluid_voice_get_id(voices[i]);
        const auto end = watched_.begin() + long(watchedCount_);
        if (std::find(watched_.begin(), end, id) == end && watchedCount_ < kMaxVoices) watched_[watchedCount_++] = id;
    }
    // A voice cut short may still finish unseen: the next periods settle it.
    if (watchedCount_) {
        watch_ = Watch::Voices;
    } else if (fluid_synth_get_active_voice_count(synth) > 0) {
        watch_ = Watch::Settling;
        settleUntil_ = SettledAt();
    }
}

void SynthPlayer::LookAtWatched() {
    if (watch_ == Watch::None) return;
    // Every 2 ms at most: a release can last seconds.
    const auto now = std::chrono::steady_clock::now();
    if (now - lookedAt_ < std::chrono::milliseconds(2)) return;
    lookedAt_ = now;
    const uint64_t rendered = Rendered();  // before the call that lets go
    fluid_voice_t* voices[kMaxVoices] = {};
    // An API call: FluidSynth lets go of what has ended, here.
    fluid_synth_get_voicelist(engine_->Synth(), voices, int(kMaxVoices), -1);
    if (fluid_synth_get_active_voice_count(engine_->Synth()) == 0) {
        watchedCount_ = 0;
        watch_ = Watch::None;
        return;
    }
    if (watch_ == Watch::Voices) {
        const auto sounds = [&](unsigned int id) {
            for (size_t i = 0; i < kMaxVoices && voices[i]; ++i)
                if (fluid_voice_get_id(voices[i]) == id) return true;
            return false;
        };
        watchedCount_ = size_t(std::stable_partition(watched_.begin(), watched_.begin() + long(watchedCount_), sounds) -
                               watched_.begin());
        if (watchedCount_) return;
        watch_ = Watch::Settling;
        settleUntil_ = SettledAt(rendered);
        return;
    }
    // Two periods rendered since, and one look after them.
    if (rendered >= settleUntil_) watch_ = Watch::None;
}

uint64_t SynthPlayer::SettledAt(std::optional<uint64_t> rendered) const {
    const PeriodCount* periods = engine_->AudioPeriods();
    const uint64_t period = uint64_t(std::max(periods ? periods->frames.load(std::memory_order_relaxed) : 0, 64));
    return rendered.value_or(Rendered()) + 2 * period;
}

void SynthPlayer::RefillIfRendered() {
    // The synth's own time, whoever renders it: while a server is away a
    // stand-in renders, and what is played then plays in that silent time.
    const PeriodCount* periods = engine_->AudioPeriods();
    const uint64_t rendered = periods    ? periods->rendered.load(std::memory_order_acquire)
                              : rendered_ ? rendered_->load(std::memory_order_acquire)
                                          : 0;
    if (rendered != renderedSeen_) {
        renderedSeen_ = rendered;
        noteOnsLeft_ = kNoteOnsPerPeriod;
    }
}

void SynthPlayer::Drain(bool skipNoteOns, bool safeOnly) {
    RefillIfRendered();
    // What came in first, so a Note Off the sender sent for it follows it.
    bool thruHeld = false;
    thru_.Drain([&](InputKind, uint32_t n, const uint8_t* b, uint32_t) {
        if (safeOnly && MayLoadSamples(b)) return !(thruHeld = true);
        const bool noteOn = midi::StartsNote(n, b);
        if (noteOn && skipNoteOns) return true;
        if (noteOn && paced_) {
            if (noteOnsLeft_ == 0) return !(thruHeld = true);
            --noteOnsLeft_;
        }
        engine_->Wake();
        Decode(n, b);
        if (safeOnly) playedAtPeriodStart_.fetch_add(1, std::memory_order_relaxed);
        return true;
    });
    if (thruHeld) return;
    queue_.Drain([this, skipNoteOns, safeOnly](uint32_t n, const uint8_t* b, uint32_t stamp) {
        // A hint that a later one for its channel has replaced.
        if ((stamp & kHint) && stamp != (kHint | (hints_[b[0] & 0x0F].load(std::memory_order_acquire) & ~kHint)))
            return true;
        if (safeOnly && MayLoadSamples(b)) return false;  // it and what follows wait for the player
        const bool noteOn = midi::StartsNote(n, b);
        if (noteOn && skipNoteOns) return true;
        if (noteOn && paced_) {
            if (noteOnsLeft_ == 0) return false;  // it and what follows wait for the next period
            --noteOnsLeft_;
        }
        engine_->Wake();  // the next period renders, and FluidSynth takes this in then
        Decode(n, b);
        if (safeOnly) playedAtPeriodStart_.fetch_add(1, std::memory_order_relaxed);
        return true;
    });
}

bool SynthPlayer::AskLoad(const SoundfontChoice& choice) {
    std::lock_guard lock(soundsMutex_);
    // The one it replaces was never heard: it is no longer a choice to
    // fall back on.
    if (inFlight_) options_.users->Forget(*inFlight_);
    // The choice lands now: a port that opens while this one loads (a Device
    // switch) plays it too, and nothing lands later behind the user's back.
    options_.users->Choose(choice);
    inFlight_ = loadAsked_ = choice;
    if (ready_) discard_.push_back(*std::exchange(ready_, std::nullopt));
    loadResult_.reset();
    asked_.fetch_add(1, std::memory_order_acq_rel);
    return !std::exchange(preparing_, true);
}

bool SynthPlayer::PrepareAsked() {
    std::vector<SynthEngine::Prepared> discard;
    SoundfontChoice choice;
    uint64_t asked = 0;
    {
        std::lock_guard lock(soundsMutex_);
        discard.swap(discard_);
        preparing_ = loadAsked_.has_value();
        if (preparing_) {
            choice = *std::exchange(loadAsked_, std::nullopt);
            asked = asked_.load(std::memory_order_acquire);
        }
    }
    // The engine is made: loads are asked for once its port is open, and its
    // loader thread made it first.
    for (SynthEngine::Prepared& p : discard) engine_->Discard(std::move(p));
    if (!preparing_) return false;
    auto moot = [this, asked] {
        return asked_.load(std::memory_order_acquire) != asked || abandoned_.load(std::memory_order_acquire);
    };
    SynthEngine::ChannelPresets presets;
    for (size_t c = 0; c < 16; ++c)
        if (const int32_t p = presets_[c].load(std::memory_order_acquire); p >= 0) presets[c] = {p >> 8, p & 0xFF};
    SynthEngine::Prepared prepared = engine_->Prepare(choice.path, true, presets, moot);
    std::lock_guard lock(soundsMutex_);
    if (moot()) {
        // A newer choice follows, or the port has closed (whose next opening
        // loads the choice itself): this one says nothing.
        discard_.push_back(std::move(prepared));
    } else {
        ready_ = std::move(prepared);
        readyAsked_ = asked;
    }
    return true;
}

void SynthPlayer::InstallIfPrepared() {
    std::optional<SynthEngine::Prepared> prepared;
    SoundfontChoice choice;
    uint64_t asked = 0;
    {
        std::lock_guard lock(soundsMutex_);
        if (!ready_ || !inFlight_) return;
        prepared = std::exchange(ready_, std::nullopt);
        choice = *inFlight_;
        asked = readyAsked_;
    }
    const std::string path = prepared->path;
    // Note Ons the pace still holds back were played before the change:
    // sounding after it, on the new soundfont, they would be late and
    // wrong. What else waits (Note Offs, controllers) goes in now.
    if (prepared->problem.empty()) Drain(true);
    std::string problem = engine_->Install(std::move(*prepared));
    if (problem.empty()) PresetsChanged(-1, true);
    bool latest;
    {
        std::lock_guard lock(soundsMutex_);
        // A newer choice came while this went in: it answers for both.
        latest = asked_.load(std::memory_order_acquire) == asked;
        if (latest) inFlight_.reset();
    }
    // A choice that gave way was taken out of the record as it gave way, and
    // says nothing; one that went in still says what plays.
    if (abandoned_.load(std::memory_order_acquire)) {
        if (!problem.empty() && latest) options_.users->Forget(choice);
        return;
    }
    if (problem.empty()) {
        report_("built-in synthesizer plays the soundfont " + path);
    } else if (latest) {
        options_.users->Forget(choice);
        problem = path + " " + problem;
        report_("soundfont " + problem + "; " +
                (engine_->SoundfontPath().empty() ? std::string("none plays") : engine_->SoundfontPath() + " plays on"));
    }
    Publish(latest ? std::optional<std::string>(std::move(problem)) : std::nullopt);
}

void SynthPlayer::Publish(std::optional<std::string> result) {
    {
        std::lock_guard lock(soundsMutex_);
        programNames_ = engine_->PlaysUsersSoundfont() ? engine_->ProgramNames() : std::vector<std::string>{};
        soundfontPath_ = engine_->SoundfontPath();
        if (result) loadResult_ = std::move(result);
        published_ = true;
    }
    std::lock_guard tell(changedMutex_);
    if (changed_) changed_();
}

std::optional<std::string> SynthPlayer::TakeLoadResult() {
    std::lock_guard lock(soundsMutex_);
    return std::exchange(loadResult_, std::nullopt);
}

std::vector<std::string> SynthPlayer::ProgramNames() const {
    std::lock_guard lock(soundsMutex_);
    return programNames_;
}

std::string SynthPlayer::SoundfontPath() const {
    std::lock_guard lock(soundsMutex_);
    return soundfontPath_;
}

void SynthPlayer::SetOnChanged(std::function<void()> changed) {
    std::lock_guard lock(changedMutex_);
    changed_ = std::move(changed);
    // The loader may have been quicker than the listener: it hears the news now.
    bool published;
    {
        std::lock_guard sounds(soundsMutex_);
        published = published_;
    }
    if (changed_ && published) changed_();
}

namespace {
constexpr uint8_t kAllSoundOff = 120, kAllNotesOff = 123, kOmniOff = 124, kMonoOn = 126;
}  // namespace

void SynthPlayer::ReleaseKeysDown(int channel) {
    for (int key = 0; key < 128; ++key)
        if (keysDown_[size_t(channel)].test(size_t(key))) fluid_synth_noteoff(engine_->Synth(), channel, key);
    keysDown_[size_t(channel)].reset();
}

void SynthPlayer::Decode(uint32_t count, const uint8_t* bytes) {
    fluid_synth_t* synth = engine_->Synth();
    const uint8_t status = bytes[0];
    const int ch = midi::Channel(status);
    // FluidSynth's results are not port failures: a note on a channel
    // without a preset (no soundfont) simply does not sound.
    switch (midi::Kind(status)) {
    case midi::kNoteOff:
        keysDown_[ch].reset(bytes[1] & 0x7F);
        fluid_synth_noteoff(synth, ch, bytes[1]);
        break;
    case midi::kNoteOn:
        if (bytes[2] == 0) {
            keysDown_[ch].reset(bytes[1] & 0x7F);
            fluid_synth_noteoff(synth, ch, bytes[1]);
            break;
        }
        // A key struck again while down: its one Note Off is to end it. In
        // poly mode FluidSynth releases the key's voice here anyway; with
        // the legato pedal or Mono On it keeps a list of keys down, where
        // each strike was one more, and one Note Off left the note on.
        if (keysDown_[ch].test(bytes[1] & 0x7F)) fluid_synth_noteoff(synth, ch, bytes[1]);
        keysDown_[ch].set(bytes[1] & 0x7F);
        fluid_synth_noteon(synth, ch, bytes[1], bytes[2]);
        break;
    case midi::kKeyPressure: fluid_synth_key_pressure(synth, ch, bytes[1], bytes[2]); break;
    case midi::kControlChange:
        // The mode messages (Omni Off, Omni On, Mono On, Poly On): FluidSynth
        // may make a smaller channel group of them and turn the channels
        // past it off, where no Note Off or pedal reaches what sounds. So
        // what sounds is silenced first, and all but Mono On (whose value is
        // the group's size) carry 0, as MIDI has them, not a size.
        if (bytes[1] >= kOmniOff) {
            for (int c = 0; c < 16; ++c) {
                ReleaseKeysDown(c);
                fluid_synth_all_sounds_off(synth, c);
            }
            fluid_synth_cc(synth, ch, bytes[1], bytes[1] == kMonoOn ? bytes[2] : 0);
        } else {
            // All Sound Off and All Notes Off leave FluidSynth's list of keys
            // down (legato pedal, Mono mode) as it was, and a Note Off later
            // brought back the key before it, which nothing then ended.
            if (bytes[1] == kAllSoundOff || bytes[1] == kAllNotesOff) ReleaseKeysDown(ch);
            fluid_synth_cc(synth, ch, bytes[1], bytes[2]);
        }
        break;
    case midi::kProgramChange:
        fluid_synth_program_change(synth, ch, bytes[1]);
        programChanges_.fetch_add(1, std::memory_order_relaxed);
        PresetsChanged(ch);
        break;
    case midi::kChannelPressure: fluid_synth_channel_pressure(synth, ch, bytes[1]); break;
    case midi::kPitchBend: fluid_synth_pitch_bend(synth, ch, bytes[1] | (bytes[2] << 7)); break;
    default:
        if (status == midi::kSysExStart) {
            // FluidSynth takes the bytes between F0 and F7.
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(count) - 2,
                              nullptr, nullptr, nullptr, 0);
            PresetsChanged(-1);  // a GS or XG reset, a part's mode
        } else if (status == midi::kSystemReset) {
            for (auto& keys : keysDown_) keys.reset();
            fluid_synth_system_reset(synth);
            PresetsChanged(-1);
        }
        break;  // other system messages mean nothing to a synth
    }
}
