// What a listener hears from the built-in synthesizer: reverb and chorus
// through a real audio driver as in the offline render, and a level that
// uses the whole scale without clipping.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "AudioAnalysis.h"
#include "InitSequence.h"
#include "JackFixture.h"
#include "JackLibrary.h"
#include "OutputSupport.h"
#include "PortChecks.h"
#include "ReportLines.h"
#include "SynthPort.h"
#include "TestSupport.h"

namespace {

// Plays notes into the synthesizer and judges the samples that come out by their energy, peak or
// spectrum. One path renders into buffers with OfflineSynthPort, as fast as it can; the other
// plays in real time through SynthPort into a JACK server, where JackCapture is connected to the
// synth's two ports and collects what arrives. RenderOffline and JackCapture mix to mono the same
// way, so their figures compare directly. A live test starts its JackServer first, then makes the
// synth, then opens the capture, which finds the synth's ports by name, and only then sends notes.
constexpr int kRate = 48000;

// A plain sum of squares, not divided by the length: silence around a note adds next to nothing,
// so recordings with different lead-ins still compare. {0.5, -0.5} gives 0.5.
double Energy(const std::vector<float>& s) {
    double e = 0;
    for (float v : s) e += double(v) * v;
    return e;
}

// A JACK client that records what arrives on its two inputs.
class JackCapture {
public:
    // The order matters: JACK wants callbacks set before activation and connects ports only for an
    // active client. False comes back if the client, its activation or either connection fails;
    // the destructor closes whatever was opened.
    bool Open(const std::string& left, const std::string& right) {
        std::string error;
        client_ = jack_library::OpenClient("quinel-capture", std::chrono::seconds(5), error);
        if (!client_) return false;
        jack_on_shutdown(client_, [](void*) { jack_library::ServerLost(); }, nullptr);
        in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // Ten seconds, 480,000 samples, set aside before activation. Process stops at the
        // capacity, so push_back never reallocates on the JACK thread; what arrives later is
        // dropped.
        samples_.reserve(size_t(kRate) * 10);
        jack_set_process_callback(client_, &JackCapture::Process, this);
        return jack_activate(client_) == 0 && jack_connect(client_, left.c_str(), jack_port_name(in_[0])) == 0 &&
               jack_connect(client_, right.c_str(), jack_port_name(in_[1])) == 0;
    }
    // The client is closed in the destructor's body, before the mutex and the samples its callback
    // uses are destroyed.
    ~JackCapture() {
        if (client_) jack_library::CloseClient(client_);
    }
    // Returns a copy of everything since Open, silence before the note included. Nothing is
    // cleared, and recording goes on.
    std::vector<float> Take() {
        std::lock_guard lock(m_);
        return samples_;
    }

private:
    // Static, since JACK takes a plain function; the object comes back through arg. The port
    // buffers are asked for anew in each cycle because JACK does not promise the same address
    // twice. Halving the sum keeps the mono mix in the range of its inputs: 1.0 on both sides
    // gives 1.0.
    static int Process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackCapture*>(arg);
        auto* l = static_cast<float*>(jack_port_get_buffer(self->in_[0], n));
        auto* r = static_cast<float*>(jack_port_get_buffer(self->in_[1], n));
        std::lock_guard lock(self->m_);  // the test reads only at the end
        for (jack_nframes_t i = 0; i < n && self->samples_.size() < self->samples_.capacity(); ++i)
            self->samples_.push_back(0.5f * (l[i] + r[i]));
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {};
    std::mutex m_;
    std::vector<float> samples_;
};

// One note of a program, held, released, and its tail.
struct Phrase {
    uint8_t program;
    // With these defaults Phrase{88} is a whole phrase of four seconds, well within what
    // JackCapture can hold.
    double heldSeconds = 1.0, tailSeconds = 3.0;
};

// Messages go in between Render calls, so the Note Off falls exactly after the held part: at
// sample 48,000 of 192,000 with the default lengths.
std::vector<float> RenderOffline(const Phrase& p) {
    SynthOptions o = OfflineOptions();
    OfflineSynthPort s(o, [](const std::string&) {});
    ResetNow(s);
    Play(s, {0xC0, p.program});
    Play(s, {0x90, 60, 127});
    std::vector<float> out;
    auto render = [&](double seconds) {
        std::vector<float> l(size_t(seconds * kRate)), r(l.size());
        s.Render(l.data(), r.data(), int(l.size()));
        for (size_t i = 0; i < l.size(); ++i) out.push_back(0.5f * (l[i] + r[i]));
    };
    render(p.heldSeconds);
    Play(s, {0x80, 60, 64});
    render(p.tailSeconds);
    return out;
}

// The same messages as RenderOffline, but timed by sleeping, so the release is only roughly where
// the offline one is, and the result has a lead-in. Compare it by energy, not sample by sample.
// The capture is declared after the synth and so closes before it.
std::vector<float> PlayThroughJack(const Phrase& p) {
    SynthOptions o = JackAudioOptions();
    SynthPort s(o, [](const std::string&) {});
    EXPECT_TRUE(s.Engine().HasSoundfont());
    JackCapture capture;
    EXPECT_TRUE(capture.Open("QUINEL-synth:left", "QUINEL-synth:right"));
    ResetNow(s);
    Play(s, {0xC0, p.program});
    Play(s, {0x90, 60, 127});
    std::this_thread::sleep_for(std::chrono::duration<double>(p.heldSeconds));
    Play(s, {0x80, 60, 64});
    std::this_thread::sleep_for(std::chrono::duration<double>(p.tailSeconds));
    return capture.Take();
}

TEST(SynthSound, ReverbAndChorusReachTheDriverAsInTheOfflineRender) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    // Pads that are mostly effect, and a dry piano as the reference.
    for (const Phrase& p : {Phrase{88}, Phrase{94}, Phrase{0}}) {
        // Offline comes first as the reference; it must be above zero, since the ratio below
        // divides by it.
        const double offline = Energy(RenderOffline(p));
        const double live = Energy(PlayThroughJack(p));
        ASSERT_GT(offline, 0) << int(p.program);
        // One decibel either way allows an energy ratio of about 0.79 to 1.26. A silent live run
        // gives minus infinity and fails.
        EXPECT_NEAR(10 * std::log10(live / offline), 0.0, 1.0) << "program " << int(p.program);
    }
    server.Stop();
}

// Closing the synth (a Device switch away from it, Exit) while a release
// still rings: the sound fades out instead of stopping dead.
TEST(SynthSound, ClosingFadesWhatStillSoundsInsteadOfCuttingIt) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    // Declared outside the block so that it outlives the synth and records what its closing sounds
    // like.
    JackCapture capture;
    {
        SynthOptions o = JackAudioOptions();
        SynthPort s(o, [](const std::string&) {});
        ASSERT_TRUE(s.Engine().HasSoundfont());
        ASSERT_TRUE(capture.Open("QUINEL-synth:left", "QUINEL-synth:right"));
        ResetNow(s);
        Play(s, {0xC0, 19});  // Church Organ: a release of seconds
        Play(s, {0x90, 60, 127});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Play(s, {0x80, 60, 64});  // the port's closing ends the note, then closes
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<float> heard = capture.Take();
    // Ends up one past the last sample of at least 0.0001 (-80 dBFS), so the silence after the
    // closing is not taken for a fade.
    size_t last = heard.size();
    while (last > 0 && std::fabs(heard[last - 1]) < 1e-4f) --last;
    // At least 12,000 samples, counted from the capture's opening. This also keeps the ranges
    // below from being empty.
    ASSERT_GT(last, size_t(kRate) / 4) << "nothing reached the capture";
    const double level = Peak(std::vector<float>(heard.begin(), heard.begin() + long(last)));
    // The peak of the last 128 audible samples, under 3 ms. A sound cut off while ringing would
    // still be near its level there; with a peak of 0.5, the end must stay below 0.05.
    const double end = Peak(std::vector<float>(heard.begin() + long(last - std::min<size_t>(last, 128)), heard.begin() + long(last)));
    EXPECT_LT(end, 0.1 * level) << "the sound stops dead at " << end << " of its peak " << level;
    server.Stop();
}

// While nothing sounds the audio thread renders nothing; the first note
// after that renders from the period it comes in, attack and all: heard as
// the same note played with every period rendered.
TEST(SynthSound, ANoteAfterAnIdleStretchSoundsAsWithEveryPeriodRendered) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    // One run with the idle gate on or off, otherwise the same. Several checks compare with sleep
    // itself, so each run proves its own case: the gate must fall asleep when allowed to, and must
    // not when it isn't.
    auto play = [](bool sleep) {
        SynthOptions o = JackAudioOptions();
        o.sleepWhenSilent = sleep;
        SynthPort s(o, [](const std::string&) {});
        EXPECT_TRUE(s.Engine().HasSoundfont());
        JackCapture capture;
        EXPECT_TRUE(capture.Open("QUINEL-synth:left", "QUINEL-synth:right"));
        ResetNow(s);
        Play(s, {0xC0, 0});
        const IdleGate& gate = s.Engine().Gate();
        const PeriodCount& periods = *s.Engine().AudioPeriods();
        EXPECT_EQ(PollUntil(2, [&] { return gate.Asleep(); }), sleep) << "asleep once the reset is in";
        // Both counters are read once the gate has settled. Over the next 300 ms the periods must
        // go on counting in both runs, while the rendered count stands still only in the sleeping
        // one.
        const uint64_t rendered = periods.rendered.load(), cycles = periods.periods.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_GT(periods.periods.load(), cycles) << "the audio thread still runs";
        EXPECT_EQ(periods.rendered.load() == rendered, sleep) << "frames rendered while idle";
        Play(s, {0x90, 60, 127});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Play(s, {0x80, 60, 64});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // The poll stands first, so the run without sleep waits it out too and then passes by the
        // second half.
        EXPECT_TRUE(PollUntil(2, [&] { return gate.Asleep(); }) || !sleep) << "asleep again after the note";
        return capture.Take();
    };
    // Initialized one after the other, so the first run's synth and capture are gone before the
    // second opens its own under the same names.
    const std::vector<float> always = play(false), idle = play(true);
    // Cuts half a second starting 64 samples before the first audible one, which lines up two
    // recordings with different lead-ins. An onset at 30,000 gives samples 29,936 to 53,936. The
    // check does not stop the test, so the ends are clamped for a capture that is too short.
    auto note = [](const std::vector<float>& heard) {
        size_t on = 0;
        while (on < heard.size() && std::fabs(heard[on]) < 1e-4f) ++on;
        const size_t from = on > 64 ? on - 64 : 0;
        EXPECT_GT(heard.size(), from + size_t(kRate) / 2) << "nothing reached the capture";
        return std::vector<float>(heard.begin() + long(std::min(from, heard.size())),
                                  heard.begin() + long(std::min(from + size_t(kRate) / 2, heard.size())));
    };
    const std::vector<float> a = note(always), b = note(idle);
    ASSERT_EQ(a.size(), b.size());
    auto part = [](const std::vector<float>& v, size_t n) { return std::vector<float>(v.begin(), v.begin() + long(n)); };
    const size_t attack = size_t(kRate) / 100;  // the first 10 ms
    // The attack is measured by itself because a lost first period would hardly show in the energy
    // of half a second. Half a decibel allows a ratio of about 0.89 to 1.12.
    EXPECT_NEAR(10 * std::log10(Energy(part(b, attack)) / Energy(part(a, attack))), 0.0, 0.5) << "the attack";
    EXPECT_NEAR(10 * std::log10(Energy(b) / Energy(a)), 0.0, 0.5) << "the whole note";
    EXPECT_NEAR(Peak(b), Peak(a), 0.05 * Peak(a));
    server.Stop();
}

// A JACK server at another rate than ours: the synth plays at its rate, in
// tune, and says so.
TEST(SynthSound, AJackServerAt44100PlaysInTuneAndSaysItsRate) {
    JackServer server;
    ASSERT_TRUE(server.Start(256, 44100));
    SynthOptions o = JackAudioOptions();
    ReportLines lines;
    {
        SynthPort s(o, lines.Fn());
        ASSERT_TRUE(s.Engine().HasSoundfont());
        EXPECT_EQ(s.Engine().SampleRate(), 44100);
        JackCapture capture;
        ASSERT_TRUE(capture.Open("QUINEL-synth:left", "QUINEL-synth:right"));
        ResetNow(s);
        Play(s, {0xC0, 0});
        // Note 69 is the A at 440 Hz.
        Play(s, {0x90, 69, 127});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Play(s, {0x80, 69, 64});
        const std::vector<float> heard = capture.Take();
        size_t on = 0;
        while (on < heard.size() && std::fabs(heard[on]) < 0.01f) ++on;
        ASSERT_GT(heard.size(), on + 44100 / 2) << "nothing reached the capture";
        // From 50 ms to 400 ms after the onset: past the attack and before the Note Off at 600 ms.
        // The length asserted above covers this range.
        const std::vector<float> held(heard.begin() + long(on) + 2205, heard.begin() + long(on) + 44100 * 2 / 5);
        // Allows 4.4 Hz either way. Sound made for 48,000 Hz but played at 44,100 would come out
        // near 404 Hz, which the search range includes and the check rejects.
        EXPECT_NEAR(SpectralPeak(held, 44100, 380, 500), 440.0, 440.0 * 0.01);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("at 44100 Hz"), std::string::npos) << lines[0];
    server.Stop();
}

// Peak of one note at full velocity with Hold down, effects included.
double NotePeak(OfflineSynthPort& s, uint8_t channel, uint8_t program, uint8_t note) {
    Play(s, {uint8_t(0xB0 | channel), 0x40, 127});
    // Channel 9 plays drums, so it gets no Program Change and its program argument is ignored.
    if (channel != 9) Play(s, {uint8_t(0xC0 | channel), program});
    Play(s, {uint8_t(0x90 | channel), note, 127});
    std::vector<float> l(size_t(kRate) * 3 / 2), r(l.size());
    s.Render(l.data(), r.data(), kRate);  // a second held
    Play(s, {uint8_t(0x80 | channel), note, 64});  // held on by Hold
    s.Render(l.data() + kRate, r.data() + kRate, kRate / 2);
    Play(s, {uint8_t(0xB0 | channel), 0x40, 0});
    // Taken per side, not from a mono mix, since either side can clip alone. It must come before
    // the loop, which renders over both buffers, for ten seconds at most.
    double peak = std::max(Peak(l), Peak(r));
    // Let it die away before the next one.
    for (int i = 0; i < 40 && s.Engine().ActiveVoices() > 0; ++i) s.Render(l.data(), r.data(), kRate / 4);
    return peak;
}

TEST(SynthSound, LoudestProgramPeaksJustUnderFullScaleAndNoneClips) {
    SynthOptions o = OfflineOptions();
    OfflineSynthPort s(o, [](const std::string&) {});
    ASSERT_TRUE(s.Engine().HasSoundfont());
    ResetNow(s);
    double loudest = 0;
    int loudestProgram = -1, loudestNote = -1;
    // 0 to 127 are the programs on channel 0; 128 stands for the drums on channel 9. Five notes
    // each make 645 in all, played on one synth, which is why NotePeak waits for its voices to
    // end.
    for (int program = 0; program <= 128; ++program) {
        const uint8_t channel = program == 128 ? 9 : 0;
        for (uint8_t note : {uint8_t(0), uint8_t(36), uint8_t(60), uint8_t(84), uint8_t(119)}) {
            const double peak = NotePeak(s, channel, uint8_t(program & 0x7F), note);
            EXPECT_LT(peak, 1.0) << "program " << program << " note " << int(note) << " clips";
            if (peak > loudest) loudest = peak, loudestProgram = program, loudestNote = note;
        }
    }
    RecordProperty("loudest", std::to_string(loudest));
    std::printf("loudest: program %d note %d peaks at %.3f (%.1f dBFS)\n", loudestProgram, loudestNote, loudest,
                20 * std::log10(loudest));
    EXPECT_GT(loudest, 0.7) << "program " << loudestProgram << " note " << loudestNote << ": under -3 dBFS";
}

}  // namespace
