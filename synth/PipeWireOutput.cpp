#include "AudioOutput.h"

#include "AudioPaths.h"
#include "ClientName.h"

#include <fluidsynth.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <mutex>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kStride = sizeof(float) * kChannels;
// While the daemon is away, time goes on for the synth in steps this long,
// and a reconnection is tried every so many steps.
constexpr int kIdleStepMs = 20;
constexpr int kStepsPerRetry = 25;
// Asleep this long, and the player away from the keyboard, the stream stops
// (pw_stream_set_active), so the graph may run at its own quantum and the
// device suspend; the next message, or the player coming back, starts it
// again. Starting costs the first note a few ms more (a device resumes),
// which the player's coming back hides.
constexpr int kPauseAfterS = 10;

}  // namespace

uint64_t MissedCycles(uint64_t ticksMoved, uint32_t lastFrames, uint32_t graphRate, uint32_t streamRate) {
    if (!lastFrames || !graphRate || !streamRate) return 0;
    // The last cycle in graph ticks; a cycle is whole, so half a cycle more
    // than it is one missed, and so on.
    const double cycle = double(lastFrames) * graphRate / streamRate;
    const double cycles = double(ticksMoved) / cycle;
    return cycles < 1.5 ? 0 : uint64_t(cycles - 0.5);
}

namespace {

class PipeWireOutput final : public AudioOutput {
public:
    PipeWireOutput(fluid_synth_t* synth, IdleGate& gate, int rate, int quantum, ReportFn report,
                   std::function<void()> beforePeriod)
        : AudioOutput(std::move(beforePeriod)), synth_(synth), gate_(gate), rate_(rate), quantum_(quantum),
          report_(std::move(report)) {}

    ~PipeWireOutput() override {
        if (loop_) pw_thread_loop_stop(loop_);  // no loop callback runs after this
        DropConnection();
        for (spa_source* source : {timer_, idleTimer_, resume_})
            if (source) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), source);
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    bool Open() {
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new("quinel-pipewire", nullptr);
        if (!loop_) return false;
        // client-rt.conf gives the stream's data thread real-time priority where allowed.
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                  pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf",
                                                    PW_KEY_APP_NAME, kClientName, nullptr),
                                  0);
        if (!context_ || !Connect()) return false;
        pw_loop* loop = pw_thread_loop_get_loop(loop_);
        timer_ = pw_loop_add_timer(loop, &PipeWireOutput::OnTimer, this);
        idleTimer_ = pw_loop_add_timer(loop, &PipeWireOutput::OnIdleTimer, this);
        resume_ = pw_loop_add_event(loop, &PipeWireOutput::OnResume, this);
        if (!timer_ || !idleTimer_ || !resume_) return false;
        timespec second{1, 0};
        pw_loop_update_timer(loop, idleTimer_, &second, &second, false);
        return pw_thread_loop_start(loop_) == 0;
    }

    // The player's thread, before each message: the first after a pause
    // starts the stream again.
    void Wake() override { ResumeIfPaused(); }
    // The player's thread. The stream does not stop while the player is
    // near, and a stopped one starts as the player comes back.
    void PlayerNear(bool near) override {
        near_.store(near, std::memory_order_seq_cst);
        if (near) ResumeIfPaused();
    }

private:
    // On the loop thread, or before it starts.
    bool Connect() {
        lastTicks_ = 0;  // a new stream, a new clock
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) return false;
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &PipeWireOutput::OnCoreError;
            return e;
        }();
        spa_zero(coreListener_);
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);

        const std::string description = std::string(kClientName) + " built-in synthesizer";
        char latency[32], rate[32];
        std::snprintf(latency, sizeof latency, "%d/%d", quantum_, rate_);
        std::snprintf(rate, sizeof rate, "1/%d", rate_);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_APP_NAME, kClientName, PW_KEY_NODE_NAME, kClientName, PW_KEY_NODE_DESCRIPTION,
            description.c_str(), PW_KEY_NODE_LATENCY, latency, PW_KEY_NODE_RATE, rate, nullptr);
        stream_ = pw_stream_new(core_, kClientName, props);
        if (!stream_) return false;
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = &PipeWireOutput::OnProcess;
            return e;
        }();
        spa_zero(streamListener_);
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.channels = kChannels;
        info.rate = uint32_t(rate_);
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS);
        return pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
    }

    // On the loop thread, or once it has stopped. The stream's process
    // callback runs on PipeWire's data thread, which the loop's stop leaves
    // running: disconnecting takes the stream's node out of that thread and
    // waits until it has, so only then may our listener go (the data thread
    // walks the listener list as it calls process), and then the stream.
    void DropConnection() {
        if (stream_) {
            pw_stream_disconnect(stream_);
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
    }

    // On the stream's real-time data thread.
    static void OnProcess(void* data) {
        auto* self = static_cast<PipeWireOutput*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data) return;
        uint32_t frames = d.maxsize / kStride;
        if (b->requested && b->requested < frames) frames = uint32_t(b->requested);
        const PeriodCount::Start start = PeriodCount::Now();
        float* out = static_cast<float*>(d.data);
        // A stream that replaces a lost one takes the rendering over from the
        // timer at its first cycle; while the timer is at it, silence.
        int expected = kTimerRenders;
        if (self->renderer_.load(std::memory_order_acquire) != kStreamRenders &&
            !self->renderer_.compare_exchange_strong(expected, kStreamRenders, std::memory_order_acq_rel)) {
            std::fill(out, out + size_t(frames) * kChannels, 0.0f);
        } else {
            self->Render(out, int(frames));
        }
        d.chunk->offset = 0;
        d.chunk->stride = kStride;
        d.chunk->size = frames * kStride;
        b->size = frames;
        pw_stream_queue_buffer(self->stream_, b);
        pw_time t{};
        if (pw_stream_get_time_n(self->stream_, &t, sizeof t) == 0 && t.rate.denom) {
            const uint32_t graphRate = t.rate.denom;
            self->count_.rate.store(int(graphRate), std::memory_order_relaxed);
            // The graph's clock moving on by more than the last cycle: cycles
            // went by without this stream.
            if (self->lastTicks_)
                self->count_.skipped.fetch_add(
                    MissedCycles(t.ticks - self->lastTicks_, self->lastFrames_, graphRate, uint32_t(self->rate_)),
                    std::memory_order_relaxed);
            self->lastTicks_ = t.ticks;
            self->lastFrames_ = frames;
        }
        self->count_.Count(int(frames), start);
    }

    // Whoever renders now (see renderer_): frames into out, interleaved, or
    // silence while the synth is silent.
    void Render(float* out, int frames) {
        RenderGated(
            gate_, frames, rate_, [&] { return fluid_synth_write_float(synth_, frames, out, 0, kChannels, out, 1, kChannels); },
            [&](auto each) { each(out, frames * kChannels); });
    }

    // The player's thread: the loop thread starts a stream stopped for the
    // synth's sleep (once, however many ask).
    void ResumeIfPaused() {
        if (pausedForIdle_.load(std::memory_order_seq_cst) && pausedForIdle_.exchange(false, std::memory_order_seq_cst))
            pw_loop_signal_event(pw_thread_loop_get_loop(loop_), resume_);
    }

    // On the loop thread, once a second: a synth asleep long enough stops
    // the stream.
    static void OnIdleTimer(void* data, uint64_t) {
        auto* self = static_cast<PipeWireOutput*>(data);
        // Seconds asleep in one stretch: a message since the last look starts them over.
        const uint64_t woken = self->gate_.Wakes();
        self->asleepS_ = self->gate_.Asleep() && woken == self->wakesSeen_ ? self->asleepS_ + 1 : 0;
        self->wakesSeen_ = woken;
        if (self->asleepS_ < kPauseAfterS || self->paused_ || self->lost_ || !self->stream_ ||
            self->near_.load(std::memory_order_seq_cst))
            return;
        // Said first, then looked at again: a message or the player's coming
        // back from now on sees the pause and starts the stream (OnResume
        // runs after this); one that came before it is seen here.
        self->pausedForIdle_.store(true, std::memory_order_seq_cst);
        if (self->gate_.Wakes() != woken || self->near_.load(std::memory_order_seq_cst)) {
            self->pausedForIdle_.exchange(false, std::memory_order_seq_cst);
            return;
        }
        self->paused_ = true;
        pw_stream_set_active(self->stream_, false);
    }

    // On the loop thread, signalled by the first message after a pause.
    static void OnResume(void* data, uint64_t) {
        auto* self = static_cast<PipeWireOutput*>(data);
        self->asleepS_ = 0;
        if (!self->paused_) return;
        self->paused_ = false;
        if (self->stream_) pw_stream_set_active(self->stream_, true);
    }

    // On the loop thread.
    static void OnCoreError(void* data, uint32_t id, int, int res, const char*) {
        auto* self = static_cast<PipeWireOutput*>(data);
        if (id != PW_ID_CORE || res != -EPIPE) return;
        // The daemon went: its stream with it, and the timer keeps the
        // synth's time from here.
        self->DropConnection();
        self->renderer_.store(kTimerRenders, std::memory_order_release);
        if (self->lost_) return;
        self->lost_ = true;
        self->report_("PipeWire has gone away; the built-in synthesizer goes on silently and plays again when it is back");
        timespec step{0, kIdleStepMs * 1000000L};
        pw_loop_update_timer(pw_thread_loop_get_loop(self->loop_), self->timer_, &step, &step, false);
    }

    // On the loop thread, every step while the daemon is away: the synth's
    // time moves on, so nothing waits to burst out later; now and then a new
    // connection is tried.
    static void OnTimer(void* data, uint64_t) {
        auto* self = static_cast<PipeWireOutput*>(data);
        if (!self->lost_) return;
        if (self->renderer_.load(std::memory_order_acquire) == kStreamRenders) {
            // The new stream plays: only now is PipeWire back for a listener.
            self->lost_ = false;
            timespec off{0, 0};
            pw_loop_update_timer(pw_thread_loop_get_loop(self->loop_), self->timer_, &off, &off, false);
            self->report_("PipeWire is back; the built-in synthesizer plays through it again");
            return;
        }
        int expected = kTimerRenders;
        if (self->renderer_.compare_exchange_strong(expected, kTimerBusy, std::memory_order_acq_rel)) {
            const int frames = self->rate_ * kIdleStepMs / 1000;
            self->scratch_.resize(size_t(frames) * kChannels);
            self->Render(self->scratch_.data(), frames);
            self->renderer_.store(kTimerRenders, std::memory_order_release);
        }
        // A stream already made waits for its link (a session manager may
        // take seconds, or never come); only a lost one is made anew.
        if (self->stream_ || ++self->steps_ % kStepsPerRetry != 0) return;
        if (!self->Connect()) self->DropConnection();
    }

    fluid_synth_t* synth_;
    IdleGate& gate_;
    int rate_;
    int quantum_;
    ReportFn report_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    spa_source* timer_ = nullptr;
    spa_source* idleTimer_ = nullptr;
    spa_source* resume_ = nullptr;
    // Who renders the synth: the stream's data thread, or the loop thread's
    // timer while the daemon is away and until a new stream's first cycle.
    static constexpr int kStreamRenders = 0, kTimerRenders = 1, kTimerBusy = 2;
    std::atomic<int> renderer_{kStreamRenders};
    uint64_t lastTicks_ = 0;   // data thread only
    uint32_t lastFrames_ = 0;  // data thread only: the last cycle's frames
    bool lost_ = false;        // loop thread only
    bool paused_ = false;      // loop thread only: the stream is stopped while the synth sleeps
    std::atomic<bool> pausedForIdle_{false};  // set by the loop thread as it stops the stream, taken by the player's
    std::atomic<bool> near_{false};           // the player's at the keyboard
    int asleepS_ = 0;          // loop thread only: seconds the synth has slept
    uint64_t wakesSeen_ = 0;   // loop thread only: the gate's wakes at the last look
    uint64_t steps_ = 0;       // loop thread only: timer steps while the daemon is away
    std::vector<float> scratch_;  // loop thread only: what the timer renders into
};

}  // namespace

std::unique_ptr<AudioOutput> OpenPipeWire(const AudioPath&, const AudioPathContext& c) {
    auto out = std::make_unique<PipeWireOutput>(c.synth, *c.gate, c.sampleRate, c.periodSize, c.report, c.beforePeriod);
    if (!out->Open()) return nullptr;
    return out;
}
