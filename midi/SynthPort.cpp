#include "SynthPort.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "BoundedCall.h"
#include "LibraryLogs.h"
#include "MessageRing.h"
#include "BankProgram.h"
#include "MidiBytes.h"

class SynthPort::Core {
public:
    Core(const SynthOptions& options, ReportFn report, std::shared_ptr<SoundfontChoice> choice)
        : options_(options), report_(std::move(report)), choice_(std::move(choice)) {}
    // Runs on the loader thread, from start to stop; core keeps itself
    // alive, since the port may be gone before it ends.
    static void Load(std::shared_ptr<Core> core, bool audio);
    void Stop();
    bool WaitFinished(std::chrono::milliseconds limit);
    // stamp: 0, or a hint's (see Prepare).
    MidiStatus Send(uint32_t count, const uint8_t* bytes, uint32_t stamp = 0);
    // A new hint for channel 0..15: its stamp. GUI thread.
    uint32_t NextHint(uint8_t channel) { return kHint | (++hints_[channel & 0x0F] & ~kHint); }
    uint64_t ProgramChangesPlayed() const { return programChanges_.load(); }
    // GUI thread.
    void PlayerNear(bool near);
    void Render(float* left, float* right, int frames);
    // The soundfont's side (see SoundfontSounds); any thread.
    void RequestLoad(const std::string& path);
    std::optional<std::string> TakeLoadResult();
    std::vector<std::string> ProgramNames() const;
    std::string SoundfontPath() const;
    void SetOnChanged(std::function<void()> changed);
    const SynthEngine& Engine() const {
        WaitReady();
        return *engine_;
    }

private:
    void Run();
    void WaitReady() const;
    void DrainLocked();  // with consumer_ held
    // At the close, with the audio still running: what was sent plays, a
    // release fades, and what still sounds then is turned down over a few
    // periods instead of stopping dead (a click). About 200 ms at most.
    void FadeOut();
    // With consumer_ held: a period has been rendered since the last look,
    // so FluidSynth has taken in what it was given.
    void RefillIfRendered();
    void Decode(uint32_t count, const uint8_t* bytes);
    // With consumer_ held: a load asked for, if any; then what it changed
    // is published.
    void LoadIfAsked();
    // With consumer_ held: the names and the path of the soundfont that
    // plays now, for the GUI thread; then tells.
    void Publish(std::optional<std::string> result);

    SynthOptions options_;
    ReportFn report_;
    std::shared_ptr<SoundfontChoice> choice_;
    // What the GUI thread reads of the soundfont, and the load it asked for.
    mutable std::mutex soundsMutex_;
    std::optional<std::string> loadAsked_;   // a path
    std::optional<std::string> loadResult_;  // the last load's, until taken
    std::vector<std::string> programNames_;
    std::string soundfontPath_;
    bool published_ = false;  // a soundfont has gone in, or a load failed
    std::atomic<bool> loadWaiting_{false};
    std::mutex changedMutex_;  // held while changed_ runs, and to replace it
    std::function<void()> changed_;
    std::unique_ptr<SynthEngine> engine_;  // made on the loader thread; read once ready_
    MessageRing<4096> queue_;
    std::mutex consumer_;              // held by whoever drains the queue
    std::atomic<bool> direct_{false};  // no audio thread: the sender drains
    std::atomic<uint32_t> wake_{0};    // bumped by each send to wake the loader thread
    std::atomic<bool> stop_{false};
    // FluidSynth takes in what it is given only when a period renders: voices
    // it cannot free meanwhile are voices it cannot start ("failed to
    // allocate"), so a burst while nothing renders (an audio path before its
    // first period, a stalled server, a stream being relinked) would lose
    // notes, the Note Offs of those that did start among them. Note Ons go
    // in at most kNoteOnsPerPeriod a rendered period; the rest wait here, in
    // order. Held by the consumer.
    static constexpr int kNoteOnsPerPeriod = 16;
    // A path whose driver has died, as its log said; set on the dying thread.
    std::atomic<const AudioPath*> lost_{nullptr};
    // Program hints: only a channel's latest is played, so stepping through
    // thirty programs loads one preset, not thirty. A hint's messages carry
    // its stamp and keep their place in the queue, so a Program Change sent
    // after it still wins.
    static constexpr uint32_t kHint = 0x80000000u;
    std::array<std::atomic<uint32_t>, 16> hints_{};  // the latest hint per channel; the GUI thread writes
    std::atomic<uint64_t> programChanges_{0};        // played into FluidSynth, for tests
    std::atomic<bool> near_{false};                  // the player's at the keyboard; the GUI thread writes
    std::atomic<SynthEngine*> made_{nullptr};        // engine_, once made
    uint64_t errorListener_ = 0;
    bool paced_ = true;       // false where nothing renders (no device)
    int noteOnsLeft_ = kNoteOnsPerPeriod;
    uint64_t renderedSeen_ = 0;
    std::atomic<uint64_t> offlineBlocks_{0};  // blocks rendered by Render, without audio
    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;
    bool ready_ = false;     // the soundfont and the audio output are in
    bool finished_ = false;  // the loader thread has ended
};

SynthPort::SynthPort(const SynthOptions& options, ReportFn report, std::shared_ptr<SoundfontChoice> choice)
    : core_(std::make_shared<Core>(options, std::move(report), std::move(choice))) {
    // Loading the soundfont takes longer than the whole start-up may; it
    // runs beside it, and messages wait in order until it is done.
    std::thread(&Core::Load, core_, options.audio).detach();
}

SynthPort::~SynthPort() {
    core_->SetOnChanged(nullptr);  // whoever listens may go with us
    core_->Stop();
    // Closing the audio output can wait on its server; the GUI does not.
    RunBounded(
        [core = std::move(core_)]() mutable {
            core->WaitFinished(std::chrono::hours(24));
            core.reset();  // the last owner closes the audio output and frees the synth
        },
        kCloseLimit);
}

MidiStatus SynthPort::Send(uint32_t count, const uint8_t* bytes) { return core_->Send(count, bytes); }

void SynthPort::Render(float* left, float* right, int frames) { core_->Render(left, right, frames); }

const SynthEngine& SynthPort::Engine() const { return core_->Engine(); }

void SynthPort::Core::Load(std::shared_ptr<Core> core, bool audio) {
    Core& c = *core;
    {
        std::lock_guard hold(c.consumer_);
        // Making the synth takes milliseconds (FluidSynth's tables); not on the GUI thread.
        c.engine_ = std::make_unique<SynthEngine>(c.options_, c.report_);
        // The audio thread asks this thread to count the voices once its
        // output has gone quiet (it may not call FluidSynth's API itself).
        c.engine_->Gate().SetAsk([&c] {
            c.wake_.fetch_add(1, std::memory_order_release);
            c.wake_.notify_one();
        });
        c.made_.store(c.engine_.get(), std::memory_order_release);
        c.engine_->Gate().SetNear(c.near_.load(std::memory_order_acquire));
        c.engine_->LoadSoundfont();
        c.DrainLocked();  // what was sent while the soundfont loaded, in order
        c.Publish(std::nullopt);
    }
    if (!audio) {
        // Offline: the owner renders, and from now on the sender plays at once.
        std::lock_guard hold(c.consumer_);
        c.DrainLocked();
        c.LoadIfAsked();
        c.direct_.store(true, std::memory_order_release);
    } else if (!c.stop_.load() && !c.engine_->OpenAudio()) {
        // No device: nothing will render, but this thread still plays what
        // comes, so a press never waits for a program's samples to load.
        std::lock_guard hold(c.consumer_);
        c.paced_ = false;
    }
    {
        std::lock_guard lock(c.stateMutex_);
        c.ready_ = true;
    }
    c.stateChanged_.notify_all();
    if (audio) {
        c.errorListener_ = AddFluidErrorListener([&c](const char* line) {
            const AudioPath* dead = DeadPathOf(line);
            if (!dead) return;
            c.lost_.store(dead, std::memory_order_release);
            c.wake_.fetch_add(1, std::memory_order_release);
            c.wake_.notify_one();
        });
        c.Run();
        RemoveFluidErrorListener(c.errorListener_);
        if (c.engine_->HasAudio()) c.FadeOut();
    }
    {
        std::lock_guard lock(c.stateMutex_);
        c.finished_ = true;
    }
    c.stateChanged_.notify_all();
}

void SynthPort::Core::FadeOut() {
    using namespace std::chrono;
    const PeriodCount* periods = engine_->AudioPeriods();
    auto onePeriod = [periods] {
        const uint64_t seen = periods->rendered.load(std::memory_order_acquire);
        const auto end = steady_clock::now() + milliseconds(10);
        while (periods->rendered.load(std::memory_order_acquire) == seen && steady_clock::now() < end)
            std::this_thread::sleep_for(microseconds(500));
    };
    std::lock_guard hold(consumer_);
    paced_ = false;
    DrainLocked();  // the last Note Offs, from the port's closing
    const auto end = steady_clock::now() + milliseconds(60);
    bool sounding = true;
    while (sounding && steady_clock::now() < end) {
        engine_->KeyedVoices();  // an API call: FluidSynth counts the voices that ended
        sounding = engine_->ActiveVoices() > 0;
        if (sounding) onePeriod();
    }
    if (!sounding) return;
    fluid_synth_t* synth = engine_->Synth();
    const float gain = fluid_synth_get_gain(synth);
    for (int step = 15; step >= 0; --step) {
        fluid_synth_set_gain(synth, gain * float(step) / 16.0f);
        onePeriod();
    }
    onePeriod();  // the last step rendered
}

void SynthPort::Core::Stop() {
    stop_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

bool SynthPort::Core::WaitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(stateMutex_);
    return stateChanged_.wait_for(lock, limit, [this] { return finished_; });
}

void SynthPort::Core::Run() {
    while (!stop_.load(std::memory_order_acquire)) {
        const uint32_t seen = wake_.load(std::memory_order_acquire);
        bool heldBack;
        {
            std::lock_guard hold(consumer_);
            // Nothing renders any more where no other path opens; this
            // thread still plays what comes.
            const AudioPath* lost = lost_.exchange(nullptr, std::memory_order_acq_rel);
            if (lost && lost == engine_->OpenPath() && !engine_->PlayOnAfterLoss(lost->deathWhy)) paced_ = false;
            DrainLocked();
            LoadIfAsked();
            IdleGate& gate = engine_->Gate();
            if (gate.Asked()) gate.Looked(engine_->ActiveVoices() == 0);
            gate.ResumeIfNear();
            heldBack = !queue_.Empty();
        }
        // Held back for the next period: look again soon (the audio thread
        // wakes nobody); otherwise sleep until a send.
        if (heldBack)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        else
            wake_.wait(seen, std::memory_order_acquire);
    }
}

void SynthPort::Core::RequestLoad(const std::string& path) {
    {
        std::lock_guard lock(soundsMutex_);
        loadAsked_ = path;
        loadResult_.reset();
    }
    loadWaiting_.store(true, std::memory_order_release);
    if (!options_.audio) {
        // Offline: the loader thread ends once ready; the caller loads.
        WaitReady();
        std::lock_guard hold(consumer_);
        DrainLocked();
        LoadIfAsked();
        return;
    }
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

void SynthPort::Core::LoadIfAsked() {
    if (!loadWaiting_.exchange(false, std::memory_order_acq_rel)) return;
    std::string path;
    {
        std::lock_guard lock(soundsMutex_);
        if (!loadAsked_) return;
        path = std::exchange(loadAsked_, std::nullopt).value();
    }
    std::string problem = engine_->LoadAnother(path);
    if (problem.empty()) {
        if (choice_) {
            std::lock_guard lock(choice_->mutex);
            choice_->path = path;
        }
        report_("built-in synthesizer plays the soundfont " + path);
    } else {
        problem = path + " " + problem;
        report_("soundfont " + problem + "; " +
                (engine_->SoundfontPath().empty() ? std::string("none plays") : engine_->SoundfontPath() + " plays on"));
    }
    Publish(std::move(problem));
}

void SynthPort::Core::Publish(std::optional<std::string> result) {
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

std::optional<std::string> SynthPort::Core::TakeLoadResult() {
    std::lock_guard lock(soundsMutex_);
    return std::exchange(loadResult_, std::nullopt);
}

std::vector<std::string> SynthPort::Core::ProgramNames() const {
    std::lock_guard lock(soundsMutex_);
    return programNames_;
}

std::string SynthPort::Core::SoundfontPath() const {
    std::lock_guard lock(soundsMutex_);
    return soundfontPath_;
}

void SynthPort::Core::SetOnChanged(std::function<void()> changed) {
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

void SynthPort::LoadSoundfont(const std::string& path) { core_->RequestLoad(path); }
std::optional<std::string> SynthPort::TakeLoadResult() { return core_->TakeLoadResult(); }
std::vector<std::string> SynthPort::ProgramNames() const { return core_->ProgramNames(); }
std::string SynthPort::SoundfontPath() const { return core_->SoundfontPath(); }
void SynthPort::SetOnChanged(std::function<void()> changed) { core_->SetOnChanged(std::move(changed)); }

void SynthPort::Core::RefillIfRendered() {
    // The synth's own time, whoever renders it: while a server is away a
    // stand-in renders, and what is played then plays in that silent time.
    const PeriodCount* periods = engine_->AudioPeriods();
    const uint64_t rendered = periods ? periods->rendered.load(std::memory_order_acquire)
                                      : offlineBlocks_.load(std::memory_order_relaxed);
    if (rendered != renderedSeen_) {
        renderedSeen_ = rendered;
        noteOnsLeft_ = kNoteOnsPerPeriod;
    }
}

void SynthPort::Core::DrainLocked() {
    RefillIfRendered();
    queue_.Drain([this](uint32_t n, const uint8_t* b, uint32_t stamp) {
        // A hint that a later one for its channel has replaced.
        if ((stamp & kHint) && stamp != (kHint | (hints_[b[0] & 0x0F].load(std::memory_order_acquire) & ~kHint)))
            return true;
        const bool noteOn = midi::Kind(b[0]) == midi::kNoteOn && n == 3 && b[2] > 0;
        if (noteOn && paced_) {
            if (noteOnsLeft_ == 0) return false;  // it and what follows wait for the next period
            --noteOnsLeft_;
        }
        engine_->Gate().Wake();  // the next period renders, and FluidSynth takes this in then
        Decode(n, b);
        return true;
    });
}

void SynthPort::Core::WaitReady() const {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return ready_; });
}

MidiStatus SynthPort::Core::Send(uint32_t count, const uint8_t* bytes, uint32_t stamp) {
    if (direct_.load(std::memory_order_acquire)) {
        std::lock_guard hold(consumer_);
        // Anything queued goes first; what the pace holds back waits behind it.
        if (!queue_.Push(count, bytes, stamp)) return MidiStatus::Dropped;
        DrainLocked();
        return MidiStatus::Ok;
    }
    if (!queue_.Push(count, bytes, stamp)) return MidiStatus::Dropped;
    // A system call only when the loader thread sleeps on it.
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    return MidiStatus::Ok;
}

void SynthPort::Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) {
    // What the next press sends anyway, played now on the loader thread, so
    // the press finds the samples in place. Sounding voices keep the preset
    // they started with.
    const uint32_t stamp = core_->NextHint(channel);
    midi::BankAndProgram(channel, bankMsb, bankLsb, program,
                         [&](uint32_t count, const uint8_t* bytes) { core_->Send(count, bytes, stamp); });
}

uint64_t SynthPort::ProgramChangesPlayed() const { return core_->ProgramChangesPlayed(); }

void SynthPort::PlayerNear(bool near) { core_->PlayerNear(near); }

void SynthPort::Core::PlayerNear(bool near) {
    // Either this or the loader, whichever comes second, leaves the gate
    // with the latest; the loader starts a stopped stream.
    near_.store(near, std::memory_order_release);
    if (SynthEngine* engine = made_.load(std::memory_order_acquire)) engine->Gate().SetNear(near);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

void SynthPort::Core::Decode(uint32_t count, const uint8_t* bytes) {
    fluid_synth_t* synth = engine_->Synth();
    const uint8_t status = bytes[0];
    const int ch = midi::Channel(status);
    // FluidSynth's results are not port failures: a note on a channel
    // without a preset (no soundfont) simply does not sound.
    switch (midi::Kind(status)) {
    case midi::kNoteOff: fluid_synth_noteoff(synth, ch, bytes[1]); break;
    case midi::kNoteOn:
        if (bytes[2] == 0) fluid_synth_noteoff(synth, ch, bytes[1]);
        else fluid_synth_noteon(synth, ch, bytes[1], bytes[2]);
        break;
    case midi::kKeyPressure: fluid_synth_key_pressure(synth, ch, bytes[1], bytes[2]); break;
    case midi::kControlChange: fluid_synth_cc(synth, ch, bytes[1], bytes[2]); break;
    case midi::kProgramChange:
        fluid_synth_program_change(synth, ch, bytes[1]);
        programChanges_.fetch_add(1, std::memory_order_relaxed);
        break;
    case midi::kChannelPressure: fluid_synth_channel_pressure(synth, ch, bytes[1]); break;
    case midi::kPitchBend: fluid_synth_pitch_bend(synth, ch, bytes[1] | (bytes[2] << 7)); break;
    default:
        if (status == midi::kSysExStart) {
            // FluidSynth takes the bytes between F0 and F7.
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(count) - 2,
                              nullptr, nullptr, nullptr, 0);
        } else if (status == midi::kSystemReset) {
            fluid_synth_system_reset(synth);
        }
        break;  // other system messages mean nothing to a synth
    }
}

void SynthPort::Core::Render(float* left, float* right, int frames) {
    WaitReady();
    // A period at a time, as an audio thread would, what waits going in
    // between them.
    const int block = std::max(1, options_.periodSize);
    for (int at = 0; at < frames; at += block) {
        if (direct_.load(std::memory_order_acquire)) {
            std::lock_guard hold(consumer_);
            DrainLocked();
        }
        engine_->RenderOffline(left + at, right + at, std::min(block, frames - at));
        offlineBlocks_.fetch_add(1, std::memory_order_relaxed);
    }
}

SynthBackend::SynthBackend(SynthOptions options, ReportFn report)
    : options_(std::move(options)), report_(std::move(report)), choice_(std::make_shared<SoundfontChoice>()) {
    // Set here, as the program starts and before any thread that reads the
    // environment does (setenv beside a getenv on another thread is unsafe).
    for (const AudioPath& path : AudioPaths())
        if (path.environment) path.environment(options_.sampleRate, options_.periodSize);
}

void SynthBackend::Enumerate(std::vector<PortEntry>& out) { out.push_back({kPortName, true}); }

std::unique_ptr<MidiPort> SynthBackend::Open(const std::string& name, std::string& error) {
    if (name != kPortName) {
        error = "no such synthesizer";
        return nullptr;
    }
    SynthOptions options = options_;
    {
        // A soundfont loaded while running plays on each later opening.
        std::lock_guard lock(choice_->mutex);
        if (!choice_->path.empty()) {
            options.soundfonts.insert(options.soundfonts.begin(), choice_->path);
            ++options.userChoices;
        }
    }
    return std::make_unique<SynthPort>(options, report_, choice_);
}
