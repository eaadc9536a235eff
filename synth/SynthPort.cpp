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
#include "FluidLogs.h"
#include "MessageRing.h"
#include "BankProgram.h"
#include "MidiBytes.h"

class SynthPort::Core {
public:
    Core(const SynthOptions& options, ReportFn report) : player_(options, std::move(report)) {}
    // The audio thread stops while all it calls is still here.
    ~Core() {
        if (SynthEngine* engine = player_.Made()) engine->CloseAudio();
    }
    // Runs on the loader thread, from start to stop; core keeps itself
    // alive, since the port may be gone before it ends.
    static void Load(std::shared_ptr<Core> core);
    void Stop();
    bool WaitFinished(std::chrono::milliseconds limit);
    // stamp: 0, or a hint's (see Prepare).
    MidiStatus Send(uint32_t count, const uint8_t* bytes, uint32_t stamp = 0);
    bool Thru(InputKind kind, uint32_t count, const uint8_t* bytes) {
        // JACK's: played now, on its real-time thread, when the player is
        // idle (a try, never a wait) and no call can free samples (see
        // SynthPlayer::Watching): the synthesizer's client runs after ours
        // (see AudioPath::afterOurClient), so it sounds in this cycle. Every
        // other call into the synth is made with consumer_ held, so its own
        // lock is free then.
        if (kind == InputKind::Jack) {
            std::unique_lock hold(consumer_, std::try_to_lock);
            if (hold && player_.PlayThruNow(kind, count, bytes)) return true;
        }
        if (!player_.PushThru(kind, count, bytes)) return false;
        WakeLoader();
        return true;
    }
    // The audio thread, at each period's start: what was sent and has not
    // played yet (the loader thread not awake yet) plays now, so it sounds
    // in this period, as a JACK peer's callback would play it. A try, never
    // a wait; the player decides what is safe here.
    void PlayBeforePeriod() {
        if (player_.NothingWaits()) return;
        std::unique_lock hold(consumer_, std::try_to_lock);
        if (hold) player_.PlayWaitingNow();
    }
    uint32_t NextHint(uint8_t channel) { return player_.NextHint(channel); }
    uint64_t ProgramChangesPlayed() const { return player_.ProgramChangesPlayed(); }
    // GUI thread.
    void PlayerNear(bool near);
    SynthPlayer& Player() { return player_; }
    const SynthEngine& Engine() const {
        WaitReady();
        return player_.Engine();
    }
    // Wakes the loader thread: a system call only when it sleeps on it.
    void WakeLoader();
    void WaitReady() const;

private:
    void Run();
    // At the close, with the audio still running: what was sent plays, a
    // release fades, and what still sounds then is turned down over a few
    // periods instead of stopping dead (a click). About 200 ms at most.
    void FadeOut();

    SynthPlayer player_;
    std::mutex consumer_;            // held by whoever plays the queue
    std::atomic<uint32_t> wake_{0};  // bumped by each send to wake the loader thread
    std::atomic<bool> stop_{false};
    // A path whose driver has died, as its log said; set on the dying thread.
    std::atomic<const AudioPath*> lost_{nullptr};
    std::atomic<bool> near_{false};  // the player's at the keyboard; the GUI thread writes
    uint64_t errorListener_ = 0;
    mutable std::mutex stateMutex_;
    mutable std::condition_variable stateChanged_;
    bool ready_ = false;     // the soundfont and the audio output are in
    bool finished_ = false;  // the loader thread has ended
};

SynthPort::SynthPort(const SynthOptions& options, ReportFn report)
    : core_(std::make_shared<Core>(options, std::move(report))) {
    // Loading the soundfont takes longer than the whole start-up may; it
    // runs beside it, and messages wait in order until it is done.
    std::thread(&Core::Load, core_).detach();
}

SynthPort::~SynthPort() {
    core_->Player().SetOnChanged(nullptr);  // whoever listens may go with us
    core_->Player().Abandon();
    core_->Stop();
    // Closing the audio output can wait on its server; the GUI does not. A
    // soundfont still being read there is not waited for: its trial stops,
    // and whoever owns the core last closes everything.
    RunBounded(
        [core = std::move(core_)]() mutable {
            core->WaitFinished(std::chrono::hours(24));
            core.reset();  // the last owner closes the audio output and frees the synth
        },
        kCloseLimit);
}

MidiStatus SynthPort::Send(uint32_t count, const uint8_t* bytes) { return core_->Send(count, bytes); }

bool SynthPort::Thru(InputKind kind, uint32_t count, const uint8_t* bytes, uint32_t) {
    return core_->Thru(kind, count, bytes);
}

const SynthEngine& SynthPort::Engine() const { return core_->Engine(); }

void SynthPort::Core::Load(std::shared_ptr<Core> core) {
    Core& c = *core;
    {
        std::lock_guard hold(c.consumer_);
        c.player_.Make();
        // The audio thread asks this thread to count the voices once its
        // output has gone quiet (it may not call FluidSynth's API itself).
        c.player_.Engine().Gate().SetAsk([&c] { c.WakeLoader(); });
        c.player_.Engine().PlayBeforeEachPeriod([&c] { c.PlayBeforePeriod(); });
        // No device: nothing will render, but this thread still plays what
        // comes, so a press never waits for a program's samples to load.
        if (!c.stop_.load() && !c.player_.Engine().OpenAudio()) c.player_.SetPaced(false);
    }
    {
        std::lock_guard lock(c.stateMutex_);
        c.ready_ = true;
    }
    c.stateChanged_.notify_all();
    c.errorListener_ = AddDriverDeathListener([&c](const AudioPath& dead) {
        c.lost_.store(&dead, std::memory_order_release);
        c.WakeLoader();
    });
    c.Run();
    RemoveDriverDeathListener(c.errorListener_);
    if (c.player_.Engine().HasAudio()) c.FadeOut();
    {
        std::lock_guard lock(c.stateMutex_);
        c.finished_ = true;
    }
    c.stateChanged_.notify_all();
}

void SynthPort::Core::WakeLoader() {
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

void SynthPort::Core::FadeOut() {
    using namespace std::chrono;
    SynthEngine& engine = player_.Engine();
    const PeriodCount* periods = engine.AudioPeriods();
    auto onePeriod = [periods] {
        const uint64_t seen = periods->rendered.load(std::memory_order_acquire);
        const auto end = steady_clock::now() + milliseconds(10);
        while (periods->rendered.load(std::memory_order_acquire) == seen && steady_clock::now() < end)
            std::this_thread::sleep_for(microseconds(500));
    };
    std::lock_guard hold(consumer_);
    player_.SetPaced(false);
    player_.Play();  // the last Note Offs, from the port's closing
    const auto end = steady_clock::now() + milliseconds(60);
    bool sounding = true;
    while (sounding && steady_clock::now() < end) {
        engine.KeyedVoices();  // an API call: FluidSynth counts the voices that ended
        sounding = engine.ActiveVoices() > 0;
        if (sounding) onePeriod();
    }
    if (!sounding) return;
    fluid_synth_t* synth = engine.Synth();
    const float gain = fluid_synth_get_gain(synth);
    for (int step = 15; step >= 0; --step) {
        fluid_synth_set_gain(synth, gain * float(step) / 16.0f);
        onePeriod();
    }
    onePeriod();  // the last step rendered
}

void SynthPort::Core::Stop() {
    stop_.store(true, std::memory_order_release);
    WakeLoader();
}

bool SynthPort::Core::WaitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(stateMutex_);
    return stateChanged_.wait_for(lock, limit, [this] { return finished_; });
}

void SynthPort::Core::Run() {
    while (!stop_.load(std::memory_order_acquire)) {
        const uint32_t seen = wake_.load(std::memory_order_acquire);
        bool heldBack, watching;
        {
            std::lock_guard hold(consumer_);
            SynthEngine& engine = player_.Engine();
            // Nothing renders any more where no other path opens; this
            // thread still plays what comes.
            const AudioPath* lost = lost_.exchange(nullptr, std::memory_order_acq_rel);
            if (lost && lost == engine.OpenPath() && !engine.PlayOnAfterLoss(lost->deathWhy)) player_.SetPaced(false);
            heldBack = player_.Play();
            watching = player_.Watching();
            IdleGate& gate = engine.Gate();
            if (gate.Asked()) gate.Looked(engine.ActiveVoices() == 0);
            engine.PlayerNear(near_.load(std::memory_order_acquire));
        }
        // Held back for the next period, or voices watched: look again soon
        // (the audio thread wakes nobody), sooner for a send; otherwise sleep
        // until a send.
        if (heldBack)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        else if (watching)
            for (int i = 0; i < 8 && wake_.load(std::memory_order_acquire) == seen && !stop_.load(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(250));
        else
            wake_.wait(seen, std::memory_order_acquire);
    }
}

void SynthPort::LoadSoundfont(const SoundfontChoice& choice) {
    if (!core_->Player().AskLoad(choice)) return;  // the preparer at work takes it next
    // Read on a thread of its own, while the loader thread plays on; each
    // one read, the loader puts it in.
    RunBounded(
        [core = core_] {
            core->WaitReady();
            while (core->Player().PrepareAsked()) core->WakeLoader();
        },
        std::chrono::milliseconds(0));
}
std::optional<std::string> SynthPort::TakeLoadResult() { return core_->Player().TakeLoadResult(); }
std::vector<std::string> SynthPort::ProgramNames() const { return core_->Player().ProgramNames(); }
std::string SynthPort::SoundfontPath() const { return core_->Player().SoundfontPath(); }
void SynthPort::SetOnChanged(std::function<void()> changed) { core_->Player().SetOnChanged(std::move(changed)); }

void SynthPort::Core::WaitReady() const {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return ready_; });
}

MidiStatus SynthPort::Core::Send(uint32_t count, const uint8_t* bytes, uint32_t stamp) {
    if (player_.Push(count, bytes, stamp) != MidiStatus::Ok) return MidiStatus::Dropped;
    WakeLoader();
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
uint64_t SynthPort::PlayedAtOnce() const { return core_->Player().PlayedAtOnce(); }
uint64_t SynthPort::PlayedAtPeriodStart() const { return core_->Player().PlayedAtPeriodStart(); }

void SynthPort::PlayerNear(bool near) { core_->PlayerNear(near); }

void SynthPort::Core::PlayerNear(bool near) {
    // The loader hands it to the audio output, which starts a stopped stream.
    near_.store(near, std::memory_order_release);
    WakeLoader();
}

