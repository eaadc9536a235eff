// From a Note On handed to the built-in synth to its first sample above
// -40 dBFS at a PipeWire null sink, for each audio path in the same run: the
// synth's own PipeWire stream, and FluidSynth's pulseaudio driver through
// pipewire-pulse (the path QUINEL took before it had its own stream).
// Both clocks are CLOCK_MONOTONIC.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "InitSequence.h"
#include "PipeWireFixture.h"
#include "SynthPort.h"

namespace {

constexpr int kRate = 48000;
constexpr int kNotes = 16;

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Captures the sink's monitor and notes when sound starts and whether it is quiet.
class MonitorCapture {
public:
    std::atomic<int64_t> onsetNs{0};
    std::atomic<bool> quiet{true};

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
};

void Measure(const char* path, MonitorCapture& capture) {
    SynthOptions o = SynthOptions::Defaults();
    o.drivers = {path};
    std::string said;
    SynthPort synth(o, [&](const std::string& l) { said += l; });
    synth.Engine();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SendInitSequence([&](uint32_t n, const uint8_t* b) { return synth.Send(n, b); }, [](std::chrono::milliseconds) {});
    const uint8_t pc[2] = {0xC0, 0}, on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64}, cut[3] = {0xB0, 120, 0};
    synth.Send(2, pc);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    for (int i = 0; i < kNotes; ++i) {
        for (int w = 0; w < 200 && !capture.quiet.load(); ++w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 7 * i));  // not locked to the cycle
        capture.Arm();
        const int64_t t0 = NowNs();
        synth.Send(3, on);
        for (int w = 0; w < 1000 && capture.onsetNs.load() == 0; ++w) std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (const int64_t t1 = capture.onsetNs.load()) ms.push_back(double(t1 - t0) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        synth.Send(3, off);
        synth.Send(3, cut);
    }
    std::sort(ms.begin(), ms.end());
    const PeriodCount* p = synth.Engine().AudioPeriods();
    std::printf("%-11s %s\n", path, said.c_str());
    if (ms.empty()) {
        std::printf("            nothing reached the sink\n");
        return;
    }
    std::printf("            send to sound, %zu notes: median %.1f ms, min %.1f, max %.1f; longest period %.2f ms\n",
                ms.size(), ms[ms.size() / 2], ms.front(), ms.back(), p ? double(p->longestNs.load()) / 1e6 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    PipeWireServer server;
    if (!server.Start() || !server.StartPulse()) {
        std::fprintf(stderr, "cannot start the PipeWire test server\n");
        return 1;
    }
    MonitorCapture capture;
    if (!capture.Start()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int r = 0; r < rounds; ++r)
        for (const char* path : {"pipewire", "pulseaudio"}) Measure(path, capture);
    return 0;
}
