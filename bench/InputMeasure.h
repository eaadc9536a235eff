#pragma once

// What the input benchmarks measure with: a sink client that hears a Note On
// as MIDI and as sound, each at its frame on the server's clock, and notes
// sent from a source client at frames spread over the period.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "JackFixture.h"
#include "TestSupport.h"

namespace input_measure {

using namespace std::chrono_literals;

// MIDI in "in", audio in "quinel" and "fluid": the frame of the first Note
// On and of the first loud sample on each, once armed.
class Sink {
public:
    static constexpr const char* kName = "bench-sink";
    bool Start() {
        jack_status_t status;
        client_ = jack_client_open(kName, JackNoStartServer, &status);
        if (!client_) return false;
        midi_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        audio_[0] = jack_port_register(client_, "quinel", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        audio_[1] = jack_port_register(client_, "fluid", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Process, this);
        return midi_ && audio_[0] && audio_[1] && jack_activate(client_) == 0;
    }
    ~Sink() {
        if (client_) jack_client_close(client_);
    }
    void Arm() {
        noteAt.store(0);
        soundAt[0].store(0);
        soundAt[1].store(0);
        armed.store(true);
    }
    jack_client_t* Client() const { return client_; }
    std::atomic<bool> armed{false};
    std::atomic<uint32_t> noteAt{0};
    std::atomic<uint32_t> soundAt[2]{};

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* s = static_cast<Sink*>(arg);
        if (!s->armed.load()) return 0;
        const jack_nframes_t start = jack_last_frame_time(s->client_);
        void* buffer = jack_port_get_buffer(s->midi_, frames);
        const uint32_t n = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) == 0 && e.size == 3 && (e.buffer[0] & 0xF0) == 0x90 &&
                e.buffer[2] > 0 && s->noteAt.load() == 0)
                s->noteAt.store(start + e.time);
        }
        for (int k = 0; k < 2; ++k) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(s->audio_[k], frames));
            if (s->soundAt[k].load() != 0) continue;
            for (jack_nframes_t i = 0; i < frames; ++i)
                if (std::fabs(in[i]) > 0.001f) {
                    s->soundAt[k].store(start + i);
                    break;
                }
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* audio_[2]{};
};

inline void PrintFigures(const char* what, const std::vector<double>& v, int notes) {
    if (v.empty()) {
        std::printf("%-34s none of %d arrived\n", what, notes);
        return;
    }
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    auto at = [&](double q) { return s[size_t(std::lround(q * double(s.size() - 1)))]; };
    std::printf("%-34s median %6.2f ms  p10 %6.2f  p90 %6.2f  max %6.2f  (%zu of %d)\n", what, at(0.5), at(0.1), at(0.9),
                s.back(), s.size(), notes);
}

// Notes from the source at frames spread over the period; the time to what
// heard(sink) gives, per note.
inline std::vector<double> Play(JackMidiClient& source, Sink& sink, int notes, uint32_t period, uint32_t rate,
                         const std::function<uint32_t()>& heard, uint8_t note) {
    std::vector<double> ms;
    for (int i = 0; i < notes; ++i) {
        const uint32_t frame = uint32_t((i * 37) % period);
        sink.Arm();
        const uint32_t start = source.Send({0x90, note, 100}, frame);
        PollUntil(0.5, [&] { return heard() != 0; }, 200us);
        if (const uint32_t at = heard(); at && start) ms.push_back(double(int32_t(at - (start + frame))) * 1000.0 / rate);
        sink.armed.store(false);
        source.Send({0x80, note, 64}, 0);
        std::this_thread::sleep_for(1200ms);  // the release and the reverb die away
    }
    return ms;
}

}  // namespace input_measure
