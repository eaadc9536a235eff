#pragma once

// A JACK client with one MIDI input, for the benchmarks that time a press to
// the wire: the time of the first Note On it gets after Arm; and one audio
// input, for those that time it to the sound: the time of the first sample
// above -60 dBFS.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "TestSupport.h"

namespace wire_sink {
inline int64_t NowUs() { return MonotonicNs() / 1000; }
}  // namespace wire_sink

class Sink {
public:
    static constexpr const char* kPort = "click-sink:in";
    static constexpr const char* kAudioPort = "click-sink:audio";
    bool Start() {
        jack_status_t status;
        client_ = jack_client_open("click-sink", JackNoStartServer, &status);
        if (!client_) return false;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        audio_ = jack_port_register(client_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Process, this);
        jack_set_xrun_callback(client_, [](void* arg) { return ++static_cast<Sink*>(arg)->xruns, 0; }, this);
        return port_ && audio_ && jack_activate(client_) == 0;
    }
    // The audio input hears this port alone.
    bool Listen(const std::string& port) {
        jack_port_disconnect(client_, audio_);
        return jack_connect(client_, port.c_str(), kAudioPort) == 0;
    }
    ~Sink() {
        if (client_) jack_client_close(client_);
    }
    void Arm() {
        noteOnUs.store(0);
        wakeUs.store(0);
        soundUs.store(0);
    }
    // JACK's clock less CLOCK_MONOTONIC, in microseconds.
    int64_t ClockOffsetUs() const { return int64_t(jack_get_time()) - wire_sink::NowUs(); }
    std::atomic<int64_t> noteOnUs{0};  // the Note On's frame, as JACK's clock estimates its time
    std::atomic<int64_t> wakeUs{0};    // the time its period woke the sink, plus its offset
    std::atomic<int> noteOns{0}, xruns{0};  // all Note Ons seen, however late; the server's xruns
    std::atomic<int64_t> soundUs{0};        // the first loud sample's frame, as JACK's clock estimates its time
    std::atomic<int> quietPeriods{0};       // periods in a row without a loud sample

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* s = static_cast<Sink*>(arg);
        const jack_time_t woke = jack_get_time();
        void* buffer = jack_port_get_buffer(s->port_, frames);
        const jack_nframes_t cycleStart = jack_last_frame_time(s->client_);
        const uint32_t n = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size != 3) continue;
            const bool on = (ev.buffer[0] & 0xF0) == 0x90 && ev.buffer[2] > 0;
            if (on) ++s->noteOns;
            if (on && s->noteOnUs.load() == 0) {
                s->wakeUs.store(int64_t(woke) + int64_t(ev.time) * 1000000 / int64_t(jack_get_sample_rate(s->client_)));
                s->noteOnUs.store(int64_t(jack_frames_to_time(s->client_, cycleStart + ev.time)));
            }
        }
        const auto* in = static_cast<const float*>(jack_port_get_buffer(s->audio_, frames));
        bool loud = false;
        for (jack_nframes_t i = 0; i < frames && !loud; ++i)
            if (std::fabs(in[i]) > 0.001f) {
                loud = true;
                if (s->soundUs.load() == 0) s->soundUs.store(int64_t(jack_frames_to_time(s->client_, cycleStart + i)));
            }
        s->quietPeriods.store(loud ? 0 : s->quietPeriods.load() + 1);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_port_t* audio_ = nullptr;
};

