// A hundred thousand random pointer events and settings changes through the
// note logic into the real synthesizer: nothing left sounding, memory flat.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "MidiOutput.h"
#include "NoteLogic.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "OutputSupport.h"

namespace {

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = -1;
    while (in >> key)
        if (key == "VmRSS:") {
            in >> kb;
            break;
        }
    return kb;
}

struct RandomSettings : SettingsSource {
    std::mt19937& rng;
    explicit RandomSettings(std::mt19937& r) : rng(r) {}
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    DialogEntries ReadForPress() override {
        DialogEntries v;
        v.trackIndex = Pick(-1, 15);  // -1: a list without a selection
        // A handful of programs (drum set included), so that the warm-up has
        // loaded all their samples and memory can be compared after it.
        static constexpr int kPrograms[] = {-1, 0, 40, 73, 81, 128};
        v.programIndex = kPrograms[Pick(0, 5)];
        v.octaveIndex = Pick(-1, 6);
        v.bankMsb = Pick(0, 127);
        v.bankLsb = Pick(0, 127);
        v.pan = Pick(0, 127);
        v.modulation = Pick(0, 127);
        v.hold = Pick(0, 1) == 1;
        track = v.trackIndex;
        return v;
    }
    int32_t TrackIndex() const override { return track; }
    int32_t track = 0;
};

TEST(Soak, HundredThousandRandomEvents) {
    SynthOptions o = OfflineOptions();
    auto output = OutputOver(Backends(OfflineSynthBackend(o, NoReport())));
    output->StartOutput();
    auto* synth = dynamic_cast<OfflineSynthPort*>(output->OpenedPort());
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(synth->Engine().HasSoundfont());

    std::mt19937 rng(20261215);
    RandomSettings settings(rng);
    NoteLogic notes(output->Sender(), settings);
    std::vector<float> l(64), r(64);
    auto run = [&](int events) {
        for (int i = 0; i < events; ++i) {
            const int x = settings.Pick(-100, 700), y = settings.Pick(-50, 150);
            switch (settings.Pick(0, 9)) {
            case 0: notes.PointerDown(x, y); break;
            case 1: notes.PointerUp(); break;
            case 2: notes.EndSoundingNote(); break;
            default: notes.PointerMove(x, y); break;
            }
            synth->Render(l.data(), r.data(), 64);
        }
    };
    run(10000);  // warm up: the presets in use get loaded
    const long before = RssKb();
    run(90000);
    notes.PointerUp();
    const long after = RssKb();
    // Right after the last release: no key down, no Hold down, on any channel.
    EXPECT_EQ(synth->Engine().KeyedVoices(), 0);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(synth->Engine().ControllerValue(ch, 64), 0) << "Hold left down on channel " << ch;
    // And every voice ends: some GM sounds (pads, effects) have releases of many seconds.
    std::vector<float> tail(4800), tailR(4800);
    int tenths = 0;
    for (; tenths < 600 && synth->Engine().ActiveVoices() > 0; ++tenths) synth->Render(tail.data(), tailR.data(), 4800);
    EXPECT_EQ(synth->Engine().ActiveVoices(), 0) << "voices still sound a minute after the last release";
    std::printf("soak: last voice ended %.1f s after the last release; resident memory %ld kB after warm-up, "
                "%ld kB after 90000 more events\n", tenths / 10.0, before, after);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine, so resident memory
    // says nothing there; its leak checker watches instead.
#else
    EXPECT_LT(after - before, 8 * 1024) << "memory grows with playing";
#endif
}

}  // namespace
