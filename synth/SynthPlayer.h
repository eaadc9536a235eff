#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MessageRing.h"
#include "ThruRings.h"
#include "MidiStatus.h"
#include "Report.h"
#include "SynthEngine.h"


// Plays queued MIDI messages into the synth engine, in order, and the
// soundfont loads asked for between them. Knows no thread of its own: its
// owner decides who plays (SynthPort: its loader thread), and Make and Play
// are called by that one at a time, with the owner's consumer lock held.
//
// The queue takes messages from one sending thread (the GUI's) at a time.
// The prepare hint is three messages on the same queue: it keeps its place
// after a reset and is never lost while the soundfont loads; of a channel's
// hints waiting there, only the latest is played.
class SynthPlayer {
public:
    SynthPlayer(const SynthOptions& options, ReportFn report);
    ~SynthPlayer();

    // Player: makes the engine and loads its soundfont (slow), then plays
    // what was sent meanwhile and says what plays.
    void Make();
    SynthEngine& Engine() { return *engine_; }
    const SynthEngine& Engine() const { return *engine_; }
    // Any thread: the engine once Make has made it, else null.
    SynthEngine* Made() const { return made_.load(std::memory_order_acquire); }

    // Sender: queues a message; stamp is 0, or a hint's (NextHint). Dropped
    // when the queue is full (nothing has played it for a while), though
    // never the Note Off of a note that got in.
    MidiStatus Push(uint32_t count, const uint8_t* bytes, uint32_t stamp = 0);
    // An input's thread (see MidiPort::Thru): queues what came in; played
    // before what the sender queued. False when full.
    bool PushThru(InputKind kind, uint32_t count, const uint8_t* bytes);
    // An input's thread, the player's lock held (a try, never a wait): plays
    // what came in now, when nothing waits before it. False for what may load
    // samples (Program Changes, SysEx): those wait in the queue; and for a
    // Note On whose end the queue could not keep room for.
    bool PlayThruNow(InputKind kind, uint32_t count, const uint8_t* bytes);
    // Sender: a new hint for channel 0..15, its stamp.
    uint32_t NextHint(uint8_t channel) { return kHint | (++hints_[channel & 0x0F] & ~kHint); }

    // Player: plays what waits, as far as the pace allows, then a load asked
    // for, if any. True when messages are held back for the next period.
    bool Play();
    // Any thread: nothing waits to be played.
    bool NothingWaits() const { return queue_.Empty() && thru_.Empty(); }
    // The audio thread at a period's start, the player's lock held (a try,
    // never a wait): plays what waits now, so it sounds in this period, up
    // to the first message that may load samples (Program Changes, SysEx),
    // as far as the pace allows; nothing while a call may free samples (see
    // Watching). The rest waits for the player.
    void PlayWaitingNow();
    // Player: voices of a preset no channel plays any more still sound (a
    // Program Change, a reset, a soundfont put in): whichever call into
    // FluidSynth first follows the last one's end frees that preset's
    // samples, so nothing plays at once until it has been this thread's.
    // The owner looks again soon while this is true.
    bool Watching() const { return watch_ != Watch::None; }
    // Player: false where nothing renders (no device, the close): every Note
    // On goes in at once.
    void SetPaced(bool paced) { paced_ = paced; }
    // Player: where rendered periods are counted when the engine has no
    // audio output of its own (an owner that renders it); null for the
    // engine's.
    void CountRenderedIn(const std::atomic<uint64_t>* rendered) { rendered_ = rendered; }

    // The soundfont's side (see SoundfontSounds); any thread. A load asked
    // for is the user's latest choice from the moment it is asked for,
    // until it fails; one asked before it that has not played yet gives way
    // (its trial stops, and it says nothing). True when nobody prepares
    // loads now: the caller then runs PrepareAsked on a thread of its own.
    bool AskLoad(const SoundfontChoice& choice);
    // The preparer: reads the latest load asked for (slow: its trial and
    // FluidSynth's reading), while the player plays on the soundfont that
    // plays; its next Play puts it in. False, and nobody prepares any more,
    // once no load is asked for.
    bool PrepareAsked();
    std::optional<std::string> TakeLoadResult();
    std::vector<std::string> ProgramNames() const;
    std::string SoundfontPath() const;
    void SetOnChanged(std::function<void()> changed);

    // Any thread: the port has closed; a load that ends now says nothing
    // (nothing plays it), and the record already holds the choice.
    void Abandon() { abandoned_.store(true, std::memory_order_release); }
    // Program Changes played into FluidSynth so far, hints included; for tests.
    uint64_t ProgramChangesPlayed() const { return programChanges_.load(); }
    // Messages PlayThruNow played at once so far; for tests.
    uint64_t PlayedAtOnce() const { return playedAtOnce_.load(); }
    // Messages the audio thread played at a period's start so far; for tests.
    uint64_t PlayedAtPeriodStart() const { return playedAtPeriodStart_.load(); }

private:
    // A period has been rendered since the last look, so FluidSynth has
    // taken in what it was given.
    void RefillIfRendered();
    // skipNoteOns: the Note Ons that wait are dropped, the rest all go in.
    // safeOnly: it stops at the first message that may load samples.
    void Drain(bool skipNoteOns = false, bool safeOnly = false);
    void Decode(uint32_t count, const uint8_t* bytes);
    // A Note Off for each key down on channel, so FluidSynth holds none.
    void ReleaseKeysDown(int channel);
    // What may have left a preset behind on channel (-1: on every one;
    // fontChanged: a soundfont went in): the channels' presets are recorded
    // again, and the voices of those that changed watched.
    void PresetsChanged(int channel, bool fontChanged = false);
    // Whether the watched voices have ended, and then whether FluidSynth has
    // let go of them here.
    void LookAtWatched();
    // Synth frames rendered so far; and where two periods from then end.
    uint64_t Rendered() const;
    uint64_t SettledAt(std::optional<uint64_t> rendered = std::nullopt) const;
    // A load prepared, if any, goes in; then what it changed is published.
    void InstallIfPrepared();
    // The names and the path of the soundfont that plays now, for the GUI
    // thread; then tells.
    void Publish(std::optional<std::string> result);

    SynthOptions options_;
    ReportFn report_;
    std::unique_ptr<SynthEngine> engine_;
    std::atomic<SynthEngine*> made_{nullptr};
    MessageRing<4096> queue_;
    ThruRings thru_;
    // What the GUI thread reads of the soundfont, and the load it asked for.
    mutable std::mutex soundsMutex_;
    std::optional<SoundfontChoice> loadAsked_;  // not yet taken by the preparer
    std::optional<SoundfontChoice> inFlight_;   // asked for, and not yet in or failed
    std::optional<SynthEngine::Prepared> ready_;  // prepared for inFlight_, for the player
    uint64_t readyAsked_ = 0;                     // asked_ when it was
    std::vector<SynthEngine::Prepared> discard_;  // prepared for nothing now, for the preparer
    bool preparing_ = false;
    std::atomic<uint64_t> asked_{0};  // loads asked for so far
    std::optional<std::string> loadResult_;  // the last load's, until taken
    std::vector<std::string> programNames_;
    std::string soundfontPath_;
    bool published_ = false;  // a soundfont has gone in, or a load failed
    std::atomic<bool> abandoned_{false};
    std::mutex changedMutex_;  // held while changed_ runs, and to replace it
    std::function<void()> changed_;
    // FluidSynth takes in what it is given only when a period renders: voices
    // it cannot free meanwhile are voices it cannot start ("failed to
    // allocate"), so a burst while nothing renders (an audio path before its
    // first period, a stalled server, a stream being relinked) would lose
    // notes, the Note Offs of those that did start among them. Note Ons go
    // in at most kNoteOnsPerPeriod a rendered period; the rest wait in the
    // queue, in order.
    static constexpr int kNoteOnsPerPeriod = 16;
    bool paced_ = true;
    int noteOnsLeft_ = kNoteOnsPerPeriod;
    uint64_t renderedSeen_ = 0;
    const std::atomic<uint64_t>* rendered_ = nullptr;
    // Program hints: only a channel's latest is played, so stepping through
    // thirty programs loads one preset, not thirty. A hint's messages carry
    // its stamp and keep their place in the queue, so a Program Change sent
    // after it still wins.
    static constexpr uint32_t kHint = 0x80000000u;
    std::array<std::atomic<uint32_t>, 16> hints_{};  // the latest hint per channel; the sender writes
    // What each channel plays, for the preparer, who may not call the synth
    // (see SynthEngine::Prepare): bank << 8 | program, -1 for none.
    std::array<std::atomic<int32_t>, 16> presets_{};
    std::array<int64_t, 16> playing_{};  // the player's: font, bank and program
    // See Watching. Voices: the watched ones sound still; Settling: they
    // have ended, and a voice cut short may finish within two periods more.
    enum class Watch { None, Voices, Settling };
    Watch watch_ = Watch::None;
    static constexpr size_t kMaxVoices = 256;
    std::array<unsigned int, kMaxVoices> watched_{};  // voice ids
    size_t watchedCount_ = 0;
    uint64_t settleUntil_ = 0;  // synth frames
    std::chrono::steady_clock::time_point lookedAt_{};
    // Keys down in the synthesizer, channel by channel; whoever plays (Decode).
    std::array<std::bitset<128>, 16> keysDown_{};
    std::atomic<uint64_t> programChanges_{0};
    std::atomic<uint64_t> playedAtOnce_{0};
    std::atomic<uint64_t> playedAtPeriodStart_{0};
};
