#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

// Lets the audio thread render nothing while the synth is silent: no voice
// sounds and the effects' tails have died away. A period is then silence
// written straight into the buffer.
//
// Two roles: the player (whoever plays messages into FluidSynth and may call
// its API: the loader thread, or the audio thread at a period's start, one at
// a time) and the audio thread as it renders. The player wakes the gate
// before each message, so the next period renders again (the one about to
// render, when the audio thread played it) and FluidSynth takes it in then.
// The audio thread puts the synth to sleep once its output has stayed below
// kSilent for kTailMs and the player has seen no active voice since its last
// message; it asks the player to look (ask) when its output has gone quiet.
class IdleGate {
public:
    static constexpr float kSilent = 1e-7f;  // -140 dBFS: FluidSynth's effects never reach exact zero
    static constexpr int kTailMs = 50;
    static constexpr int kAskAgainMs = 1000;  // quiet, but a voice was still active: look again

    // Off: every period renders, as without the gate.
    explicit IdleGate(bool enabled = true) : enabled_(enabled) {}

    // Player: before each message it plays into the synth.
    void Wake() { generation_.fetch_add(1, std::memory_order_seq_cst); }
    // Any thread: how many times the player has woken it so far.
    uint64_t Wakes() const { return generation_.load(std::memory_order_seq_cst); }
    // Player: whether it should count the synth's voices (the audio thread
    // asked, and no look has settled it since its last message).
    bool Asked() const { return asked_.load(std::memory_order_acquire); }
    // Player: the synth has no active voice now.
    void Looked(bool noVoice) {
        asked_.store(false, std::memory_order_release);
        if (noVoice) noVoicesAt_.store(generation_.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
    }
    // Player, before the audio thread runs: how the audio thread asks it to look.
    void SetAsk(std::function<void()> ask) { ask_ = std::move(ask); }

    // Audio thread, at the start of each period: false while asleep, and the
    // period is then silence.
    bool ShouldRender() const {
        return !enabled_ ||
               asleepAt_.load(std::memory_order_seq_cst) != generation_.load(std::memory_order_seq_cst);
    }
    // The loudest of n samples.
    static float Peak(const float* samples, int n) {
        float peak = 0;
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }
    // Audio thread, after a period of frames at rate is rendered, its
    // loudest sample peak.
    void Rendered(float peak, int frames, int rate) {
        if (!enabled_ || rate <= 0) return;  // a rate not known yet
        const int tail = rate * kTailMs / 1000, again = rate * kAskAgainMs / 1000;
        const uint64_t generation = generation_.load(std::memory_order_seq_cst);
        if (generation != seen_) quiet_ = 0;  // a message since: its sound may yet come
        seen_ = generation;
        const int before = quiet_;
        quiet_ = peak < kSilent ? std::min(quiet_ + frames, 1 << 30) : 0;
        if (quiet_ < tail) return;
        if (noVoicesAt_.load(std::memory_order_seq_cst) == generation) {
            asleepAt_.store(generation, std::memory_order_seq_cst);
            return;
        }
        // Quiet now, or quiet for another while: is a voice still active?
        const bool crossed = before < tail || before / again != quiet_ / again;
        if (crossed && !asked_.exchange(true, std::memory_order_acq_rel) && ask_) ask_();
    }
    // Whether the audio thread is rendering nothing now, for tests.
    bool Asleep() const { return !ShouldRender(); }

private:
    const bool enabled_;
    std::atomic<uint64_t> generation_{1};  // moved by the player at each message
    std::atomic<uint64_t> noVoicesAt_{0};  // the generation the player last saw no voice in
    std::atomic<uint64_t> asleepAt_{0};    // the generation the audio thread fell asleep in
    std::atomic<bool> asked_{false};
    std::function<void()> ask_;
    int quiet_ = 0;        // audio thread: frames in a row below kSilent
    uint64_t seen_ = 0;    // audio thread: the generation of its last period
};
