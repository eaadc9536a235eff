#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "HexMessages.h"
#include "JackFixture.h"
#include "OutputSupport.h"
#include "JackPort.h"
#include "PeerWatch.h"
#include "DueFrame.h"
#include "StallRepeat.h"
#include "MidiOutput.h"
#include "RecordingPort.h"
#include "TestSupport.h"

namespace {

struct JackRig {
    // The backends, by their place in the table's order.
    static constexpr int kJack = 0, kFallback = 1;
    std::vector<std::string> reports;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<MidiOutput> output;

    JackRig() {
        const ReportFn report = [this](const std::string& l) { reports.push_back(l); };
        output = OutputOver(Backends(std::make_unique<JackBackend>(report),
                                     std::make_unique<RecordingBackend>(
                                         std::vector<std::optional<std::string>>{"fallback"}, log)),
                            report);
    }
    MidiStatus Send(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b(bytes);
        return output->SendMidi(uint32_t(b.size()), b.data());
    }
    // Keeps sending until the output notices its port has gone, or seconds pass.
    void SendUntilClosed(std::initializer_list<uint8_t> bytes, double seconds) {
        PollUntil(
            seconds,
            [&] {
                if (!output->HasOpenPort()) return true;
                Send(bytes);
                return false;
            },
            std::chrono::milliseconds(10));
    }
};

TEST(JackPort, ResetAndMessagesArriveExactlyAtThePeer) {
    JackPeer jack(TempPath("dump"));
    ASSERT_TRUE(jack.Start());

    JackRig rig;
    rig.output->StartOutput();
    ASSERT_EQ(rig.output->PortCapsTable()[0].name, MidiDump::kPort);
    ASSERT_EQ(rig.output->PortCapsTable()[0].backend, JackRig::kJack);
    ASSERT_TRUE(rig.output->HasOpenPort()) << (rig.reports.empty() ? "" : rig.reports[0]);
    // Our own client lists none of its ports.
    for (const auto& r : rig.output->PortCapsTable()) EXPECT_EQ(r.name.rfind("QUINEL:", 0), std::string::npos);

    EXPECT_EQ(rig.Send({0xB3, 0x00, 0x01}), MidiStatus::Ok);
    EXPECT_EQ(rig.Send({0xC3, 0x05}), MidiStatus::Ok);
    EXPECT_EQ(rig.Send({0x93, 0x24, 0x7F}), MidiStatus::Ok);
    EXPECT_EQ(rig.Send({0x83, 0x24, 0x40}), MidiStatus::Ok);

    std::vector<std::string> expected{"F0 7E 7F 09 01 F7", "F0 41 10 42 12 40 00 7F 00 41 F7",
                                      "F0 43 10 4C 00 00 7E 00 F7"};
    const char* hex = "0123456789ABCDEF";
    for (int ch = 0; ch < 16; ++ch) expected.push_back(std::string("B") + hex[ch] + " 07 7F");
    for (const char* m : {"B3 00 01", "C3 05", "93 24 7F", "83 24 40"}) expected.push_back(m);
    EXPECT_EQ(jack.dump.WaitFor(expected.size()), expected);
    EXPECT_TRUE(rig.reports.empty());
    rig.output->StopOutput();
}

// A switch away while a note sounds: the port's last Note Off reaches the
// peer before the client closes, at short periods and at long ones (85 ms).
// Opening after opening, each one's reset reaches the peer: jackd2 tells of
// a new link before the connect returns, and shows it to a reader only from
// its next cycle on; a read that said no then held everything back for good
// (or took the peer for gone).
TEST(JackPort, EveryOpeningReachesThePeer) {
    JackPeer jack(TempPath("opens"));
    ASSERT_TRUE(jack.Start(64));
    JackRig rig;
    for (int open = 1; open <= 40; ++open) {
        SCOPED_TRACE("opening " + std::to_string(open));
        rig.output->StartOutput();
        ASSERT_TRUE(rig.output->HasOpenPort()) << (rig.reports.empty() ? "" : rig.reports.back());
        ASSERT_EQ(jack.dump.WaitFor(size_t(19 * open), 3).size(), size_t(19 * open));
        rig.output->StopOutput();
    }
    EXPECT_TRUE(rig.reports.empty()) << rig.reports[0];
}

TEST(JackPort, SwitchingAwayWhileANoteSoundsEndsItAtThePeerAtAnyPeriod) {
    for (int period : {256, 4096}) {
        SCOPED_TRACE("period " + std::to_string(period));
        JackPeer jack(TempPath("switchdump"));
        ASSERT_TRUE(jack.Start(period));
        JackRig rig;
        rig.output->StartOutput();
        ASSERT_TRUE(rig.output->HasOpenPort());
        ASSERT_EQ(jack.dump.WaitFor(19, 10).size(), 19u);
        rig.output->SetBeforePortClose([&] { rig.Send({0x80, 0x3C, 0x40}); });
        EXPECT_EQ(rig.Send({0x90, 0x3C, 0x7F}), MidiStatus::Ok);
        rig.output->OpenPort(1);  // the recording port: the JACK one closes
        const auto got = jack.dump.WaitFor(21, 5);
        ASSERT_EQ(got.size(), 21u);
        EXPECT_EQ(got[19], "90 3C 7F");
        EXPECT_EQ(got[20], "80 3C 40");
        rig.output->StopOutput();
    }
    EXPECT_EQ(DrainLimitsFor(4096, 48000).stall, std::chrono::milliseconds(258));
    EXPECT_EQ(DrainLimitsFor(64, 48000).total, std::chrono::milliseconds(250));
    EXPECT_EQ(DrainLimitsFor(1u << 20, 44100).total, std::chrono::milliseconds(1500));
}

TEST(JackPort, PeerThatQuitsClosesThePortWithOneReport) {
    JackPeer jack(TempPath("peer"));
    ASSERT_TRUE(jack.Start());
    JackRig rig;
    rig.output->StartOutput();
    ASSERT_TRUE(rig.output->HasOpenPort());
    jack.dump.Stop();
    rig.SendUntilClosed({0x90, 60, 0x7F}, 3);
    EXPECT_FALSE(rig.output->HasOpenPort());
    EXPECT_EQ(rig.Send({0x80, 60, 0x40}), MidiStatus::NoPort);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("went away"), std::string::npos);
}

TEST(JackPort, NoServerMeansNoRecords) {
    setenv("JACK_DEFAULT_SERVER", JackServer::kName, 1);
    JackBackend backend;
    std::vector<PortEntry> entries;
    backend.Enumerate(entries);
    EXPECT_TRUE(entries.empty());
    std::string error;
    EXPECT_EQ(backend.Open(MidiDump::kPort, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(JackPort, ServerKilledMidStreamLeavesTheOutputResponsive) {
    JackPeer jack(TempPath("kill"));
    ASSERT_TRUE(jack.Start());
    JackRig rig;
    rig.output->StartOutput();
    ASSERT_TRUE(rig.output->HasOpenPort());

    // Every send must come back, before and after the kill; a watchdog ends
    // the test if one hangs.
    auto stream = std::async(std::launch::async, [&] {
        int ok = 0, refused = 0;
        for (int i = 0; i < 5000; ++i) {
            if (i == 2000) jack.server.Kill();
            const uint8_t note = uint8_t(i % 120);
            const auto s = rig.Send({0x90, note, 0x7F});
            (s == MidiStatus::Ok ? ok : refused)++;
        }
        // The death reaches us through libjack's shutdown callback; wait for it.
        rig.SendUntilClosed({0x80, 0, 0x40}, 5);
        return std::pair{ok, refused};
    });
    if (stream.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "a send hung after the JACK server died";
        _exit(1);
    }
    const auto [ok, refused] = stream.get();
    EXPECT_GT(ok, 0);
    EXPECT_FALSE(rig.output->HasOpenPort());
    EXPECT_EQ(rig.Send({0x90, 60, 0x7F}), MidiStatus::NoPort);
    // One line for the death; a stream this fast may also fill the queue
    // first, which is said once too.
    const auto gone = std::count_if(rig.reports.begin(), rig.reports.end(),
                                    [](const std::string& l) { return l.find("went away") != std::string::npos; });
    EXPECT_EQ(gone, 1);
    EXPECT_LE(rig.reports.size(), 2u);
    for (const auto& l : rig.reports) EXPECT_NE(l.find(MidiDump::kPort), std::string::npos) << l;

    // The Device list still works: another record opens and plays.
    rig.output->OpenPort(1);
    EXPECT_EQ(rig.Send({0x90, 60, 0x7F}), MidiStatus::Ok);
    EXPECT_EQ(rig.log->Messages().back(), (std::vector<uint8_t>{0x90, 60, 0x7F}));
    jack.dump.Stop();
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool Said(const std::vector<std::string>& lines, const char* part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(JackPort, StalledServerNeverHoldsTheCallerLong) {
    JackPeer jack(TempPath("stall"));
    ASSERT_TRUE(jack.Start());
    JackRig rig;
    rig.output->StartOutput();
    ASSERT_TRUE(rig.output->HasOpenPort());
    rig.Send({0x90, 60, 0x7F});
    jack.server.Pause();
    // Sends stay instant: queued, then dropped once the queue is full.
    auto t0 = Clock::now();
    for (int i = 0; i < 5000; ++i) rig.Send({0x80, 60, 0x40});
    EXPECT_LT(SecondsSince(t0), 1.0);
    // A Device switch away, then Exit, each within a bound.
    t0 = Clock::now();
    rig.output->OpenPort(1);
    EXPECT_LT(SecondsSince(t0), 1.5) << "switching away from a stalled server";
    EXPECT_EQ(rig.Send({0x90, 62, 0x7F}), MidiStatus::Ok);
    EXPECT_TRUE(Said(rig.reports, "not answering"));
    t0 = Clock::now();
    rig.output->OpenPort(0);  // back to the stalled server: refused in time
    EXPECT_LT(SecondsSince(t0), 2.0) << "opening on a stalled server";
    EXPECT_FALSE(rig.output->HasOpenPort());
    t0 = Clock::now();
    rig.output->StopOutput();
    EXPECT_LT(SecondsSince(t0), 1.0) << "exit";
    jack.server.Resume();
    EXPECT_TRUE(LetBoundedCallsFinish()) << "a JACK call still hangs after the server came back";
}

// A server that stalls and resumes (as a loaded or swapped-out one does):
// jackd may run the late graph again, and the peer then reads the cycles
// around the gap never, or twice. Every note sent meanwhile still reaches
// the peer once, and so does its end: a Note Off heard again for a key that
// no longer sounds is allowed (what ends is written again after a stall).
// A peer that itself runs late (beside other tests on a loaded machine)
// reads a cycle's buffer twice or never, whatever the sender does: a run
// that differs is tried again, up to three in all.
void StallsRun(int run, bool& retry) {
    retry = false;
    JackPeer jack(TempPath("stalls"));
    ASSERT_TRUE(jack.Start(64));
    JackRig rig;
    rig.output->StartOutput();
    ASSERT_TRUE(rig.output->HasOpenPort());
    std::vector<std::string> expected = jack.dump.WaitFor(19);  // the reset
    ASSERT_EQ(expected.size(), 19u);
    const int stalls = 40;
    for (int i = 0; i < stalls; ++i) {
        jack.server.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        rig.Send({0x90, uint8_t(i), 0x7F});
        jack.server.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        rig.Send({0x80, uint8_t(i), 0x40});
        expected.push_back(Hex({0x90, uint8_t(i), 0x7F}));
        expected.push_back(Hex({0x80, uint8_t(i), 0x40}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> heard;
    std::set<std::string> sounding;
    for (const std::string& m : jack.dump.WaitFor(expected.size())) {
        const std::string key = m.substr(3, 2);
        if (m[0] == '9') sounding.insert(key);
        if (m[0] == '8' && !sounding.erase(key)) continue;  // an end heard again
        heard.push_back(m);
    }
    size_t same = 0;
    while (same < heard.size() && same < expected.size() && heard[same] == expected[same]) ++same;
    if (heard != expected && run < 3) {
        std::printf("run %d: the same up to %zu of %zu (%zu heard); once more\n", run, same, expected.size(),
                    heard.size());
        retry = true;
        rig.output->StopOutput();
        ASSERT_TRUE(LetBoundedCallsFinish());
        return;
    }
    EXPECT_EQ(heard, expected) << "the same up to " << same << " of " << expected.size() << " ("
                               << heard.size() << " heard); then heard "
                               << (same < heard.size() ? heard[same] : "nothing") << " for "
                               << (same < expected.size() ? expected[same] : "nothing");
    rig.output->StopOutput();
    EXPECT_TRUE(LetBoundedCallsFinish()) << "a JACK call still hangs after the stalls";
}

TEST(JackPort, WhatIsSentAsTheServerStallsReachesThePeerOnce) {
    bool retry = true;
    for (int run = 1; run <= 3 && retry; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(StallsRun(run, retry));
    }
}

TEST(JackPort, StalledServerAtStartUpLeavesItsPortsOutInBoundedTime) {
    JackPeer jack(TempPath("stallstart"));
    ASSERT_TRUE(jack.Start());
    jack.server.Pause();
    JackRig rig;
    const auto t0 = Clock::now();
    rig.output->StartOutput();
    EXPECT_LT(SecondsSince(t0), 1.5);
    EXPECT_EQ(rig.output->PortCapsTable()[0].backend, JackRig::kFallback) << "no JACK records";
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("not answering"), std::string::npos) << rig.reports[0];
    jack.server.Resume();
    EXPECT_TRUE(LetBoundedCallsFinish()) << "a JACK call still hangs after the server came back";
}

TEST(JackPort, FailedOpenReturnsAtOnce) {
    JackPeer jack(TempPath("failed"));
    ASSERT_TRUE(jack.Start());
    JackRig rig;
    rig.output->StartOutput();
    rig.output->OpenPort(1);
    jack.dump.Stop();  // the peer quits after start-up, then is chosen
    const auto t0 = Clock::now();
    rig.output->OpenPort(0);
    const double took = SecondsSince(t0);
    EXPECT_FALSE(rig.output->HasOpenPort());
    // A client opened and closed again, with no wait for periods that an
    // unconnected port never counts (that wait alone was a quarter second).
    EXPECT_LT(took, 0.25);
}

TEST(PeerWatch, PeerQuitSeenHoweverTheNotificationsInterleave) {
    // Events: M the connect returned and was recorded; C(x) it then read the
    // port's state x; N(x) a notification that read x; x is 1 (connected), 0
    // (not, the peer's port there) or - (not, and the peer's port gone); Q
    // the server shut down. A peer may quit anywhere between them.
    struct Case {
        const char* what;
        const char* events;
        bool gone;
    };
    const Case cases[] = {
        {"connected, nothing else", "M C1", false},
        {"connected, notified connected", "M C1 N1", false},
        {"notified connected before the connect returned", "N1 M C1", false},
        {"peer quits later", "M C1 N1 N0", true},
        {"first notification already reads 0 after the connect", "M C1 N0", true},
        {"notification read 0 before the connect returned, peer already gone", "N- M C-", true},
        {"connected and gone again before the connect returned", "N1 N0 M C0", true},
        {"a notification of another port before ours was made", "N0 M C1", false},
        {"... and the peer quits later", "N0 M C1 N0", true},
        {"PipeWire: the link comes after the connect returns", "M C0", false},
        {"... then is made", "M C0 N1", false},
        {"... and the peer quits later", "M C0 N1 N0", true},
        {"... or the peer quits before the link came", "M C0 N-", true},
        {"the peer quits between the record and the connect's reads", "M N- C-", true},
        {"... between the connect's reads and the watch's judging them", "M C1 N-", true},
        {"... just before the record", "N- M C-", true},
        {"server shut down", "M C1 Q", true},
    };
    for (const Case& c : cases) {
        PeerWatch w;
        std::istringstream in(c.events);
        std::string e;
        while (in >> e) {
            if (e[0] == 'M') w.Making();
            if (e[0] == 'C') w.Connected(e[1] == '1', e[1] != '-');
            if (e[0] == 'N') w.Notified(e[1] == '1', e[1] != '-');
            if (e[0] == 'Q') w.ServerGone();
        }
        EXPECT_EQ(w.Gone(), c.gone) << c.what;
    }
}

}  // namespace

namespace {
// Where a queued message lands in a 64-frame period at 48 kHz (a frame is
// 20.8 us), by our own clock: now is when the period's callback began.
TEST(DueFrame, HalfAPeriodAfterTheSendKeptWithinThePeriodAndInOrder) {
    struct Case {
        uint32_t sent, now, ahead, frame;
        const char* what;
    };
    const Case cases[] = {
        {999791, 1000000, 0, 22, "sent 10 frames before the callback: 32 frames after the send"},
        {998666, 1000000, 0, 0, "sent a period ago: at once"},
        {1000, 1000000, 0, 0, "queued long ago (before the port was linked): at once"},
        {1000000, 1000000, 0, 32, "sent as this callback began"},
        {1000100, 1000000, 0, 32, "sent after the callback read the clock: not later than half a period"},
        {999792, 1000000, 40, 40, "never before the message ahead of it"},
        {999792, 1000000, 63, 63, "the message ahead at the last frame: still in this period"},
        {0xFFFFFF00u, 0x100u, 0, 8, "the clock's count wrapped between send and period"},
    };
    for (const Case& c : cases) EXPECT_EQ(DueFrame(c.sent, c.now, 48000, 64, c.ahead), c.frame) << c.what;
}
}  // namespace

namespace {
// What is written again after a stall, of the cycle written before it: what
// sets or ends a state, never what starts a note.
TEST(StallRepeat, RepeatsEndsAndStatesNeverStarts) {
    struct Case {
        std::vector<std::vector<uint8_t>> cycle;
        std::vector<std::string> repeated;
        const char* what;
    };
    const Case cases[] = {
        {{{0x90, 60, 0x7F}, {0x80, 61, 0x40}}, {"80 3D 40"}, "a Note On is not repeated, a Note Off is"},
        {{{0x80, 60, 0x40}, {0x90, 60, 0x50}}, {}, "a key ended and started again: its end would cut the new note"},
        {{{0x81, 60, 0x40}, {0x90, 60, 0x50}}, {"81 3C 40"}, "the same key on another channel"},
        {{{0x90, 62, 0x00}}, {"90 3E 00"}, "a Note On at velocity 0 ends a note"},
        {{{0xB0, 0x40, 0x00}, {0xC0, 0x05}, {0xE0, 0x00, 0x40}, {0xD0, 0x10}}, {"B0 40 00", "C0 05", "E0 00 40", "D0 10"},
         "the pedal's lift, a program, the bend, pressure"},
        {{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xB3, 0x07, 0x7F}}, {"B3 07 7F"}, "no SysEx"},
    };
    for (const Case& c : cases) {
        StallRepeat r;
        r.BeginCycle();
        for (const auto& m : c.cycle) r.Wrote(uint32_t(m.size()), m.data());
        r.Stalled();
        std::vector<std::string> got;
        r.WriteRepeats([&](uint32_t n, const uint8_t* b) { got.push_back(Hex(std::vector<uint8_t>(b, b + n))); });
        EXPECT_EQ(got, c.repeated) << c.what;
        r.WriteRepeats([&](uint32_t, const uint8_t*) { ADD_FAILURE() << c.what << ": repeated twice"; });
    }
    // A second stall before any cycle is written keeps what the first chose.
    StallRepeat r;
    r.BeginCycle();
    const uint8_t lift[] = {0xB0, 0x40, 0x00};
    r.Wrote(3, lift);
    r.Stalled();
    r.Stalled();
    int n = 0;
    r.WriteRepeats([&](uint32_t, const uint8_t*) { ++n; });
    EXPECT_EQ(n, 1);
}
}  // namespace
