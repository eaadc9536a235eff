// The user's own soundfont in the real FluidSynth, rendered offline: its
// preset names, its sound, a load while running, and files that do not load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <filesystem>
#include <fstream>

#include "AudioAnalysis.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "SoundfontFile.h"
#include "SoundfontTrial.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kGeneralMidi = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const std::vector<TestPreset> kPresets = {
    {0, 0, "Square Lead"}, {0, 5, "Square Five"}, {128, 0, "Square Kit"}, {3, 7, "Elsewhere"}};

std::string TestFont() {
    static const std::string path = WriteTestSoundfont("square.sf2", kPresets);
    return path;
}

// Program 0 on channel 0, note 69 held for half a second: the left channel.
std::vector<float> PlayA(OfflineSynthPort& synth) {
    for (const std::vector<uint8_t>& m : {std::vector<uint8_t>{0xC0, 0}, {0x90, 69, 100}})
        EXPECT_EQ(synth.Send(uint32_t(m.size()), m.data()), MidiStatus::Ok);
    std::vector<float> l(24000), r(24000);
    synth.Render(l.data(), r.data(), 24000);
    const uint8_t off[3] = {0x80, 69, 64};
    synth.Send(3, off);
    std::vector<float> tail(9600), tailR(9600);
    synth.Render(tail.data(), tailR.data(), 9600);
    return {l.begin() + 4800, l.end()};  // past the attack
}

// What a listener hears in the test soundfont's A: its own pitch, and a
// square's timbre (odd harmonics only: the third far above the second).
void ExpectTheSquare(const std::vector<float>& a, const std::string& what) {
    EXPECT_GT(Rms(a), 0.01) << what;
    EXPECT_NEAR(Fundamental(a, 48000), kSquareHz, 3) << what << ": not a General MIDI A (440 Hz)";
    const std::vector<float> block(a.begin(), a.begin() + 9600);
    EXPECT_NEAR(SpectralPeak(block, 48000, 1.7 * kSquareHz, 3.3 * kSquareHz, 1.0), 3 * kSquareHz, 4) << what;
}

SynthOptions Offline(std::vector<std::string> fonts, size_t userChoices) {
    return WithSoundfonts(OfflineOptions(), std::move(fonts), userChoices);
}

TEST(Soundfont, TheUsersSoundfontNamesItsProgramsAndPlaysItsSound) {
    OfflineSynthPort synth(Offline({TestFont(), kGeneralMidi}, 1), NoReport());
    synth.Engine();  // once the soundfont is in
    const auto names = synth.ProgramNames();
    ASSERT_EQ(names.size(), 129u);
    EXPECT_EQ(names[0], "Square Lead");
    EXPECT_EQ(names[5], "Square Five");
    EXPECT_EQ(names[128], "Square Kit") << "the drum set is bank 128's preset";
    for (size_t i : {1u, 4u, 7u, 127u}) EXPECT_EQ(names[i], "") << i << ": a place it leaves empty";
    EXPECT_EQ(synth.SoundfontPath(), TestFont());
    ExpectTheSquare(PlayA(synth), "the user's soundfont");

    // Found by itself, the General MIDI soundfont has General MIDI's names.
    OfflineSynthPort system(Offline({kGeneralMidi}, 0), NoReport());
    system.Engine();
    EXPECT_TRUE(system.ProgramNames().empty());
    EXPECT_EQ(system.SoundfontPath(), kGeneralMidi);
    const auto piano = PlayA(system);
    EXPECT_NEAR(Fundamental(piano, 48000), 440, 3) << "the fixture tells the two apart";
}

TEST(Soundfont, ALoadWhileRunningReplacesItAndAPortOpenedLaterKeepsIt) {
    auto backend = OfflineSynthBackend(Offline({kGeneralMidi}, 0), NoReport());
    std::string error;
    auto port = backend->Open(SynthBackend::kPortName, error);
    auto* synth = dynamic_cast<OfflineSynthPort*>(port.get());
    ASSERT_NE(synth, nullptr);
    synth->Engine();
    int told = 0;
    synth->SetOnChanged([&] { ++told; });
    EXPECT_EQ(told, 1) << "a listener set after the soundfont went in hears of it at once";
    EXPECT_FALSE(synth->TakeLoadResult()) << "no load yet";
    synth->LoadSoundfont({TestFont(), SoundfontFrom::Menu});
    const auto result = synth->TakeLoadResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "");
    EXPECT_EQ(told, 2);
    EXPECT_EQ(synth->ProgramNames().at(5), "Square Five");
    ExpectTheSquare(PlayA(*synth), "after the load");

    port.reset();
    port = backend->Open(SynthBackend::kPortName, error);
    synth = dynamic_cast<OfflineSynthPort*>(port.get());
    ASSERT_NE(synth, nullptr);
    synth->Engine();
    EXPECT_EQ(synth->SoundfontPath(), TestFont()) << "the next opening plays it too";
    EXPECT_EQ(synth->ProgramNames().at(0), "Square Lead");
}

// A file crafted to exhaust FluidSynth's reader (4096 presets of 15 zones,
// each on one instrument of 512 zones: a 647 KB file that grows to gigabytes
// and loads for half a minute) is tried in a child with limits first: one
// line within the limit, and the one that played plays on.
TEST(Soundfont, ACraftedFileThatWouldExhaustTheReaderIsStoppedInItsTrial) {
    std::vector<TestPreset> many;
    for (int i = 0; i < 4096; ++i) many.push_back({i / 128, i % 128, "Bomb"});
    const std::string bomb = WriteTestSoundfont("bomb.sf2", many, 15, 512);
    SynthOptions o = Offline({TestFont()}, 1);
    ASSERT_FALSE(o.trialProgram.empty()) << "no trial program beside the tests";
    o.trialLimits = TrialLimits{std::chrono::seconds(2), uint64_t(512) << 20};
    std::vector<std::string> reports;
    OfflineSynthPort synth(o, [&](const std::string& l) { reports.push_back(l); });
    synth.LoadSoundfont({bomb, SoundfontFrom::Drop});
    const auto result = synth.TakeLoadResult();
    ASSERT_TRUE(result);
    // Which limit it meets first is the reader's business: out of memory, it
    // may also crash.
    EXPECT_TRUE(*result == bomb + " took more than 2 s to load" || *result == bomb + " needs more than 512 MB to load" ||
                *result == bomb + " crashed the SoundFont reader")
        << *result;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "soundfont " + *result + "; " + TestFont() + " plays on");
    EXPECT_EQ(synth.ProgramNames().at(0), "Square Lead");
    ExpectTheSquare(PlayA(synth), "the old one plays on");
}

// A file passes its trial once as it is: each later opening plays it
// untried, until the file changes.
TEST(Soundfont, AFileIsTriedOnceUntilItChanges) {
    const fs::path dir = TempPath("counted-trial");
    fs::create_directories(dir);
    const std::string counted = (dir / "trial").string(), runs = (dir / "runs").string();
    std::ofstream(counted) << "#!/bin/sh\necho run >> " << runs << "\nexec " << FindTrialProgram() << " \"$@\"\n";
    chmod(counted.c_str(), 0755);
    const std::string mine = (dir / "mine.sf2").string();
    fs::copy_file(TestFont(), mine, fs::copy_options::overwrite_existing);
    SynthOptions o = Offline({mine}, 1);
    o.trialProgram = counted;
    auto backend = OfflineSynthBackend(o, NoReport());
    auto trials = [&] {
        const std::string all = Slurp(runs);
        return std::count(all.begin(), all.end(), '\n');
    };
    std::string error;
    for (int opening = 0; opening < 3; ++opening) {
        auto port = backend->Open(SynthBackend::kPortName, error);
        ASSERT_EQ(dynamic_cast<OfflineSynthPort*>(port.get())->SoundfontPath(), mine);
    }
    EXPECT_EQ(trials(), 1) << "three openings, one trial";
    fs::last_write_time(mine, fs::last_write_time(mine) + std::chrono::seconds(2));
    auto port = backend->Open(SynthBackend::kPortName, error);
    EXPECT_EQ(trials(), 2) << "a changed file is tried again";
}

// How the trial's end reads: the child's own statuses, a crash, a hang.
TEST(Soundfont, TheTrialSaysHowTheChildEnded) {
    const fs::path dir = TempPath("trials");
    fs::create_directories(dir);
    auto script = [&](const std::string& name, const std::string& body) {
        const std::string path = (dir / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    };
    const TrialLimits limits{std::chrono::seconds(1), uint64_t(64) << 20};
    const struct {
        std::string program;
        const char* said;
    } cases[] = {
        {script("loads", "exit 0"), ""},
        {script("unusable", "exit 1"), "is not a usable soundfont"},
        {script("memory", "exit 3"), "needs more than 64 MB to load"},
        {script("crashes", "kill -SEGV $$"), "crashed the SoundFont reader"},
        {script("hangs", "exec sleep 30"), "took more than 1 s to load"},
        {(dir / "missing").string(), "could not be tried"},
    };
    for (const auto& c : cases) {
        const std::string said = TrySoundfont(c.program, TestFont(), limits);
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << c.program << ": " << said;
        EXPECT_EQ(said.empty(), *c.said == 0) << c.program;
    }
    EXPECT_EQ(TrySoundfont(FindTrialProgram(), TestFont(), TrialLimitsFor(1 << 20)), "") << "the real trial takes a good file";
    EXPECT_EQ(TrySoundfont(FindTrialProgram(), "/etc/hostname", TrialLimitsFor(1 << 20)), "is not a usable soundfont");
}

// Note Ons the pace still held back when a load began (more than a period
// takes, with nothing rendered) were played before it: none starts after it,
// on the new soundfont; the ones that got in still sound.
TEST(Soundfont, NoteOnsHeldBackWhenALoadBeginsDoNotSoundAfterIt) {
    OfflineSynthPort synth(Offline({kGeneralMidi}, 0), NoReport());
    ResetNow(synth);
    std::vector<float> l(4800), r(4800);
    synth.Render(l.data(), r.data(), 4800);
    for (uint8_t key = 30; key < 70; ++key) {
        const uint8_t on[3] = {0x90, key, 100};
        synth.Send(3, on);
    }
    const int in = synth.Engine().KeyedVoices();
    ASSERT_GT(in, 0);
    ASSERT_LT(in, 40) << "the fixture needs Note Ons held back";
    synth.LoadSoundfont({TestFont(), SoundfontFrom::Menu});
    ASSERT_EQ(synth.TakeLoadResult(), std::optional<std::string>(""));
    synth.Render(l.data(), r.data(), 4800);
    EXPECT_EQ(synth.Engine().KeyedVoices(), in);
}

// The Drum Set place names the kit channel 10 plays after the reset (128:0),
// or is empty, and so greyed, when the soundfont has no such kit.
TEST(Soundfont, TheDrumSetIsTheKitChannelTenPlays) {
    struct Case {
        const char* file;
        std::vector<TestPreset> presets;
        const char* name;
    };
    const Case cases[] = {
        {"kit0.sf2", {{0, 0, "Square Lead"}, {128, 0, "Standard"}, {128, 25, "TR-808"}}, "Standard"},
        {"kit25.sf2", {{0, 0, "Square Lead"}, {128, 25, "TR-808"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OfflineSynthPort synth(Offline({WriteTestSoundfont(c.file, c.presets)}, 1), NoReport());
        ResetNow(synth);
        EXPECT_EQ(synth.ProgramNames().at(128), c.name);
        const uint8_t bank[3] = {0xB9, 0, 0}, on[3] = {0x99, 69, 100};
        synth.Send(3, bank);
        synth.Send(3, on);
        std::vector<float> l(4800), r(4800);
        synth.Render(l.data(), r.data(), 4800);
        EXPECT_EQ(synth.Engine().ActiveVoices() > 0, *c.name != 0) << "what the place says is what channel 10 plays";
    }
}

// A file that does not load: one line saying what is wrong with it, and
// the soundfont that played before still plays, names and sound.
TEST(Soundfont, AFileThatDoesNotLoadKeepsTheOneThatPlays) {
    const fs::path dir = TempPath("soundfont-bad");
    fs::create_directories(dir);
    auto file = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string whole = TestSoundfontBytes(kPresets);
    struct Case {
        const char* what;
        std::string path;
        const char* said;
    };
    const Case cases[] = {
        {"not a soundfont", file("text.sf2", "[Desktop Entry]\nName=not a soundfont\n"), " is not a usable soundfont"},
        {"a directory", dir.string(), " is a directory"},
        {"empty", file("empty.sf2", ""), " is empty"},
        {"truncated", file("cut.sf2", whole.substr(0, whole.size() / 2)), " is not a usable soundfont"},
        {"unreadable", "/proc/self/mem", " cannot be read (Input/output error)"},  // opens, but no read succeeds
        {"missing", (dir / "gone.sf2").string(), " not found"},
        {"a pipe, with nothing writing to it", [&] {
             const std::string fifo = (dir / "pipe.sf2").string();
             mkfifo(fifo.c_str(), 0600);
             return fifo;
         }(), " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> reports;
        OfflineSynthPort synth(Offline({TestFont()}, 1), [&](const std::string& l) { reports.push_back(l); });
        synth.Engine();
        synth.LoadSoundfont({c.path, SoundfontFrom::Menu});
        const auto result = synth.TakeLoadResult();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.path + c.said);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "soundfont " + c.path + c.said + "; " + TestFont() + " plays on");
        EXPECT_EQ(synth.SoundfontPath(), TestFont());
        EXPECT_EQ(synth.ProgramNames().at(0), "Square Lead");
        ExpectTheSquare(PlayA(synth), "the old one plays on");
    }
}

// The file is opened once, without blocking: a pipe put at its path after
// the look blocks neither the trial nor FluidSynth, which both read the
// file that was looked at.
TEST(Soundfont, WhatIsReadIsTheFileThatWasLookedAt) {
    const fs::path dir = TempPath("soundfont-swap");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "mine.sf2").string();
    fs::copy_file(TestFont(), path);
    const SoundfontFile file(path);
    ASSERT_EQ(file.Problem(), "");
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::rename(fifo, path);
    // A reader of the path would wait for a writer: the trial's child is killed after its limit.
    EXPECT_EQ(TrySoundfont(FindTrialProgram(), path, {std::chrono::seconds(2), uint64_t(1) << 30}, file.Fd()), "");
    // FluidSynth in this process, on a thread of its own, which a reader of the path would never leave.
    auto loaded = std::make_shared<std::atomic<int>>(-2);
    std::thread([loaded, name = file.ReadPath()] {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_synth_t* synth = new_fluid_synth(settings);
        loaded->store(fluid_is_soundfont(name.c_str()) ? fluid_synth_sfload(synth, name.c_str(), 1) : -1);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }).detach();
    ASSERT_TRUE(PollUntil(10, [&] { return loaded->load() != -2; })) << "the load waits on the pipe";
    EXPECT_GE(loaded->load(), 0);
}

// Through the output: what is sent during a load plays at once, on the
// soundfont that plays; once the new one is in, held notes end and the reset
// runs.
TEST(Soundfont, TheOutputPlaysOnDuringALoadThenEndsNotesAndResets) {
    auto out = OutputOver(Backends(OfflineSynthBackend(Offline({kGeneralMidi}, 0), NoReport())));
    int endings = 0;
    out->SetBeforePortClose([&] {
        ++endings;
        const uint8_t off[3] = {0x80, 60, 64};
        out->SendMidi(3, off);
    });
    out->StartOutput();
    auto* synth = dynamic_cast<OfflineSynthPort*>(out->OpenedPort());
    ASSERT_NE(synth, nullptr);
    const uint8_t on[3] = {0x90, 60, 100}, quiet[3] = {0xB0, 7, 10};
    out->SendMidi(3, on);
    out->SendMidi(3, quiet);
    EXPECT_EQ(synth->Engine().ControllerValue(0, 7), 10);
    const int held = synth->Engine().KeyedVoices();
    ASSERT_GT(held, 0);
    ASSERT_TRUE(out->LoadSoundfont({kGeneralMidi, SoundfontFrom::Menu}));
    EXPECT_TRUE(out->LoadSoundfont({TestFont(), SoundfontFrom::Menu})) << "a newer choice is taken during a load";
    EXPECT_EQ(endings, 0) << "a held note sounds on while the load runs";
    EXPECT_TRUE(out->LoadingSoundfont());
    const uint8_t prog[2] = {0xC0, 5}, late[3] = {0x90, 64, 100};
    EXPECT_EQ(out->SendMidi(2, prog), MidiStatus::Ok);
    EXPECT_EQ(out->SendMidi(3, late), MidiStatus::Ok);
    EXPECT_EQ(synth->Engine().ProgramOf(0), 5) << "nothing waits for the load";
    EXPECT_GT(synth->Engine().KeyedVoices(), held);
    const auto result = out->FinishSoundfontLoad();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "");
    EXPECT_FALSE(out->LoadingSoundfont());
    EXPECT_EQ(endings, 1) << "held notes end as the new one comes in";
    EXPECT_EQ(synth->Engine().ControllerValue(0, 7), 127) << "the reset ran";
    const uint8_t off[3] = {0x80, 64, 64};
    out->SendMidi(3, off);
    EXPECT_EQ(synth->Engine().KeyedVoices(), 0) << "no note holds past the change";
    EXPECT_EQ(out->ProgramNames().at(5), "Square Five") << "the latest choice plays";
    EXPECT_FALSE(out->FinishSoundfontLoad()) << "one result per load";
}

}  // namespace
