#pragma once

// A capture stream on the PipeWire test sink's monitor that notes when sound
// starts (the first sample above -40 dBFS, on CLOCK_MONOTONIC, as the sink
// played it) and whether the sink is quiet. For the latency benchmarks.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>


#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioOutput.h"
#include "PipeWireFixture.h"
#include "TestSupport.h"

inline constexpr int kRate = 48000;

class MonitorCapture {
public:
    std::atomic<int64_t> onsetNs{0};
    std::atomic<bool> quiet{true};
    // Cycles this capture stream missed: the machine's own xruns, to hold
    // the synth's against.
    std::atomic<uint64_t> skipped{0};

    bool Start() {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("capture", nullptr);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_TARGET_OBJECT,
            PipeWireServer::kSink, PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY, "128/48000", nullptr);
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "quinel-latency", props, &Events(), this);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.channels = 1;
        info.rate = kRate;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                              PW_STREAM_FLAG_RT_PROCESS),
                              params, 1) != 0)
            return false;
        return pw_thread_loop_start(loop_) == 0;
    }
    ~MonitorCapture() {
        if (loop_) pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }
    void Arm() {
        onsetNs.store(0);
        armed_.store(true);
    }

private:
    static const pw_stream_events& Events() {
        static const pw_stream_events e = [] {
            pw_stream_events ev{};
            ev.version = PW_VERSION_STREAM_EVENTS;
            ev.process = &MonitorCapture::Process;
            return ev;
        }();
        return e;
    }
    static void Process(void* data) {
        auto* self = static_cast<MonitorCapture*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        if (!b) return;
        const spa_data& d = b->buffer->datas[0];
        pw_time t{};
        pw_stream_get_time_n(self->stream_, &t, sizeof t);
        // Counted as the synth's stream counts its own, the control.
        if (self->lastTicks_ && t.rate.denom)
            self->skipped += MissedCycles(t.ticks - self->lastTicks_, self->lastFrames_, t.rate.denom, kRate);
        self->lastTicks_ = t.ticks;
        self->lastFrames_ = d.chunk->size / sizeof(float);
        const auto* s = static_cast<const float*>(d.data);
        const uint32_t n = d.chunk->size / sizeof(float);
        // The monitor gives this cycle what the sink played the cycle before.
        const int64_t playedAt = t.now - int64_t(n) * 1000000000 / kRate;
        float peak = 0;
        for (uint32_t i = 0; s && i < n; ++i) {
            peak = std::max(peak, std::fabs(s[i]));
            if (self->armed_.load(std::memory_order_relaxed) && std::fabs(s[i]) > 0.01f) {
                self->onsetNs.store(playedAt + int64_t(i) * 1000000000 / kRate);
                self->armed_.store(false);
            }
        }
        self->quiet.store(peak < 0.001f);
        pw_stream_queue_buffer(self->stream_, b);
    }
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    std::atomic<bool> armed_{false};
    uint64_t lastTicks_ = 0;
    uint32_t lastFrames_ = 0;
};

