// Devices and files that fail: one clear line each, and the program goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "AlsaPort.h"
#include "AudioAnalysis.h"
#include "JackFixture.h"
#include "MidiOutput.h"
#include "ReportLines.h"
#include "StderrCapture.h"
#include "OutputSupport.h"
#include "SynthPort.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kGoodFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Creates the directory but not the file, so a name that nothing writes stays missing. An empty
// name gives the directory's own path with a trailing slash, which the "a directory" case uses.
std::string Scratch(const std::string& name) {
    const fs::path dir = TempPath("faults");
    fs::create_directories(dir);
    return (dir / name).string();
}

// The first bytes of a real soundfont, or any text, as a file.
std::string MakeFile(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string MakeFifo(const std::string& name) {
    const std::string path = Scratch(name);
    // mkfifo fails if the name already exists, so a pipe left by an earlier run has to go first.
    unlink(path.c_str());
    mkfifo(path.c_str(), 0600);
    return path;
}

std::string Head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    // Cuts the string to what was really read: a file shorter than n gives fewer bytes, and one
    // that cannot be opened gives an empty string.
    s.resize(size_t(in.gcount()));
    return s;
}

TEST(Faults, BadSoundfontsGiveOneLineAndTheSynthStillTakesMessages) {
    // The truncated cases are cut from this font. Without it Head would return nothing, and they
    // would become further "empty" cases and fail with a misleading message.
    ASSERT_TRUE(fs::exists(kGoodFont));
    struct Case {
        const char* what;
        std::string path;
        const char* said;
    };
    const char* bad = " is not a usable soundfont";
    // Each path is paired with the text that must follow it in the report. Opening a pipe for
    // reading normally blocks until a writer appears, so the pipe's kind has to be found out
    // before any such open, or this case hangs instead of failing.
    const Case cases[] = {
        {"missing", Scratch("missing.sf2"), " not found"},
        {"a directory", Scratch(""), " is a directory"},
        {"a pipe", MakeFifo("pipe.sf2"), " is not a regular file"},
        {"unreadable", "/proc/self/mem", " cannot be read (Input/output error)"},  // opens, but no read succeeds
        {"empty", MakeFile("empty.sf2", ""), " is empty"},
        {"truncated to its header", MakeFile("header.sf2", Head(kGoodFont, 100)), bad},
        {"truncated to a megabyte", MakeFile("cut.sf2", Head(kGoodFont, 1 << 20)), bad},
        {"not a soundfont", MakeFile("text.sf2", "[Desktop Entry]\nName=not a soundfont\n"), bad},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reports;
        // Set up before the synth and read after the synth is destroyed, so anything printed while
        // loading, rendering or closing counts.
        StderrCapture err;
        {
            SynthOptions o = WithSoundfonts(OfflineOptions(), {c.path}, 1);
            OfflineSynthPort synth(o, [&](const std::string& l) { reports.push_back(l); });
            EXPECT_FALSE(synth.Engine().HasSoundfont()) << c.what;
            // Key 60 on the first channel at the highest velocity, 127, so that a note that did
            // sound would stand out clearly in the peak measured below.
            const uint8_t on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64};
            EXPECT_EQ(synth.Send(3, on), MidiStatus::Ok) << c.what;
            std::vector<float> l(4800), r(4800);
            synth.Render(l.data(), r.data(), 4800);
            EXPECT_LT(Peak(l), 1e-6) << c.what;  // the effects' noise floor: nothing plays
            EXPECT_EQ(synth.Send(3, off), MidiStatus::Ok) << c.what;
        }
        EXPECT_EQ(err.Text(), "") << c.what << ": nothing but our own line";
        // Must be an ASSERT: the lines below index reports[0], which does not exist if nothing was
        // reported.
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_NE(reports[0].find(c.path + c.said), std::string::npos) << c.what << ": " << reports[0];
        EXPECT_NE(reports[0].find("QUINEL_SOUNDFONT"), std::string::npos) << reports[0];
        // The expected wording "not a usable" does not contain "unusable", so this check does not
        // clash with the one for c.said.
        EXPECT_EQ(reports[0].find("unusable"), std::string::npos) << reports[0];
    }
}

TEST(Faults, BadUserSoundfontFallsBackToTheSystemOneWithOneLine) {
    const std::string mine = MakeFile("mine.sf2", "nope"), gone = Scratch("gone.sf2");
    for (const std::string& expected : {"soundfont " + mine + " is not a usable soundfont; using " + kGoodFont,
                                        "soundfont " + gone + " not found; using " + kGoodFont}) {
        std::vector<std::string> reports;
        // The expected line itself tells which bad file to put first: if it contains the path of
        // mine.sf2 that file is used, otherwise the one that was never written. The good font
        // follows in both rounds.
        SynthOptions o = WithSoundfonts(OfflineOptions(), {expected.find(mine) != std::string::npos ? mine : gone, kGoodFont}, 1);
        OfflineSynthPort synth(o, [&](const std::string& l) { reports.push_back(l); });
        EXPECT_TRUE(synth.Engine().HasSoundfont());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], expected);
    }
}

// The soundfont named on the command line goes before QUINEL_SOUNDFONT,
// which goes before the system's; either is the user's own choice.
TEST(Faults, TheCommandLinesSoundfontIsTriedFirst) {
    setenv("QUINEL_SOUNDFONT", "/env/choice.sf2", 1);
    const SynthOptions both = SynthOptions::Defaults({"/cli/choice.sf2", SoundfontFrom::Argument});
    // Defaults has read the variable by now. Clearing it here lets the next call show the result
    // with neither an argument nor an environment choice.
    unsetenv("QUINEL_SOUNDFONT");
    const SynthOptions none = SynthOptions::Defaults();
    const std::vector<SoundfontChoice> chosen = both.users->Chosen();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].path, "/cli/choice.sf2");
    EXPECT_EQ(chosen[0].from, SoundfontFrom::Argument);
    EXPECT_EQ(chosen[1].path, "/env/choice.sf2");
    EXPECT_EQ(chosen[1].from, SoundfontFrom::Environment);
    // The user's choices are held apart in users, so naming two of them leaves the soundfonts list
    // as it is without any.
    EXPECT_EQ(none.soundfonts, both.soundfonts);
    EXPECT_TRUE(none.users->Chosen().empty()) << "the system's list is a search, not a choice";
}

// Environment that leaves every audio system and the sequencer without a device.
struct NoDevices {
    // A member initializer runs before the constructor's body, so the file exists by the time its
    // path goes into the environment. Being empty, it defines no ALSA devices at all.
    std::string alsaConf = MakeFile("empty-alsa.conf", "");
    // An instance has to be declared before the synth or backend under test, so that the variables
    // are in place when the audio libraries read them and stay until that object is gone.
    NoDevices() {
        setenv("ALSA_CONFIG_PATH", alsaConf.c_str(), 1);
        setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
        setenv("PULSE_RUNTIME_PATH", "/nonexistent", 1);
        setenv("JACK_DEFAULT_SERVER", "quinel-no-such-server", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        setenv("PIPEWIRE_RUNTIME_DIR", "/nonexistent", 1);
    }
    // Also runs when a failed ASSERT leaves the test early, so the variables listed here do not
    // carry over into later tests in the same process.
    ~NoDevices() {
        for (const char* v : {"ALSA_CONFIG_PATH", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "JACK_DEFAULT_SERVER",
                              "SDL_AUDIODRIVER", "PIPEWIRE_RUNTIME_DIR"})
            unsetenv(v);
    }
};

TEST(Faults, NoAudioDeviceOneLineAndTheSynthStillTakesMessages) {
    NoDevices none;
    ReportLines reports;
    StderrCapture err;
    {
        SynthOptions o = SynthOptions::Defaults();
        SynthPort synth(o, reports.Fn());
        EXPECT_TRUE(synth.Engine().HasSoundfont());
        const uint8_t on[3] = {0x90, 60, 127}, off[3] = {0x80, 60, 64};
        EXPECT_EQ(synth.Send(3, on), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, off), MidiStatus::Ok);
        // Played on the synth's own thread, so a press never waits for a
        // program's samples to load.
        const uint8_t violin[2] = {0xC0, 40}, volume[3] = {0xB0, 7, 90};
        EXPECT_EQ(synth.Send(2, violin), MidiStatus::Ok);
        EXPECT_EQ(synth.Send(3, volume), MidiStatus::Ok);
        EXPECT_TRUE(PollUntil(3, [&] { return synth.Engine().ControllerValue(0, 7) == 90; }))
            << "messages are still played, silently";
        // Needs no polling of its own: the program change was sent before the volume, so once
        // controller 7 reads 90 the program must have been set already.
        EXPECT_EQ(synth.Engine().ProgramOf(0), 40);
    }
    const std::string said = err.Text();
    EXPECT_EQ(said, "");
    ASSERT_EQ(reports.size(), 1u) << said;
    EXPECT_NE(reports[0].find("no audio device"), std::string::npos) << reports[0];
}

TEST(Faults, AnUnknownAudioPathIsSaidOnceAndTheKnownOnesAreTriedInOrder) {
    NoDevices none;
    setenv("QUINEL_AUDIO", "oss", 1);
    SynthOptions o = SynthOptions::Defaults();
    // The options already carry the value "oss", as the first report shows, so the variable can go
    // before the synth is made.
    unsetenv("QUINEL_AUDIO");
    // A single font known to load, so that no soundfont line adds to the two reports counted
    // below.
    o.soundfonts = {kGoodFont};
    ReportLines reports;
    {
        SynthPort synth(o, reports.Fn());
        EXPECT_TRUE(synth.Engine().HasSoundfont());
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "QUINEL_AUDIO=oss is not one of jack, pipewire, pulseaudio, alsa; trying them in that order");
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the line open.
    EXPECT_EQ(reports[1].rfind("no audio device could be opened (tried: jack, pipewire", 0), 0u) << reports[1];
}

TEST(Faults, AlsaAbsentMeansNoAlsaPortsAndNoOutput) {
    NoDevices none;
    StderrCapture err;
    AlsaBackend alsa;
    std::vector<PortEntry> entries;
    alsa.Enumerate(entries);
    std::string error;
    // A null result must come with a reason in error, which is checked below.
    EXPECT_EQ(alsa.Open("Midi Through:Midi Through Port-0 14:0", error), nullptr);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(err.Text(), "") << "no line of RtMidi's or alsa-lib's own";
}

// A JACK server that runs but has no room for the synthesizer's two ports
// (five in all, the dummy driver's four taken) refuses its client: that is
// not a missing audio device, and the line says so.
TEST(Faults, AJackServerThatRefusesTheSynthesizerIsNotCalledNoDevice) {
    JackServer server;
    // Periods of 256 frames at 48000 Hz. Of the 5 ports the driver takes 4, leaving 5 - 4 = 1, one
    // short of the synthesizer's two.
    ASSERT_TRUE(server.Start(256, 48000, 5));
    SynthOptions o = JackAudioOptions();
    o.soundfonts = {kGoodFont};
    ReportLines reports;
    {
        SynthPort synth(o, reports.Fn());
        EXPECT_TRUE(synth.Engine().HasSoundfont());
    }
    ASSERT_EQ(reports.size(), 1u) << reports.All();
    EXPECT_EQ(reports[0], "no audio path could be opened (tried: jack (its server runs, but did not take the synthesizer)); "
                          "the built-in synthesizer is silent");
}

}  // namespace
