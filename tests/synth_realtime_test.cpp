// What the real-time threads do inside the built-in synthesizer: the JACK
// input's plays a note at once, so it sounds in the cycle it came in, and the
// audio thread plays at each period's start what was sent and not played yet;
// but neither may wait on a lock another thread holds, nor give memory back
// (freeing a preset's samples unmaps them). This executable interposes the
// lock and the free that FluidSynth and GLib call, and counts what a thread
// marked real-time did of either. The audio thread marks itself as it first
// renders; what FluidSynth's rendering itself does is not counted.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fluidsynth.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JackFixture.h"
#include "OutputSupport.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TestSupport.h"

namespace {
thread_local bool tRealTime = false;
thread_local bool tRendering = false;  // inside FluidSynth's own rendering, whose work is its own
std::atomic<int> gWaits{0}, gFrees{0};
}  // namespace

extern "C" {
void __libc_free(void*);

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Fn = int (*)(pthread_mutex_t*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (tRealTime && !tRendering) {
        if (pthread_mutex_trylock(mutex) == 0) return 0;
        ++gWaits;  // another thread holds it: this one would wait
    }
    return real(mutex);
}

void free(void* p) {
    if (tRealTime && !tRendering && p) ++gFrees;
    __libc_free(p);
}

int fluid_synth_process(fluid_synth_t* synth, int len, int nfx, float* fx[], int nout, float* out[]) {
    using Fn = int (*)(fluid_synth_t*, int, int, float**, int, float**);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fluid_synth_process"));
    tRealTime = tRendering = true;
    const int rc = real(synth, len, nfx, fx, nout, out);
    tRendering = false;
    return rc;
}
}

namespace {

using namespace std::chrono_literals;

// A thread of the test's, marked real-time, that hands messages to the
// synthesizer as the JACK input's does.
class InputThread {
public:
    explicit InputThread(SynthPort& synth) : synth_(synth) {}
    void Play(std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> b(bytes);
        std::thread([&] {
            tRealTime = true;
            synth_.Thru(InputKind::Jack, uint32_t(b.size()), b.data(), 0);
            tRealTime = false;
        }).join();
    }

    // The modulation wheel on channel 3, moved every quarter millisecond.
    void Wobble(std::chrono::milliseconds length) {
        std::thread([&] {
            tRealTime = true;
            const auto end = std::chrono::steady_clock::now() + length;
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                const uint8_t wheel[3] = {0xB2, 1, uint8_t(i % 128)};
                synth_.Thru(InputKind::Jack, 3, wheel, 0);
                std::this_thread::sleep_for(250us);
            }
            tRealTime = false;
        }).join();
    }

private:
    SynthPort& synth_;
};

void Send(SynthPort& synth, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> b(bytes);
    synth.Send(uint32_t(b.size()), b.data());
}

// A preset left behind by a Program Change still sounds its release; when
// that voice ends, its samples are freed by the next call into the synth. A
// note from the input then must not be that call. A note held on another
// channel keeps the output from going quiet, so nothing else looks in.
TEST(SynthRealtime, APresetLeftBehindIsNeverFreedOnTheInputsThread) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    gWaits = gFrees = 0;
    SynthPort synth(JackAudioOptions(), NoReport());
    ResetNow(synth);
    InputThread input(synth);
    Send(synth, {0xC1, 48});  // strings, held throughout
    ASSERT_TRUE(PollUntil(5, [&] { return synth.Engine().ProgramOf(1) == 48; }));
    std::this_thread::sleep_for(50ms);
    const uint64_t atOnceBefore = synth.PlayedAtOnce();
    input.Play({0x91, 55, 90});
    const uint8_t programs[] = {0, 24, 40, 56, 73, 11};
    for (size_t i = 0; i + 1 < std::size(programs); ++i) {
        SCOPED_TRACE("program " + std::to_string(programs[i]) + " left for " + std::to_string(programs[i + 1]));
        Send(synth, {0xC0, programs[i]});
        std::this_thread::sleep_for(100ms);
        input.Play({0x90, 60, 100});
        std::this_thread::sleep_for(100ms);
        input.Play({0x80, 60, 64});
        Send(synth, {0xC0, programs[i + 1]});
        // The release ends, and FluidSynth marks the voice finished; the
        // input moves a wheel meanwhile, each move a call into the synth.
        input.Wobble(1500ms);
        input.Play({0x90, 62, 100});
        input.Play({0x80, 62, 64});
    }
    input.Play({0x81, 55, 64});
    EXPECT_EQ(gFrees.load(), 0) << "memory freed on the input's thread";
    EXPECT_EQ(gWaits.load(), 0) << "waits on the input's thread";
    // The guard is not a way of never playing at once.
    EXPECT_GE(synth.PlayedAtOnce() - atOnceBefore, 6u) << "the input's notes stopped sounding in their own cycle";
}

// Presses from the window, dense, around Program Changes that leave presets
// behind: the audio thread plays some of them at its periods' starts, and
// must neither wait nor free meanwhile; the Program Changes and what follows
// each wait for the loader. The modulation wheel on a held note keeps the
// output from going quiet, so nothing else looks in.
TEST(SynthRealtime, PressesTheAudioThreadPlaysNeverMakeItWaitOrFree) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthPort synth(JackAudioOptions(), NoReport());
    ResetNow(synth);
    Send(synth, {0xC1, 48});
    ASSERT_TRUE(PollUntil(5, [&] { return synth.Engine().ProgramOf(1) == 48; }));
    Send(synth, {0x91, 55, 90});
    std::this_thread::sleep_for(50ms);
    gWaits = gFrees = 0;
    const uint64_t before = synth.PlayedAtPeriodStart();
    const uint8_t programs[] = {0, 24, 40, 56, 73, 11};
    for (uint8_t program : programs) {
        SCOPED_TRACE("program " + std::to_string(program));
        Send(synth, {0xC0, program});
        for (int i = 0; i < 1500; ++i) {
            const uint8_t note = uint8_t(48 + i % 24);
            if (i % 3 == 0) Send(synth, {0xB1, 1, uint8_t(i % 128)});
            Send(synth, {0x90, note, 100});
            Send(synth, {0x80, note, 64});
            std::this_thread::sleep_for(std::chrono::microseconds(300 + 37 * (i % 7)));  // not locked to the period
        }
    }
    Send(synth, {0x81, 55, 64});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gWaits.load(), 0) << "waits on the audio thread";
    EXPECT_EQ(gFrees.load(), 0) << "memory freed on the audio thread";
    EXPECT_GT(synth.PlayedAtPeriodStart() - before, 0u) << "the audio thread never played what was sent";
}

// SoundFonts read and put in, one after another, while the input plays: the
// reader looks up what the channels play, and each one put in leaves the old
// one's voices sounding. A note from the input must neither wait for the
// reader nor free what the old one leaves.
TEST(SynthRealtime, SoundfontsPutInWhileTheInputPlaysNeverMakeItWaitOrFree) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthOptions o = JackAudioOptions();
    const std::string a = WriteTestSoundfont("a.sf2", {{0, 0, "A"}, {0, 1, "A1"}});
    const std::string b = WriteTestSoundfont("b.sf2", {{0, 0, "B"}, {0, 1, "B1"}});
    o.soundfonts = {a};
    o.trialProgram.clear();  // read here, untried: the reading is what is timed
    gWaits = gFrees = 0;
    SynthPort synth(o, NoReport());
    ResetNow(synth);
    std::atomic<bool> stop{false};
    std::thread loads([&] {
        for (int i = 0; !stop.load(); ++i) {
            synth.LoadSoundfont({i % 2 ? a : b, SoundfontFrom::Menu});
            std::this_thread::sleep_for(5ms);
        }
    });
    // A dense passage: a note every half millisecond, for two seconds.
    std::thread notes([&] {
        tRealTime = true;
        for (int i = 0; i < 4000; ++i) {
            const uint8_t on[3] = {uint8_t(0x90 | i % 16), uint8_t(40 + i % 40), 100};
            const uint8_t off[3] = {uint8_t(0x80 | (i + 15) % 16), uint8_t(40 + (i + 39) % 40), 64};
            synth.Thru(InputKind::Jack, 3, off, 0);
            synth.Thru(InputKind::Jack, 3, on, 0);
            std::this_thread::sleep_for(500us);
        }
        tRealTime = false;
    });
    notes.join();
    stop = true;
    loads.join();
    EXPECT_EQ(gWaits.load(), 0) << "waits on the input's thread";
    EXPECT_EQ(gFrees.load(), 0) << "memory freed on the input's thread";
}

}  // namespace
