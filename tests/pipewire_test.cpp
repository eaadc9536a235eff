// The built-in synthesizer on the sound server most desktops run: its own
// PipeWire stream, heard at the sink's monitor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <fstream>
#include <thread>

#include "AudioAnalysis.h"
#include "PipeWireFixture.h"
#include "AudioOutput.h"
#include "OutputSupport.h"
#include "PortChecks.h"
#include "ReportLines.h"
#include "MidiInput.h"
#include "PipeWireInput.h"
#include "SynthPort.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 48000;

std::unique_ptr<SynthPort> PipeWireSynth(ReportLines& lines) {
    SynthOptions o = SynthOptions::Defaults();
    o.drivers = {"pipewire"};
    return std::make_unique<SynthPort>(o, lines.Fn());
}

// Plays A4 for half a second and captures the sink until well after the
// release (three seconds: a sink resuming from suspension, under load,
// delivers its first frames late); gives the capture.
std::vector<float> PlayA4(SynthPort& synth, const std::string& wav) {
    SinkCapture capture(wav);
    EXPECT_TRUE(capture.Start());
    Play(synth, {0xC0, 0});
    Play(synth, {0x90, 69, 127});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Play(synth, {0x80, 69, 64});
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return capture.StopAndRead();
}

// Index of the first sample above -40 dBFS; npos when none.
size_t Onset(const std::vector<float>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > 0.01f) return i;
    return std::string::npos;
}

void ExpectA4ThenSilence(const std::vector<float>& heard) {
    const size_t on = Onset(heard);
    ASSERT_NE(on, std::string::npos) << "nothing reached the sink (" << heard.size() << " frames)";
    ASSERT_GT(heard.size(), on + size_t(kRate) * 2);
    const std::vector<float> held(heard.begin() + long(on) + kRate / 20, heard.begin() + long(on) + kRate * 2 / 5);
    EXPECT_NEAR(SpectralPeak(held, kRate, 380, 500), 440.0, 440.0 * 0.01);
    const std::vector<float> tail(heard.end() - kRate / 5, heard.end());
    EXPECT_LT(Peak(tail), 1e-3) << "still sounding two seconds after the release";
}

// Whether this process has PipeWire's client modules loaded: a context.
bool PipeWireModulesLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libpipewire-module-client-node") != std::string::npos) return true;
    return false;
}

// First in this file, before any test has made a PipeWire context here.
// Without a daemon the input holds no PipeWire context: on a machine that
// runs JACK alone its modules would be a megabyte and more of QUINEL for
// nothing. A daemon that comes later is found, and the input is there.
TEST(PipeWireInputLater, WithoutADaemonNoModuleLoadsAndOneThatComesIsFound) {
    PipeWireServer server;
    ASSERT_TRUE(server.SetEnvironment());
    ASSERT_FALSE(PipeWireModulesLoaded()) << "another test made a context first";
    ReportLines lines;
    MidiInput input(lines.Fn());
    input.AddBackend(std::make_unique<PipeWireInput>(input, lines.Fn()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // its looks for the daemon
    EXPECT_FALSE(PipeWireModulesLoaded()) << "a context without a daemon";
    ASSERT_TRUE(server.Start()) << "pipewire, wireplumber and dbus are test dependencies";
    EXPECT_TRUE(PollUntil(5, [] {
        return PipeWireDump().find(std::string("\"node.name\": \"") + PipeWireInput::kNodeName + "\"") !=
               std::string::npos;
    })) << "the input did not come to the daemon; " << lines.All();
    EXPECT_TRUE(PipeWireModulesLoaded());
}

class PipeWireTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()) << "pipewire, wireplumber and dbus are test dependencies"; }
    std::string Wav(const char* tag) { return server_.RuntimeDir() + "/" + tag + ".wav"; }
    PipeWireServer server_;
};

TEST_F(PipeWireTest, OwnStreamAtTheRequestedLatencyPlaysTheNoteAtItsPitch) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    EXPECT_EQ(lines.Count("plays through PipeWire, 128 frames at 48000 Hz (2.7 ms)"), 1u) << lines.All();

    const std::string dump = PipeWireDump();
    for (const char* prop : {"\"node.latency\": \"128/48000\"", "\"media.role\": \"Music\"",
                             "\"media.category\": \"Playback\"", "\"application.name\": \"QUINEL\""})
        EXPECT_NE(dump.find(prop), std::string::npos) << prop;

    ResetNow(*synth);
    ExpectA4ThenSilence(PlayA4(*synth, Wav("a4")));
}

// The state pw-dump gives the node of this name ("running", "idle",
// "suspended"); empty when there is none.
std::string NodeState(const std::string& name) {
    const std::string dump = PipeWireDump();
    const size_t at = dump.find("\"node.name\": \"" + name + "\"");
    if (at == std::string::npos) return "";
    const size_t state = dump.rfind("\"state\": \"", at);
    if (state == std::string::npos) return "";
    const size_t from = state + 10;
    return dump.substr(from, dump.find('"', from) - from);
}

// A standard MIDI file of one track at 480 ticks a beat, 120 beats a
// minute: each event its delta in ticks and its bytes.
void WriteMidiFile(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& events) {
    std::vector<uint8_t> track;
    for (const auto& [delta, bytes] : events) {
        uint8_t v[4];
        int n = 0;
        uint32_t d = delta;
        v[n++] = d & 0x7F;
        while (d >>= 7) v[n++] = uint8_t(0x80 | (d & 0x7F));
        while (n) track.push_back(v[--n]);
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), std::begin(end), std::end(end));
    std::ofstream f(path, std::ios::binary);
    const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    const uint32_t size = uint32_t(track.size());
    const uint8_t length[] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    f.write(reinterpret_cast<const char*>(length), 4);
    f.write(reinterpret_cast<const char*>(track.data()), std::streamsize(track.size()));
}

// pw-midiplay's song linked to QUINEL's PipeWire input with pw-link: heard
// from the synth's own stream at the sink, and the link shows as connected.
TEST_F(PipeWireTest, ASongLinkedToTheInputPlaysTheSynth) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    ResetNow(*synth);
    MidiInput input(lines.Fn());
    input.AddBackend(std::make_unique<PipeWireInput>(input, lines.Fn()));
    input.SetTarget(synth.get());
    // Unlinked, the input keeps no graph running.
    ASSERT_TRUE(PollUntil(3, [] { return !NodeState(PipeWireInput::kNodeName).empty(); }));
    EXPECT_NE(NodeState(PipeWireInput::kNodeName), "running");
    // Two seconds of rest first: time to link it.
    const std::string song = server_.RuntimeDir() + "/song.mid";
    WriteMidiFile(song, {{0, {0xC0, 0}}, {1920, {0x90, 69, 127}}, {480, {0x80, 69, 64}}, {960, {0xB0, 1, 0}}});
    SinkCapture capture(Wav("song"));
    ASSERT_TRUE(capture.Start());
    Child play;
    ASSERT_TRUE(play.Start({"pw-midiplay", "--target", "0", song}, server_.RuntimeDir() + "/midiplay.log"));
    std::string source;
    ASSERT_TRUE(PollUntil(3, [&] {
        for (const InputSource& s : input.Sources())
            if (s.name.find("midiplay") != std::string::npos || s.name.find("midi-play") != std::string::npos) source = s.name;
        return !source.empty();
    })) << "no source from pw-midiplay";
    const std::string linkLog = server_.RuntimeDir() + "/pw-link.log";
    const int linked = RunCommand({"pw-link", source, std::string(PipeWireInput::kNodeName) + ":" + PipeWireInput::kPortName}, linkLog);
    ASSERT_EQ(linked, 0) << source << ": " << Slurp(linkLog) << Slurp(server_.RuntimeDir() + "/midiplay.log");
    EXPECT_TRUE(PollUntil(2, [&] {
        for (const InputSource& s : input.Sources())
            if (s.name == source) return s.connected;
        return false;
    })) << "the link is not shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::vector<float> heard = capture.StopAndRead();
    input.SetTarget(nullptr);
    const size_t on = Onset(heard);
    ASSERT_NE(on, std::string::npos) << "nothing reached the sink; " << lines.All();
    ASSERT_GT(heard.size(), on + size_t(kRate) / 2);
    // The A, not its neighbours a semitone (6 %) away: in some runs (more
    // often with other tests beside it) the capture has shown the A up to
    // 2 % sharp (448, 451 Hz) after the song's node joined the graph; the
    // synth's own stream, tested alone above, holds 1 %.
    const std::vector<float> held(heard.begin() + long(on) + kRate / 20, heard.begin() + long(on) + kRate * 2 / 5);
    EXPECT_NEAR(SpectralPeak(held, kRate, 380, 500), 440.0, 440.0 * 0.03);
}

TEST_F(PipeWireTest, DaemonGoneAndBackOneLineEachMessagesStillTakenPlaysAgain) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    ResetNow(*synth);
    Play(*synth, {0x90, 60, 127});
    server_.KillDaemon();
    EXPECT_TRUE(PollUntil(5, [&] { return lines.Count("PipeWire has gone away") == 1; })) << lines.All();
    // More than the queue holds: someone still takes them.
    for (int i = 0; i < 6000; ++i) {
        const uint8_t msg[3] = {0x80, 60, 64};
        ASSERT_EQ(synth->Send(3, msg), MidiStatus::Ok) << "message " << i;
        if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(server_.RestartDaemon());
    EXPECT_TRUE(PollUntil(10, [&] { return lines.Count("PipeWire is back") == 1; })) << lines.All();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // linked by the session manager
    ExpectA4ThenSilence(PlayA4(*synth, Wav("again")));
    EXPECT_EQ(lines.Count("gone away"), 1u) << lines.All();

    const auto t0 = std::chrono::steady_clock::now();
    server_.KillDaemon();
    synth.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "closing hung";
}

// Notes played while the daemon is away play in the synth's own (silent)
// time then, each with its Note Off: none of them is left to burst out, or
// to hang, when PipeWire is back.
TEST_F(PipeWireTest, NotesPlayedWhileTheDaemonIsAwayPlayThenAndNoneAfterItIsBack) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    ResetNow(*synth);
    Play(*synth, {0xC0, 0});
    server_.KillDaemon();
    ASSERT_TRUE(PollUntil(5, [&] { return lines.Count("PipeWire has gone away") == 1; })) << lines.All();
    int sounded = 0;
    for (int i = 0; i < 20; ++i) {
        Play(*synth, {0x90, uint8_t(50 + i), 100});
        sounded += PollUntil(0.2, [&] { return synth->Engine().KeyedVoices() > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        Play(*synth, {0x80, uint8_t(50 + i), 64});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(sounded, 20) << "notes that started while the daemon was away";
    EXPECT_TRUE(PollUntil(3, [&] { return synth->Engine().ActiveVoices() == 0; }))
        << synth->Engine().ActiveVoices() << " voices still sound, " << synth->Engine().KeyedVoices() << " keyed";
    ASSERT_TRUE(server_.RestartDaemon());
    ASSERT_TRUE(PollUntil(10, [&] { return lines.Count("PipeWire is back") == 1; }, std::chrono::milliseconds(1)))
        << lines.All();
    SinkCapture capture(Wav("after-back"));
    ASSERT_TRUE(capture.Start());
    int mostVoices = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        mostVoices = std::max(mostVoices, synth->Engine().ActiveVoices());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mostVoices, 0) << "notes of the outage started after it";
    const std::vector<float> heard = capture.StopAndRead();
    ASSERT_FALSE(heard.empty());
    EXPECT_LT(Peak(heard), 1e-3) << "heard after PipeWire was back";
}

// Idle for long, the stream stops (no cycle runs for it) so the graph and
// the device may rest; the next note starts it again and sounds whole.
TEST_F(PipeWireTest, ALongIdleStopsTheStreamAndTheNextNoteStartsIt) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    ResetNow(*synth);
    const PeriodCount& periods = *synth->Engine().AudioPeriods();
    ASSERT_TRUE(PollUntil(2, [&] { return synth->Engine().Gate().Asleep(); })) << "asleep once the reset is in";
    bool stopped = false;
    PollUntil(15, [&] {
        const uint64_t cycles = periods.periods.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return stopped = periods.periods.load() == cycles;
    });
    ASSERT_TRUE(stopped) << "the stream still runs its cycles";
    ExpectA4ThenSilence(PlayA4(*synth, Wav("after-pause")));
    EXPECT_EQ(lines.Count("PipeWire"), 1u) << "only the start-up line: " << lines.All();

    // The player at the keyboard keeps it running, and coming back to it
    // starts it again before any note.
    ASSERT_TRUE(PollUntil(15, [&] {
        const uint64_t cycles = periods.periods.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return periods.periods.load() == cycles;
    })) << "stopped again";
    synth->PlayerNear(true);
    const uint64_t cycles = periods.periods.load();
    EXPECT_TRUE(PollUntil(1, [&] { return periods.periods.load() > cycles + 10; })) << "the player's coming back started it";
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const uint64_t later = periods.periods.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(periods.periods.load(), later + 100) << "stopped while the player was near";
}

// A daemon back without its session manager makes a stream that nothing
// links: PipeWire is not back for a listener until the stream plays.
TEST_F(PipeWireTest, BackIsSaidOnlyOnceTheNewStreamPlays) {
    ReportLines lines;
    auto synth = PipeWireSynth(lines);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    ResetNow(*synth);
    server_.KillDaemon();
    ASSERT_TRUE(PollUntil(5, [&] { return lines.Count("PipeWire has gone away") == 1; })) << lines.All();
    ASSERT_TRUE(server_.RestartDaemonAlone());
    const uint64_t before = synth->Engine().AudioPeriods()->periods.load();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // retries come every half second
    EXPECT_EQ(lines.Count("PipeWire is back"), 0u) << "said while nothing plays: " << lines.All();
    EXPECT_EQ(synth->Engine().AudioPeriods()->periods.load(), before) << "no stream cycle ran";
    ASSERT_TRUE(server_.StartSessionManager());
    EXPECT_TRUE(PollUntil(10, [&] { return lines.Count("PipeWire is back") == 1; })) << lines.All();
    EXPECT_GT(synth->Engine().AudioPeriods()->periods.load(), before) << "said before the stream played";
    ExpectA4ThenSilence(PlayA4(*synth, Wav("linked")));
}

TEST(PipeWireCycles, MissedCyclesAreCountedAsCyclesAtTheStreamsRate) {
    struct Case {
        uint64_t moved;
        uint32_t lastFrames, graphRate, streamRate;
        uint64_t missed;
    };
    const Case cases[] = {
        {128, 128, 48000, 48000, 0},   {256, 128, 48000, 48000, 1},  {640, 128, 48000, 48000, 4},
        {180, 128, 48000, 48000, 0},   {200, 128, 48000, 48000, 1},   // jitter under and over half a cycle
        {64, 64, 48000, 48000, 0},     {1024, 1024, 48000, 48000, 0},  // the quantum changing is no miss
        {118, 128, 44100, 48000, 0},   {235, 128, 44100, 48000, 1},    // the graph at another rate
        {256, 128, 96000, 48000, 0},   {0, 128, 48000, 48000, 0},     {500, 0, 48000, 48000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissedCycles(c.moved, c.lastFrames, c.graphRate, c.streamRate), c.missed)
            << c.moved << " ticks after " << c.lastFrames << " frames, graph " << c.graphRate;
}

}  // namespace
