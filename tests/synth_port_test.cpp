#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "AudioAnalysis.h"
#include "JackFixture.h"
#include "JackPort.h"
#include "InitSequence.h"
#include "MidiMessage.h"
#include "FluidLogs.h"
#include "PipeWireFixture.h"
#include "OutputSupport.h"
#include "PortChecks.h"
#include "ReportLines.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "BoundedCall.h"
#include "TestSoundfont.h"
#include "SoundfontTrial.h"
#include "TestSupport.h"
#include <fluidsynth.h>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

// FluidSynth's own warnings and errors while it lives, counted: what it
// drops or refuses, it says only there.
class FluidWarnings {
public:
    FluidWarnings() {
        count_ = 0;
        QuietFluidLogs();
        for (int i : {0, 1}) previous_[i] = fluid_set_log_function(kLevels[i], &Counted, nullptr);
    }
    ~FluidWarnings() {
        for (int i : {0, 1}) fluid_set_log_function(kLevels[i], previous_[i], nullptr);
    }
    int Count() const { return count_.load(); }

private:
    static void Counted(int, const char*, void*) { ++count_; }
    static constexpr int kLevels[2] = {FLUID_ERR, FLUID_WARN};
    fluid_log_function_t previous_[2] = {};
    static inline std::atomic<int> count_{0};
};

struct OfflineSynth {
    std::vector<std::string> reports;
    std::unique_ptr<OfflineSynthPort> synth;

    explicit OfflineSynth(std::vector<std::string> soundfonts = SynthOptions::Defaults().soundfonts) {
        SynthOptions o = OfflineOptions();
        o.soundfonts = std::move(soundfonts);
        o.sampleRate = kRate;
        synth = std::make_unique<OfflineSynthPort>(o, [this](const std::string& l) { reports.push_back(l); });
    }
    MidiStatus Send(std::initializer_list<uint8_t> bytes) { return SendTo(*synth, bytes); }
    void Reset() { ResetNow(*synth); }
    std::vector<float> Render(double seconds) {
        const int frames = int(seconds * kRate);
        std::vector<float> left(frames), right(frames);
        synth->Render(left.data(), right.data(), frames);
        for (int i = 0; i < frames; ++i) left[i] = 0.5f * (left[i] + right[i]);
        return left;
    }
};

TEST(SynthPort, MiddleCSoundsAtItsPitchAndStopsAfterNoteOff) {
    OfflineSynth s;
    ASSERT_TRUE(s.synth->Engine().HasSoundfont()) << "a GM soundfont is a build dependency";
    s.Reset();
    s.Send({0xC0, 0});
    s.Send({0x90, 60, 127});
    s.Render(0.05);  // past the attack
    const auto held = s.Render(0.3);
    EXPECT_GT(Rms(held), 0.01);
    // The period says which note (a piano's stretched partials pull it a
    // little); the spectrum says how well it is tuned.
    EXPECT_NEAR(Fundamental(held, kRate), 261.63, 261.63 * 0.03);
    EXPECT_NEAR(SpectralPeak(held, kRate, 200, 330), 261.63, 261.63 * 0.005);

    s.Send({0x80, 60, 64});
    s.Render(2.0);  // release tail
    EXPECT_LT(Peak(s.Render(0.2)), 1e-4);
    EXPECT_EQ(s.synth->Engine().ActiveVoices(), 0);
}

// A burst played while nothing renders (an audio path still waiting for its
// first period, a stream being relinked, a stalled server): every note of
// it starts and ends, and the synth plays on after it.
TEST(SynthPort, ABurstWithNothingRenderedBetweenLeavesNoVoiceBehind) {
    OfflineSynth s;
    s.Reset();
    s.Send({0xC0, 19});  // Church Organ: it sounds for as long as the note is on
    const FluidWarnings warnings;
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(s.Send({0x90, uint8_t(30 + i % 64), 127}), MidiStatus::Ok);
        EXPECT_EQ(s.Send({0x80, uint8_t(30 + i % 64), 64}), MidiStatus::Ok);
    }
    s.Render(4.0);  // the organ's release tails last about 2.5 s
    EXPECT_LT(Peak(s.Render(0.2)), 1e-4) << "silence at the end";
    EXPECT_EQ(s.synth->Engine().KeyedVoices(), 0) << "a note left on";
    EXPECT_EQ(warnings.Count(), 0) << "FluidSynth refused part of the burst";
    s.Send({0x90, 60, 127});
    s.Render(0.05);
    EXPECT_GT(Rms(s.Render(0.2)), 0.01) << "one more note still sounds";
}

// A mode message (Omni Off, Omni On, Mono On, Poly On) from another keyboard:
// the channels it would turn off keep no note that cannot end. FluidSynth
// took Poly On's value 1 as a group of one channel and turned the other
// fifteen off, where the note on channel 2 no longer heard its Note Off.
TEST(SynthPort, AModeMessageLeavesNoNoteThatCannotEnd) {
    for (const uint8_t mode : {124, 125, 126, 127}) {
        SCOPED_TRACE(int(mode));
        OfflineSynth s;
        s.Reset();
        s.Send({0xC1, 19});  // Church Organ on channel 2: it sounds while the note is on
        s.Send({0x91, 64, 90});
        s.Send({0xB0, mode, 1});
        s.Send({0x81, 64, 64});
        s.Render(4.0);
        EXPECT_EQ(s.synth->Engine().KeyedVoices(), 0) << "a note left on";
        // Channel 1 plays on.
        s.Send({0x90, 60, 127});
        s.Render(0.05);
        EXPECT_GT(Rms(s.Render(0.2)), 0.01);
    }
}

// One key struck again before its Note Off, and again: one Note Off ends
// it, as a keyboard sends it, in every mode (FluidSynth's legato pedal and
// Mono On keep a list of keys held, where each strike was one more).
TEST(SynthPort, AKeyStruckAgainEndsWithItsOneNoteOff) {
    const uint8_t modes[][3] = {{0, 0, 0}, {0xB0, 68, 127}, {0xB0, 126, 1}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(int(mode[1]));
        OfflineSynth s;
        s.Reset();
        s.Send({0xC0, 19});
        if (mode[0]) s.Send({mode[0], mode[1], mode[2]});
        for (int i = 0; i < 3; ++i) s.Send({0x90, 60, 100});
        s.Send({0x80, 60, 64});
        s.Render(4.0);
        EXPECT_EQ(s.synth->Engine().KeyedVoices(), 0) << "a note left on";
    }
}

// All Sound Off or All Notes Off with the legato pedal down, then the top
// key's Note Off: FluidSynth's list of keys down brought back the key under
// it, and nothing ended that.
TEST(SynthPort, AllSoundOffUnderTheLegatoPedalLeavesNoKeyToComeBack) {
    for (const uint8_t off : {120, 123}) {
        SCOPED_TRACE(int(off));
        OfflineSynth s;
        s.Reset();
        s.Send({0xC0, 19});
        s.Send({0xB0, 68, 127});
        s.Send({0x90, 60, 100});
        s.Send({0x90, 64, 100});
        s.Send({0xB0, off, 0});
        s.Send({0x80, 64, 64});
        s.Render(4.0);
        EXPECT_EQ(s.synth->Engine().KeyedVoices(), 0) << "a note came back";
    }
}

// Another keyboard's notes played straight into the synthesizer, beside its
// queue, are owed their ends there as if they had been queued: a flood that
// fills the queue behind such a note cuts the flood, not its Note Off; and
// the ends settle what was owed, however each half went in.
TEST(SynthPort, ANotePlayedAtOnceFromTheInputKeepsRoomForItsEnd) {
    SynthOptions o = OfflineOptions();
    o.sampleRate = kRate;
    SynthPlayer player(o, [](const std::string&) {});
    player.Make();
    player.SetPaced(false);  // nothing renders here
    const uint8_t organ[2] = {0xC0, 19}, on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64};
    ASSERT_EQ(player.Push(2, organ), MidiStatus::Ok);
    player.Play();
    ASSERT_TRUE(player.PlayThruNow(InputKind::Jack, 3, on));
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const uint8_t mod[3] = {0xB0, 1, uint8_t(i % 128)};
        refused += !player.PushThru(InputKind::Jack, 3, mod);
    }
    ASSERT_GT(refused, 0) << "the queue never filled";
    EXPECT_TRUE(player.PushThru(InputKind::Jack, 3, off)) << "the Note Off of a sounding note was refused";
    player.Play();
    EXPECT_EQ(player.Engine().KeyedVoices(), 0) << "the note sounds on";

    // More keys than the queue keeps room for, each begun one way and ended the other.
    for (int k = 0; k < 1200; ++k) {
        const uint8_t key[3] = {uint8_t(0x90 | (k / 100 % 16)), uint8_t(k % 100), 100};
        const uint8_t end[3] = {uint8_t(0x80 | (k / 100 % 16)), uint8_t(k % 100), 64};
        if (k % 2) {
            ASSERT_TRUE(player.PushThru(InputKind::Jack, 3, key)) << k;
            player.Play();
            ASSERT_TRUE(player.PlayThruNow(InputKind::Jack, 3, end)) << k;
        } else {
            ASSERT_TRUE(player.PlayThruNow(InputKind::Jack, 3, key)) << k;
            ASSERT_TRUE(player.PushThru(InputKind::Jack, 3, end)) << k;
            player.Play();
        }
    }
    EXPECT_EQ(player.Engine().KeyedVoices(), 0);
}

// At a period's start the audio thread plays what waits, but nothing that may
// load samples (a Program Change, SysEx, a reset), nor anything behind it,
// from the queue or from an input; nor anything while a preset left behind
// still sounds (its samples are freed by the call after its last voice).
TEST(SynthPort, AtAPeriodsStartWhatMayLoadOrFreeSamplesWaitsForThePlayer) {
    SynthOptions o = OfflineOptions();
    o.sampleRate = kRate;
    SynthPlayer player(o, [](const std::string&) {});
    player.Make();
    player.SetPaced(false);
    std::atomic<uint64_t> rendered{0};
    player.CountRenderedIn(&rendered);
    const auto keyed = [&] { return player.Engine().KeyedVoices(); };
    // Renders until the voices of a preset left behind have gone.
    const auto settle = [&] {
        std::vector<float> l(1024), r(1024);
        for (int i = 0; i < 300 && player.Watching(); ++i) {
            player.Engine().RenderOffline(l.data(), r.data(), 1024);
            rendered += 1024;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            player.Play();
        }
    };
    const uint8_t on[3] = {0x90, 60, 100};
    ASSERT_EQ(player.Push(3, on), MidiStatus::Ok);
    player.PlayWaitingNow();
    ASSERT_GT(keyed(), 0) << "a plain note waited";
    const uint8_t off[3] = {0x80, 60, 64};
    player.Push(3, off);
    player.PlayWaitingNow();
    ASSERT_EQ(keyed(), 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> before;
        bool fromInput;
    };
    const std::vector<Case> cases = {
        {"a Program Change", {0xC0, 0}, false},
        {"a Program Change from the input", {0xC0, 0}, true},
        {"a GM System On", {GmSystemOn().begin(), GmSystemOn().end()}, false},
        {"a System Reset from the input", {0xFF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(player.Watching()) << "a left preset never went";
        const uint64_t programs = player.ProgramChangesPlayed();
        if (c.fromInput) ASSERT_TRUE(player.PushThru(InputKind::Alsa, uint32_t(c.before.size()), c.before.data()));
        else ASSERT_EQ(player.Push(uint32_t(c.before.size()), c.before.data()), MidiStatus::Ok);
        ASSERT_EQ(player.Push(3, on), MidiStatus::Ok);
        player.PlayWaitingNow();
        EXPECT_EQ(player.ProgramChangesPlayed(), programs);
        EXPECT_EQ(keyed(), 0) << "the note behind it went first";
        player.Play();
        EXPECT_GT(keyed(), 0) << "the player did not play them";
        player.Push(3, off);
        player.Play();
        settle();
    }

    // A note sounds while its preset is left for another: until that voice
    // has gone, a note waits for the player.
    player.Push(3, on);
    player.Play();
    const uint8_t organ[2] = {0xC0, 19}, other[3] = {0x90, 64, 100};
    player.Push(2, organ);
    player.Play();
    ASSERT_TRUE(player.Watching());
    const int sounding = keyed();
    player.Push(3, other);
    player.PlayWaitingNow();
    EXPECT_EQ(keyed(), sounding) << "a note played while a left preset's samples may be freed";
}

TEST(SynthPort, ResetMessagesReallyResetControllers) {
    // Each reset on its own must undo a changed controller; a synth that
    // ignores a device id would leave it changed.
    const std::vector<std::vector<uint8_t>> resets{
        {GmSystemOn().begin(), GmSystemOn().end()},
        {GsReset().begin(), GsReset().end()},
        {XgSystemOn().begin(), XgSystemOn().end()},
    };
    OfflineSynth s;
    for (const auto& reset : resets) {
        s.Send({0xB3, 0x01, 100});  // modulation on channel 3
        s.Send({0xB3, 0x0A, 5});    // pan
        ASSERT_EQ(s.synth->Engine().ControllerValue(3, 1), 100);
        s.synth->Send(uint32_t(reset.size()), reset.data());
        EXPECT_EQ(s.synth->Engine().ControllerValue(3, 1), 0) << std::hex << int(reset[1]);
        EXPECT_EQ(s.synth->Engine().ControllerValue(3, 10), 64) << std::hex << int(reset[1]);
    }
}

TEST(SynthPort, DecodesEveryChannelMessageKind) {
    OfflineSynth s;
    s.Reset();
    for (auto msg : std::vector<std::vector<uint8_t>>{
             {0x91, 64, 100}, {0xA1, 64, 50}, {0xD1, 40}, {0xE1, 0x00, 0x60}, {0xB1, 0x40, 127},
             {0xC1, 40}, {0x91, 64, 0} /* note on, velocity 0: note off */, {0xFE}}) {
        EXPECT_EQ(s.synth->Send(uint32_t(msg.size()), msg.data()), MidiStatus::Ok);
    }
    EXPECT_EQ(s.synth->Engine().ControllerValue(1, 0x40), 127);
    s.Send({0xB1, 0x40, 0});
    s.Render(2.0);
    EXPECT_EQ(s.synth->Engine().ActiveVoices(), 0);
}

TEST(SynthPort, MissingSoundfontGivesOneLineAndStillTakesMessages) {
    OfflineSynth s({"/nonexistent/a.sf2", "/etc/hostname"});
    EXPECT_FALSE(s.synth->Engine().HasSoundfont());
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_NE(s.reports[0].find("/nonexistent/a.sf2"), std::string::npos);
    EXPECT_NE(s.reports[0].find("/etc/hostname"), std::string::npos);
    s.Reset();
    EXPECT_EQ(s.Send({0x90, 60, 127}), MidiStatus::Ok);
    EXPECT_LT(Peak(s.Render(0.1)), 1e-4);
}

}  // namespace

namespace {

TEST(SynthPort, PrepareSelectsTheProgramSilentlyOnItsChannelOnly) {
    OfflineSynth s;
    s.Reset();
    s.synth->Prepare(2, 0, 0, 40);
    EXPECT_EQ(s.synth->Engine().ControllerValue(3, 0), 0) << "other channels untouched";
    EXPECT_LT(Peak(s.Render(0.1)), 1e-6);  // the effects' noise floor: nothing played
    EXPECT_EQ(s.synth->Engine().ActiveVoices(), 0);
    // The press that follows plays the violin.
    s.Send({0xC2, 40});
    s.Send({0x92, 67, 127});
    s.Render(0.2);
    EXPECT_NEAR(SpectralPeak(s.Render(0.3), kRate, 300, 500), 392.0, 392.0 * 0.01);
}

}  // namespace

namespace {

// With an audio driver the messages go to the audio thread; JACK's dummy
// server stands in for a sound card.
TEST(SynthPortWithAudio, TheAudioThreadPlaysWhatIsSent) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthOptions o = JackAudioOptions();
    ReportLines reports;
    {
        SynthPort synth(o, reports.Fn());
        const uint8_t on[3] = {0x90, 60, 0x7F}, off[3] = {0x80, 60, 0x40}, mod[3] = {0xB0, 0x01, 77};
        // A reset and a program not loaded yet (its samples load then), and
        // what follows them, all play, in order.
        ResetNow(synth);
        const uint8_t violin[2] = {0xC0, 40};
        EXPECT_EQ(synth.Send(2, violin), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, mod), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, on), MidiStatus::Ok);
        auto waitFor = [](auto pred) { return PollUntil(2, pred, std::chrono::milliseconds(10)); };
        EXPECT_TRUE(waitFor([&] { return synth.Engine().ActiveVoices() > 0; }));
        EXPECT_EQ(synth.Engine().ControllerValue(0, 1), 77);
        EXPECT_EQ(synth.Engine().ProgramOf(0), 40);
        synth.Send(3, off);
        EXPECT_TRUE(waitFor([&] { return synth.Engine().ActiveVoices() == 0; }));
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("plays through JACK"), std::string::npos) << reports[0];
    server.Stop();
}

}  // namespace

namespace {

// On JACK the synthesizer's client runs after QUINEL's in each cycle, so
// what comes in on QUINEL's input sounds in the cycle it came in: a link
// from QUINEL's "to_synth" to the port FluidSynth's MIDI driver gives the
// synthesizer's client. That port plays nothing and is no Device.
TEST(SynthPortWithAudio, TheSynthesizersClientRunsAfterOursAndItsPortIsNoDevice) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthPort synth(JackAudioOptions(), NoReport());
    ASSERT_TRUE(synth.Engine().HasAudio());
    JackMidiClient probe;
    ASSERT_TRUE(probe.Open("probe", true, false));
    EXPECT_TRUE(PollUntil(2, [&] { return probe.IsConnected("QUINEL:to_synth", "QUINEL-synth:midi_00"); }));
    JackBackend devices(NoReport());
    std::vector<PortEntry> listed;
    devices.Enumerate(listed);
    for (const PortEntry& e : listed) EXPECT_EQ(e.name.find("QUINEL-synth"), std::string::npos) << e.name;
    probe.Close();
}

// A burst while the JACK server that renders the synth is stalled: once it
// answers again, every note of the burst has started and ended.
TEST(SynthPortWithAudio, ABurstWhileTheServerIsStalledLeavesNoVoiceBehind) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthOptions o = JackAudioOptions();
    SynthPort synth(o, [](const std::string&) {});
    ResetNow(synth);
    const uint8_t organ[2] = {0xC0, 19};
    synth.Send(2, organ);
    auto waitFor = [](auto pred, int ms) { return PollUntil(ms / 1000.0, pred, std::chrono::milliseconds(10)); };
    ASSERT_TRUE(waitFor([&] { return synth.Engine().ProgramOf(0) == 19; }, 3000));
    const FluidWarnings warnings;
    server.Pause();
    // More notes than the synth has voices (64): each must wait for a voice
    // that only a rendered period frees.
    for (int i = 0; i < 128; ++i) {
        const uint8_t on[3] = {0x90, uint8_t(30 + i % 64), 127}, off[3] = {0x80, uint8_t(30 + i % 64), 64};
        EXPECT_EQ(synth.Send(3, on), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, off), MidiStatus::Ok);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the synth's thread has played them all
    server.Resume();
    EXPECT_TRUE(waitFor([&] { return synth.Engine().ActiveVoices() == 0; }, 6000))
        << synth.Engine().ActiveVoices() << " voices left";
    EXPECT_EQ(warnings.Count(), 0) << "FluidSynth could not start part of the burst (\"failed to allocate\")";
    const uint8_t on[3] = {0x90, 60, 127};
    synth.Send(3, on);
    EXPECT_TRUE(waitFor([&] { return synth.Engine().KeyedVoices() > 0; }, 1000)) << "one more note still sounds";
    LetBoundedCallsFinish();
}

// Stepping through programs while the synth is busy: of the hints that wait,
// only each channel's latest is played, and a Program Change sent after a
// hint still wins over it.
TEST(SynthPortWithAudio, OnlyTheLatestProgramHintOfAChannelIsPlayed) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthOptions o = JackAudioOptions();
    SynthPort synth(o, [](const std::string&) {});
    ASSERT_TRUE(synth.Engine().HasSoundfont());
    auto waitFor = [](auto pred) { return PollUntil(3, pred, std::chrono::milliseconds(10)); };
    // A stalled server: past 16 Note Ons, what follows waits in the queue.
    server.Pause();
    for (int i = 0; i <= 16; ++i) {
        const uint8_t on[3] = {0x90, uint8_t(40 + i), 100}, off[3] = {0x80, uint8_t(40 + i), 64};
        synth.Send(3, on);
        synth.Send(3, off);
    }
    const uint64_t before = synth.ProgramChangesPlayed();
    for (uint8_t program = 0; program < 30; ++program) synth.Prepare(1, 0, 0, program);
    synth.Prepare(2, 0, 0, 40);
    const uint8_t pc2[2] = {0xC2, 5}, pc3[2] = {0xC3, 7};
    synth.Send(2, pc2);  // the press after the hint
    synth.Send(2, pc3);
    synth.Prepare(3, 0, 0, 41);  // a hint after the press
    server.Resume();
    EXPECT_TRUE(waitFor([&] { return synth.ProgramChangesPlayed() >= before + 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(synth.ProgramChangesPlayed() - before, 5u) << "one of channel 1's 30 hints, 2's hint and press, 3's press and hint";
    EXPECT_EQ(synth.Engine().ProgramOf(1), 29);
    EXPECT_EQ(synth.Engine().ProgramOf(2), 5) << "the press's Program Change came after the hint";
    EXPECT_EQ(synth.Engine().ProgramOf(3), 41);
    LetBoundedCallsFinish();
}

// The Device switched away from the built-in synthesizer while a SoundFont
// loads there (slowly: its trial takes two seconds), and back: the window
// does not wait for the load, the next opening plays the file chosen last and
// says so, and the abandoned load (its trial stopped) changes nothing.
TEST(SynthPortWithAudio, ADeviceSwitchDuringASlowLoadPlaysTheLastChoiceOnTheNextOpening) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    const std::string square = WriteTestSoundfont("switch-square.sf2", {{0, 0, "Square Lead"}});
    const std::string slow = TempPath("slow-trial");
    std::ofstream(slow) << "#!/bin/sh\nsleep 2\nexec " << FindTrialProgram() << " \"$@\"\n";
    chmod(slow.c_str(), 0755);
    SynthOptions o = JackAudioOptions();
    o.trialProgram = slow;
    ReportLines lines;
    auto backend = InProcessSynthBackend(o, lines.Fn());
    std::string error;
    auto port = backend->Open(SynthBackend::kPortName, error);
    auto* synth = dynamic_cast<SynthPort*>(port.get());
    ASSERT_NE(synth, nullptr) << error;
    const std::string found = synth->Engine().SoundfontPath();
    synth->LoadSoundfont({square, SoundfontFrom::Menu});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // in its trial
    port.reset();  // a Device switch closes it
    port = backend->Open(SynthBackend::kPortName, error);
    synth = dynamic_cast<SynthPort*>(port.get());
    ASSERT_NE(synth, nullptr) << error;
    EXPECT_EQ(synth->Engine().SoundfontPath(), square) << "the choice made last plays";
    EXPECT_EQ(synth->ProgramNames().at(0), "Square Lead");
    EXPECT_TRUE(PollUntil(3, [&] { return lines.All().find("plays through JACK") != std::string::npos; }));
    EXPECT_NE(lines.All().find(", the soundfont " + square), std::string::npos) << "what plays is said: " << lines.All();
    ASSERT_TRUE(LetBoundedCallsFinish(10)) << "the abandoned load ended";
    EXPECT_EQ(lines.Count("plays the soundfont"), 0u) << "the closed port's load said nothing: " << lines.All();
    port.reset();
    ASSERT_TRUE(LetBoundedCallsFinish());
    port = backend->Open(SynthBackend::kPortName, error);
    synth = dynamic_cast<SynthPort*>(port.get());
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->Engine().SoundfontPath(), square) << "and on every opening after";
    EXPECT_NE(found, square);
    port.reset();
    LetBoundedCallsFinish();
}

// A SoundFont being read (its trial slowed to a second) takes nothing from
// the one that plays: a note sent meanwhile sounds at once on it. A newer
// choice made during the read wins: the first one's trial stops, it says
// nothing and never plays, and the newer one's answer is the only one.
TEST(SynthPort, TheOneThatPlaysPlaysOnWhileANewOneIsReadAndANewerChoiceWins) {
    const std::string first = WriteTestSoundfont("read-first.sf2", {{0, 0, "First Square"}});
    const std::string newer = WriteTestSoundfont("read-newer.sf2", {{0, 0, "Newer Square"}});
    const std::string tried = TempPath("read-trials"), slow = TempPath("read-slow-trial");
    fs::remove(tried);
    std::ofstream(slow) << "#!/bin/sh\nsleep 1\necho tried >> " << tried << "\nexec " << FindTrialProgram()
                        << " \"$@\"\n";
    chmod(slow.c_str(), 0755);
    SynthOptions o = SynthOptions::Defaults();
    o.soundfonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    o.drivers = {};  // no audio device: the loader thread still plays
    o.trialProgram = slow;
    ReportLines lines;
    SynthPort synth(o, lines.Fn());
    const std::string playing = synth.Engine().SoundfontPath();
    std::atomic<int> told{0};
    synth.SetOnChanged([&] { ++told; });
    const int before = told.load();
    synth.LoadSoundfont({first, SoundfontFrom::Menu});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendTo(synth, {0x90, 60, 100});
    EXPECT_TRUE(PollUntil(0.3, [&] { return synth.Engine().KeyedVoices() > 0; })) << "the note waited for the read";
    EXPECT_EQ(synth.SoundfontPath(), playing) << "and sounded on the one that played";
    SendTo(synth, {0x80, 60, 64});
    synth.LoadSoundfont({newer, SoundfontFrom::Drop});
    ASSERT_TRUE(PollUntil(5, [&] { return synth.SoundfontPath() == newer; })) << lines.All();
    EXPECT_EQ(synth.TakeLoadResult(), std::optional<std::string>(""));
    EXPECT_EQ(synth.ProgramNames().at(0), "Newer Square");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past when the first trial would have ended
    std::ifstream trials(tried);
    const std::string said((std::istreambuf_iterator<char>(trials)), {});
    EXPECT_EQ(said, "tried\n") << "the first one's trial was stopped";
    EXPECT_EQ(synth.SoundfontPath(), newer) << "the first one never lands";
    EXPECT_EQ(lines.Count("plays the soundfont"), 1u) << lines.All();
    EXPECT_EQ(lines.All().find(first), std::string::npos) << lines.All();
    EXPECT_EQ(told.load() - before, 1) << "one answer, the newer one's";
    const auto chosen = o.users->Chosen();
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.front().path, newer);
    EXPECT_TRUE(std::none_of(chosen.begin(), chosen.end(), [&](const SoundfontChoice& c) { return c.path == first; }))
        << "the one that gave way is no choice to fall back on";
}

// The server the built-in synth plays through goes away (FluidSynth's
// driver then ends its thread and says so only in its log): one line, and
// it plays on through the next path that opens, or says it is silent.
TEST(SynthPortWithAudio, ServerGoneOneLineThenTheNextPathPlays) {
    PipeWireServer pw;
    ASSERT_TRUE(pw.Start());
    struct Case {
        const char* what;
        std::vector<std::string> drivers;
        const char* playing;
        const char* expected;
        bool heard;
    };
    const Case cases[] = {
        {"JACK, PipeWire next", {"jack", "pipewire"}, "plays through JACK",
         "the JACK server has gone; it plays through PipeWire", true},
        {"JACK, no path next", {"jack"}, "plays through JACK",
         "the JACK server has gone; no other audio path opened; the built-in synthesizer is silent", false},
        {"PulseAudio, PipeWire next", {"pulseaudio", "pipewire"}, "plays through PulseAudio",
         "the PulseAudio server has gone; it plays through PipeWire", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool jack = c.drivers.front() == "jack";
        JackServer server;
        if (jack) ASSERT_TRUE(server.Start());
        else ASSERT_TRUE(pw.StartPulse());
        SynthOptions o = SynthOptions::Defaults();
        o.drivers = c.drivers;
        ReportLines lines;
        auto said = [&](const char* part) { return lines.Count(part); };
        SynthPort synth(o, lines.Fn());
        ASSERT_TRUE(synth.Engine().HasSoundfont());
        ASSERT_EQ(said(c.playing), 1u) << lines.All();
        if (jack) server.Kill();
        else pw.KillPulse();
        PollUntil(5, [&] { return said(c.expected) != 0; }, std::chrono::milliseconds(50));
        EXPECT_EQ(said(c.expected), 1u) << lines.All();
        EXPECT_EQ(lines.size(), 2u) << "one line for the loss";
        SinkCapture capture(pw.RuntimeDir() + "/after-loss.wav");
        ASSERT_TRUE(capture.Start());
        const uint8_t pc[2] = {0xC0, 0}, on[3] = {0x90, 69, 127}, off[3] = {0x80, 69, 64};
        EXPECT_EQ(synth.Send(2, pc), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, on), MidiStatus::Ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(synth.Send(3, off), MidiStatus::Ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<float> heard = capture.StopAndRead();
        EXPECT_EQ(Peak(heard) > 0.01, c.heard) << "heard at the sink after the server went";
    }
    LetBoundedCallsFinish();
}

// A server that stalls with a note sounding, and a flood behind it that
// fills the synth's queue: the flood is cut, but the note's Note Off still
// gets in, and the note ends once the server answers again.
TEST(SynthPortWithAudio, AFullQueueStillTakesTheNoteOffOfANoteThatGotIn) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthPort synth(JackAudioOptions(), [](const std::string&) {});
    ResetNow(synth);
    const uint8_t organ[2] = {0xC0, 19}, on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64};
    synth.Send(2, organ);
    ASSERT_TRUE(PollUntil(3, [&] { return synth.Engine().ProgramOf(0) == 19; }));
    server.Pause();
    ASSERT_EQ(synth.Send(3, on), MidiStatus::Ok);
    int dropped = 0;
    for (int i = 0; i < 20000; ++i) {
        // Note Ons past the pace wait in the queue, with all behind them.
        const uint8_t other[3] = {uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(30 + i / 2), 100};
        const uint8_t mod[3] = {0xB0, 1, uint8_t(i % 128)};
        dropped += synth.Send(3, i < 40 ? other : mod) == MidiStatus::Dropped;
    }
    ASSERT_GT(dropped, 0) << "the queue never filled";
    EXPECT_EQ(synth.Send(3, off), MidiStatus::Ok) << "the Note Off of a sounding note was dropped";
    server.Resume();
    EXPECT_TRUE(PollUntil(5, [&] { return synth.Engine().KeyedVoices() == 0; }))
        << synth.Engine().KeyedVoices() << " keys still down";
    LetBoundedCallsFinish();
}

// A JACK server that stops answering while the built-in synth plays through
// it: closing the synth must not wait for it.
TEST(SynthPortWithAudio, ClosingOnAStalledJackServerIsBounded) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    SynthOptions o = JackAudioOptions();
    auto lines = std::make_shared<std::vector<std::string>>();  // may outlive the test's scope
    auto synth = std::make_unique<SynthPort>(o, [lines](const std::string& l) { lines->push_back(l); });
    ASSERT_TRUE(synth->Engine().HasAudio());
    const uint8_t on[3] = {0x90, 60, 0x7F};
    synth->Send(3, on);
    server.Pause();
    for (int i = 0; i < 5000; ++i) synth->Send(3, on);  // still taken at once, or dropped
    const auto t0 = std::chrono::steady_clock::now();
    synth.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    server.Resume();
    EXPECT_TRUE(LetBoundedCallsFinish()) << "the synth's closing still hangs after the server came back";
    server.Stop();
}

}  // namespace
