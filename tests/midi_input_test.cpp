// MIDI input on a real JACK dummy server: a test client sends from its own
// output into QUINEL:midi_in, and another test client listens at the port
// the output opened. Thru, the record of what came in, its ends and the
// loop guard, with the real JackInput and JackPort.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <unistd.h>

#include <atomic>
#include <barrier>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "JackFixture.h"
#include "AlsaInput.h"
#include "BoundedCall.h"
#include "JackClient.h"
#include "JackInput.h"
#include "FakeSettings.h"
#include "LoopGuard.h"
#include "JackPort.h"
#include "LedgerPort.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "NoteLogic.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kReset = 19;
const std::string kIn = "QUINEL:midi_in";

std::vector<Bytes> BytesOf(const std::vector<JackMidiClient::Event>& events, size_t from = 0) {
    std::vector<Bytes> out;
    for (size_t i = from; i < events.size(); ++i) out.push_back(events[i].bytes);
    return out;
}

// The server, a source wired to QUINEL's input, a sink the output opens,
// and the output and the input wired as the dialog wires them.
struct Rig {
    JackServer server;
    JackMidiClient source, sink;
    std::vector<std::string> reports;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<MidiInput> input;
    std::unique_ptr<MidiOutput> output;
    std::string failure;

    bool Start(bool connectSource = true) {
        if (!server.Start()) return Fail("no JACK server");
        if (!source.Open("src", true, false) || !sink.Open("sink", false, true)) return Fail("test clients");
        const ReportFn report = [this](const std::string& l) { reports.push_back(l); };
        input = std::make_unique<MidiInput>(report);
        input->AddBackend(std::make_unique<JackInput>(*input, report));
        output = OutputOver(Backends(std::make_unique<JackBackend>(report),
                                     std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"rec"}, log)),
                            report);
        output->SetOnThruTarget([this](MidiPort* p) { input->SetTarget(p); });
        output->SetBeforePortClose([this] { input->EndAll(output->Sender()); });
        output->StartOutput();
        if (output->PortCapsTable()[0].name != sink.InPort()) return Fail("record 0 is " + output->PortCapsTable()[0].name);
        if (sink.WaitFor(kReset).size() != kReset) return Fail("no reset at the sink");
        sink.ClearReceived();
        if (connectSource && !input->Connect(InputKind::Jack, source.OutPort(), true)) return Fail("connect");
        return true;
    }
    bool Fail(const std::string& why) {
        failure = why;
        return false;
    }
    // What the GUI thread's loop does when the input wakes it.
    void Poll() { input->Poll(output->Sender()); }
    bool Held(int channel, int note) const {
        return input->HeldNotes()[size_t(channel)][size_t(note / 64)] & (uint64_t(1) << (note % 64));
    }
    ~Rig() {
        if (output) output->StopOutput();  // its hook sends through it
        output.reset();
        input.reset();
    }
};

TEST(MidiInput, JackInToJackOutLeavesInTheSameCycleAtTheSameFrame) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    // Channel messages, a short SysEx, and a clock tick (dropped).
    const std::vector<std::pair<Bytes, uint32_t>> sent = {
        {{0x93, 60, 100}, 17},  {{0xB3, 64, 127}, 40}, {{0xE3, 0x00, 0x50}, 41},
        {{0xF8}, 90},           {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 120},
        {{0x93, 60, 0}, 200},
    };
    const uint32_t at = rig.source.SendAll(sent);
    ASSERT_NE(at, 0u);
    const auto got = rig.sink.WaitFor(5);
    ASSERT_EQ(got.size(), 5u);
    const std::vector<size_t> passed = {0, 1, 2, 4, 5};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, sent[passed[i]].first) << i;
        EXPECT_EQ(got[i].frameTime, at + sent[passed[i]].second) << "message " << i << " moved in time";
    }
    // Velocity 0 was the Note Off: nothing is held, nothing is left to end.
    EXPECT_FALSE(rig.Held(3, 60));
    rig.sink.ClearReceived();
    rig.input->EndAll(rig.output->Sender());
    const auto ends = BytesOf(rig.sink.WaitFor(2, 1));
    EXPECT_EQ(ends, (std::vector<Bytes>{{0xB3, 64, 0}, {0xE3, 0x00, 0x40}})) << "only the pedal and the bend are left";
}

// The input's requests to the server and another part's, on the one client
// they share, from threads of their own at once: each gets its own answer
// (libjack's client has one socket and no lock: the answers swapped, a port
// registered got the other's name, or a request waited for good).
TEST(MidiInput, TheInputAndAnotherPartAskTheServerAtOnceAndEachGetsItsAnswer) {
    Rig rig;
    ASSERT_TRUE(rig.Start(false)) << rig.failure;
    std::string error;
    const auto client = JackClient::Acquire(error, JackPort::kOpenLimit);
    ASSERT_TRUE(client) << error;
    std::atomic<int> failed{0};
    std::string why;
    std::mutex whyMutex;
    auto fail = [&](const std::string& w) {
        ++failed;
        std::lock_guard lock(whyMutex);
        why = w;
    };
    std::thread other([&] {
        for (int i = 0; i < 300 && failed == 0; ++i) {
            const std::string name = "probe" + std::to_string(i);
            const auto one = client->Requests();
            jack_port_t* port = jack_port_register(client->Handle(), name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            if (!port || jack_port_short_name(port) != name)
                fail("the port registered as " + name + " is " + (port ? jack_port_short_name(port) : "none"));
            if (port) jack_port_unregister(client->Handle(), port);
        }
    });
    for (int i = 0; i < 300 && failed == 0; ++i)
        for (bool on : {true, false})
            if (!rig.input->Connect(InputKind::Jack, rig.source.OutPort(), on))
                fail(std::string("the input's ") + (on ? "connection" : "disconnection"));
    other.join();
    EXPECT_EQ(failed.load(), 0) << why << "; " << ::testing::PrintToString(rig.reports);
}

// Every way the input's notes end: each ends the note, lifts the pedal and
// centres the bend where they went down, and clears the marks.
TEST(MidiInput, NothingThatCameInSticks) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> end;
        bool atSink;  // the ends reach the sink (else the output has moved on)
    };
    const std::vector<Case> cases = {
        {"a Device switch", [](Rig& r) { r.output->OpenPort(1); }, true},
        {"the output stopping (exit)", [](Rig& r) { r.output->StopOutput(); }, true},
        {"Thru turned off", [](Rig& r) { r.input->SetThru(false, r.output->Sender()); }, true},
        {"the source disconnected", [](Rig& r) {
             r.source.Disconnect(r.source.OutPort(), kIn);
             PollUntil(2, [&] { return (r.Poll(), !r.Held(5, 64)); });
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.Start()) << rig.failure;
        rig.source.SendAll({{{0x95, 64, 90}, 0}, {{0xB5, 64, 127}, 1}, {{0xE5, 0x00, 0x60}, 2}});
        ASSERT_EQ(rig.sink.WaitFor(3).size(), 3u);
        EXPECT_TRUE(rig.Held(5, 64)) << "marked";
        rig.sink.ClearReceived();
        c.end(rig);
        EXPECT_FALSE(rig.Held(5, 64)) << "the mark stays";
        if (c.atSink) {
            const auto ends = BytesOf(rig.sink.WaitFor(3, 2));
            EXPECT_EQ(ends, (std::vector<Bytes>{{0x85, 64, 64}, {0xB5, 64, 0}, {0xE5, 0x00, 0x40}}));
        }
    }
}

// The output port is one port of the shared client: opened, closed and
// opened again to the same peer, it is never taken for a peer gone, and
// thru goes on reaching it.
TEST(MidiInput, SwitchingAwayAndBackKeepsTheJackOutputAndItsThru) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rig.sink.ClearReceived();
        rig.output->OpenPort(1);  // the note from the round before ends first
        rig.output->OpenPort(0);
        const size_t ends = round > 0 ? 1 : 0;
        const auto reset = rig.sink.WaitFor(ends + kReset);
        ASSERT_EQ(reset.size(), ends + kReset) << ::testing::PrintToString(BytesOf(reset));
        rig.sink.ClearReceived();
        rig.source.Send({0x90, uint8_t(40 + round), 90});
        ASSERT_EQ(BytesOf(rig.sink.WaitFor(1, 2)), (std::vector<Bytes>{{0x90, uint8_t(40 + round), 90}}));
    }
    for (const std::string& l : rig.reports) EXPECT_EQ(l.find("went away"), std::string::npos) << l;
}

// A Note Off and key pressure go where their Note On went, whatever the
// remap and the Track did between them.
TEST(MidiInput, ANoteEndsWhereItWentDownWhateverChangedMeanwhile) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    struct Case {
        const char* what;
        bool remapAtOn;
        int trackAtOn;
        bool remapAtOff;
        int trackAtOff;
        uint8_t wentTo;  // the channel the note went down on
    };
    const Case cases[] = {
        {"the Track moves", true, 2, true, 7, 2},
        {"the remap goes off", true, 2, false, 2, 2},
        {"the remap comes on", false, 2, true, 2, 5},
        {"the remap goes off and the Track moves", true, 3, false, 9, 3},
        {"the Track moves with no remap", false, 2, false, 7, 5},
    };
    uint8_t note = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.sink.ClearReceived();
        rig.input->SetTrackChannel(c.trackAtOn);
        rig.input->SetOnTrackChannel(c.remapAtOn);
        rig.source.Send({0x95, note, 80});
        ASSERT_EQ(rig.sink.WaitFor(1).size(), 1u);
        rig.input->SetTrackChannel(c.trackAtOff);
        rig.input->SetOnTrackChannel(c.remapAtOff);
        rig.source.Send({0xA5, note, 30});
        rig.source.Send({0x85, note, 64});
        const uint8_t ch = c.wentTo;
        EXPECT_EQ(BytesOf(rig.sink.WaitFor(3)),
                  (std::vector<Bytes>{{uint8_t(0x90 | ch), note, 80}, {uint8_t(0xA0 | ch), note, 30}, {uint8_t(0x80 | ch), note, 64}}));
        ++note;
    }
    // What follows takes the options as they are now.
    rig.sink.ClearReceived();
    rig.source.Send({0xC5, 5});
    EXPECT_EQ(BytesOf(rig.sink.WaitFor(1)), (std::vector<Bytes>{{0xC5, 5}}));
}

// Through the keyboard's parts ("Input through the split"): each note goes
// where the keys would play it, the second part's on its channel and
// shifted, and ends there whatever changes meanwhile; off, as it came.
TEST(MidiInput, ThroughThePartsEachNoteGoesWhereTheKeysWouldPlayIt) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    struct Step {
        const char* what;
        std::function<void(MidiInput&)> set;  // before the message
        Bytes in;
        std::vector<Bytes> out;
    };
    const std::vector<Step> steps = {
        {"off: below the split it goes as it came", [](MidiInput& i) { i.SetParts(1, 60, 3, -1); }, {0x90, 59, 100},
         {{0x90, 59, 100}}},
        {"", nullptr, {0x80, 59, 64}, {{0x80, 59, 64}}},
        {"split: at the split, the Track's part", [](MidiInput& i) { i.SetThroughParts(true); }, {0x90, 60, 100},
         {{0x90, 60, 100}}},
        {"split: below it, the second part, an octave down", nullptr, {0x90, 59, 101}, {{0x93, 47, 101}}},
        {"key pressure goes where its note went", [](MidiInput& i) { i.SetParts(1, 40, 5, 0); }, {0xA0, 59, 30},
         {{0xA3, 47, 30}}},
        {"the split moved: each ends where it went down", nullptr, {0x80, 60, 64}, {{0x80, 60, 64}}},
        {"", nullptr, {0x80, 59, 64}, {{0x83, 47, 64}}},
        {"layer: both parts", [](MidiInput& i) { i.SetParts(2, 0, 6, 1); }, {0x90, 64, 90},
         {{0x90, 64, 90}, {0x96, 76, 90}}},
        {"turned off while held: both still end", [](MidiInput& i) { i.SetThroughParts(false); }, {0x80, 64, 64},
         {{0x80, 64, 64}, {0x86, 76, 64}}},
        {"a shift past 127: the second part plays nothing", [](MidiInput& i) { i.SetThroughParts(true), i.SetParts(2, 0, 6, 3); },
         {0x90, 100, 90}, {{0x90, 100, 90}}},
        {"", nullptr, {0x80, 100, 64}, {{0x80, 100, 64}}},
    };
    size_t seen = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.set) s.set(*rig.input);
        rig.source.Send(s.in);
        const auto got = BytesOf(rig.sink.WaitFor(seen + s.out.size()), seen);
        EXPECT_EQ(got, s.out);
        seen += s.out.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(rig.sink.Received().size(), seen) << "more than each step's";
    rig.sink.ClearReceived();
    rig.input->EndAll(rig.output->Sender());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(rig.sink.Received().empty()) << "a note left sounding";
}

// A key the keyboard and thru both hold is one note: whatever the order of
// the releases, and whatever ends either side, its one Note Off goes when the
// last holder lets go, and never before.
TEST(MidiInput, AKeyTheKeyboardAndTheInputBothHoldEndsWithTheLast) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    FakeSettings settings;
    settings.values.trackIndex = 4;
    settings.values.octaveIndex = 4;  // the key below plays 60 on channel 5
    NoteLogic keys(rig.output->Sender(), settings);
    keys.SetSharedHolders(&rig.input->Holders());
    const KeyHit c4{1, 0};
    using Step = std::function<void()>;
    // The input's steps are taken once they have come in.
    const Step inOn = [&] {
        rig.source.Send({0x94, 60, 90});
        PollUntil(2, [&] { return rig.Held(4, 60); });
    };
    const Step inOff = [&] {
        rig.source.Send({0x84, 60, 64});
        PollUntil(2, [&] { return !rig.Held(4, 60); });
    };
    const Step keyOn = [&] { keys.KeyDown(7, c4); };
    const Step keyOff = [&] { keys.KeyUp(7); };
    const Step keysEnd = [&] { keys.EndAll(); };
    const Step inputEnd = [&] { rig.input->EndAll(rig.output->Sender()); };
    const Step thruOff = [&] { rig.input->SetThru(false, rig.output->Sender()); };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // the last one lets the last holder go
    };
    const std::vector<Case> cases = {
        {"the input first, and its release first", {inOn, keyOn, inOff, keyOff}},
        {"the input first, and its release last", {inOn, keyOn, keyOff, inOff}},
        {"the keyboard first, and its release first", {keyOn, inOn, keyOff, inOff}},
        {"the keyboard first, and its release last", {keyOn, inOn, inOff, keyOff}},
        {"the focus lost (the keyboard's end), then the input's release", {inOn, keyOn, keysEnd, inOff}},
        {"Thru turned off, then the keyboard's release", {keyOn, inOn, thruOff, keyOff}},
        {"before a switch, the keyboard's end and then the input's", {inOn, keyOn, keysEnd, inputEnd}},
        {"before a switch, the input's end and then the keyboard's", {keyOn, inOn, inputEnd, keysEnd}},
    };
    auto notes = [&](size_t want) {
        std::vector<Bytes> out;
        PollUntil(2, [&] {
            out.clear();
            for (const Bytes& b : BytesOf(rig.sink.Received()))
                if ((b[0] & 0xE0) == 0x80 && b[1] == 60) out.push_back(b);
            return out.size() >= want;
        });
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.input->SetThru(true, rig.output->Sender());
        rig.sink.ClearReceived();
        for (size_t i = 0; i + 1 < c.steps.size(); ++i) c.steps[i]();
        // Both Note Ons went, and no holder's release ended the note.
        notes(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a stray Note Off would be in by now
        const auto before = notes(2);
        EXPECT_EQ(before.size(), 2u) << ::testing::PrintToString(before);
        for (const Bytes& b : before) EXPECT_EQ(b[0], 0x94) << "a Note Off before the last holder let go";
        c.steps.back()();
        const auto after = notes(3);
        ASSERT_EQ(after.size(), 3u) << ::testing::PrintToString(after);
        EXPECT_EQ(after[2][0], 0x84);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(notes(4).size(), 3u) << "a second Note Off";
    }
}

// The keyboard and an input's thread press and let go of one key at once,
// in every interleaving the scheduler gives: once both have let go, nothing
// sounds (each release decides in one atomic step, and an end left to the
// other side is never lost between them).
TEST(MidiInput, AKeyBothHoldNeverSticksWhenTheyLetGoAtOnce) {
    MidiInput input(NoReport());
    LedgerPort port;
    input.SetTarget(&port);
    FakeSettings settings;
    NoteLogic keys([&](uint32_t n, const uint8_t* b) { return port.Send(n, b); }, settings);
    keys.SetSharedHolders(&input.Holders());
    // Each round its own channel, key and velocity: no message comes in
    // twice, so the loop guard sees no loop.
    constexpr int kRounds = 16 * 7 * 127;
    auto channel = [](int i) { return uint8_t(i % 16); };
    auto octave = [](int i) { return i / 16 % 7; };
    auto note = [&](int i) { return uint8_t(12 * (octave(i) + 1)); };
    std::barrier sync(2);
    std::thread thru([&] {
        for (int i = 0; i < kRounds; ++i) {
            const uint8_t velocity = uint8_t(1 + i / 112);
            const uint8_t on[3] = {uint8_t(0x90 | channel(i)), note(i), velocity};
            const uint8_t off[3] = {uint8_t(0x80 | channel(i)), note(i), velocity};
            sync.arrive_and_wait();
            input.Take(InputKind::Jack, 3, on);
            for (int spin = i % 37 * 7; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
            input.Take(InputKind::Jack, 3, off);
            sync.arrive_and_wait();
        }
    });
    int stuck = 0;
    std::string first;
    for (int i = 0; i < kRounds; ++i) {
        settings.values.trackIndex = channel(i);
        settings.values.octaveIndex = octave(i);
        sync.arrive_and_wait();
        for (int spin = i % 23 * 11; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        keys.KeyDown(7, KeyHit{1, 0});
        for (int spin = i % 29 * 5; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        keys.KeyUp(7);
        sync.arrive_and_wait();
        if (!port.Left().empty() && stuck++ == 0) first = "round " + std::to_string(i) + ": " + port.Left()[0];
        if (!port.Left().empty()) port.Send(3, std::array<uint8_t, 3>{uint8_t(0x80 | channel(i)), note(i), 0}.data());
    }
    thru.join();
    ASSERT_FALSE(input.LoopFound());
    EXPECT_EQ(stuck, 0) << "a note sounded after both let go, first in " << first;
}

// QUINEL's output wired back into its own input: thru stops after a
// bounded burst (how soon: bench/input_bench), says so once, and the looped
// note still ends.
// Device switches under a flood of short notes, pedals and bends: whatever
// a port was handed before the switch is ended on that port, by the end
// the switch sends it, not left for the next.
TEST(MidiInput, WhatAPortWasHandedBeforeASwitchEndsOnThatPort) {
    MidiInput input(NoReport());
    std::array<LedgerPort, 2> ports;
    std::atomic<bool> stop{false};
    // One flood per kind of input, each from its own thread as they come.
    auto flood = [&](InputKind kind) {
        // Nothing repeats within the loop guard's window.
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            // Channels of its own: no kind echoes another.
            const uint8_t note = uint8_t(i % 128), ch = uint8_t(5 * int(kind) + i / 128 % 5);
            const uint8_t on[3] = {uint8_t(0x90 | ch), note, 100}, off[3] = {uint8_t(0x80 | ch), note, 64};
            const uint8_t down[3] = {uint8_t(0xB0 | ch), 64, uint8_t(64 + i / 4 % 64)};
            const uint8_t up[3] = {uint8_t(0xB0 | ch), 64, uint8_t(i / 4 % 64)};
            const uint8_t bend[3] = {uint8_t(0xE0 | ch), uint8_t(i / 5 % 128), uint8_t(0x41 + i / 5 / 128 % 60)};
            input.Take(kind, 3, on);
            if (i % 4 == 0) input.Take(kind, 3, down);
            if (i % 5 == 0) input.Take(kind, 3, bend);
            input.Take(kind, 3, off);
            if (i % 4 == 2) input.Take(kind, 3, up);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    };
    std::vector<std::thread> floods;
    for (InputKind kind : {InputKind::Jack, InputKind::Alsa, InputKind::PipeWire}) floods.emplace_back(flood, kind);
    int at = 0;
    input.SetTarget(&ports[0]);
    for (int s = 0; s < 50000; ++s) {
        // As the output switches: no more thru to the old port, its ends, then the new one.
        input.SetTarget(nullptr);
        input.EndAll([&](uint32_t count, const uint8_t* bytes) { return ports[size_t(at)].Send(count, bytes); });
        at = 1 - at;
        input.SetTarget(&ports[size_t(at)]);
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    stop = true;
    for (std::thread& t : floods) t.join();
    input.SetTarget(nullptr);
    input.EndAll([&](uint32_t count, const uint8_t* bytes) { return ports[size_t(at)].Send(count, bytes); });
    ASSERT_FALSE(input.LoopFound());
    for (size_t p = 0; p < ports.size(); ++p) {
        SCOPED_TRACE("port " + std::to_string(p));
        EXPECT_GT(ports[p].Taken(), 1000u) << "the flood reached the port";
        EXPECT_EQ(ports[p].Left(), std::vector<std::string>{});
    }
}

TEST(MidiInput, AnOutputWiredBackToTheInputIsALoopThatStops) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    // The reset is a period or two out of our port: wired sooner, it would
    // come back in itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.sink.ClearReceived();
    ASSERT_TRUE(rig.source.Connect("QUINEL:midi_out", kIn));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.source.Send({0x90, 67, 100});
    ASSERT_TRUE(PollUntil(2, [&] { return rig.input->LoopFound(); }, std::chrono::milliseconds(1)));
    EXPECT_FALSE(rig.input->Thru());
    rig.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.Poll();
    const auto got = BytesOf(rig.sink.Received());
    EXPECT_LE(got.size(), 12u) << "a bounded burst: " << ::testing::PrintToString(got);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Bytes{0x80, 67, 64})) << "the looped note ends";
    EXPECT_EQ(std::count_if(rig.reports.begin(), rig.reports.end(),
                            [](const std::string& l) { return l.find("comes back to its input") != std::string::npos; }),
              1);
    // Nothing more goes round.
    const size_t settled = rig.sink.Received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.sink.Received().size(), settled);
}

// The input port is there whether or not a server ran at the start, and
// what came in ends when the server goes.
TEST(MidiInput, AServerThatComesLaterIsFoundAndOneThatGoesEndsTheNotes) {
    std::vector<std::string> reports;
    const ReportFn report = [&](const std::string& l) { reports.push_back(l); };
    auto log = std::make_shared<RecordingLog>();
    auto output = RecordingOutput(log);
    MidiInput input(report);
    output->SetOnThruTarget([&](MidiPort* p) { input.SetTarget(p); });
    output->StartOutput();
    input.AddBackend(std::make_unique<JackInput>(input, report));
    EXPECT_TRUE(input.Sources().empty());
    JackServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitForPort(kIn, 3)) << "the input did not come up with the server";
    JackMidiClient source;
    ASSERT_TRUE(source.Open("src", true, false));
    ASSERT_TRUE(input.Connect(InputKind::Jack, source.OutPort(), true));
    source.Send({0x91, 50, 70});
    ASSERT_TRUE(PollUntil(2, [&] { return log->Thru().size() == 1; }));
    log->Clear();
    source.Close();
    server.Kill();
    ASSERT_TRUE(PollUntil(3, [&] {
        input.Poll(output->Sender());
        return !log->Messages().empty();
    }));
    EXPECT_EQ(log->Messages(), (std::vector<Bytes>{{0x81, 50, 64}})) << "ended on the synth";
}

// A server that stops answering before the input opens: the GUI thread
// waits once, a bounded time; the tries every second do not pile up threads
// waiting on it; once it answers again, the input comes up.
TEST(MidiInput, AStalledServerCostsOneBoundedWaitAndTheInputComesUpAfter) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    server.Pause();
    MidiInput input(NoReport());
    const auto t0 = std::chrono::steady_clock::now();
    input.AddBackend(std::make_unique<JackInput>(input, NoReport()));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, JackPort::kOpenLimit + std::chrono::milliseconds(300));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_LE(BoundedCallsInFlight().load(), 1) << "openings pile up on the stalled server";
    server.Resume();
    EXPECT_TRUE(LetBoundedCallsFinish());
    EXPECT_TRUE(WaitForPort(kIn, 5)) << "the input did not come up once the server answered";
}

}  // namespace

namespace {

// The loop guard between a source and, where there is one, a loop that
// brings back whatever was passed on after its round trip (give or take
// its jitter): a loop is found within a few round trips, whatever the trip;
// steady repeats, wobbles, rolls and a doubled route are no loop.
TEST(LoopGuard, OnlyWhatComesBackIsALoopWhateverItsRoundTrip) {
    using Schedule = std::multimap<uint32_t, Bytes>;
    // Every ms for ms, from 1000 on, the messages in turn.
    auto every = [](uint32_t ms, uint32_t forMs, std::vector<Bytes> messages) {
        Schedule s;
        for (uint32_t t = 0, i = 0; t < forMs; t += ms, ++i) s.emplace(1000 + t, messages[i % messages.size()]);
        return s;
    };
    auto doubled = [](Schedule s, uint32_t laterMs) {
        Schedule both = s;
        for (const auto& [t, m] : s) both.emplace(t + laterMs, m);
        return both;
    };
    const Bytes on = {0x90, 42, 100}, off = {0x80, 42, 64};
    Schedule triads;
    for (uint32_t t = 1000; t < 4000; t += 300)
        for (int n : {60, 64, 67}) {
            triads.emplace(t, Bytes{0x90, uint8_t(n), 90});
            triads.emplace(t + 80, Bytes{0x80, uint8_t(n), 64});
        }
    struct Case {
        const char* what;
        Schedule source;
        uint32_t tripMs;    // 0: no loop
        uint32_t jitterMs;  // how much the trip varies, and what the guard is told (0: nothing)
        bool loop;
    };
    const Case cases[] = {
        {"a mod wheel wobbling between two values every 5 ms", every(5, 2000, {{0xB0, 1, 64}, {0xB0, 1, 65}}), 0, 0,
         false},
        {"a bend wobbling", every(5, 2000, {{0xE0, 0, 0x40}, {0xE0, 1, 0x40}}), 0, 0, false},
        {"a bend centred again and again", every(10, 2000, {{0xE0, 0, 0x40}}), 0, 0, false},
        {"a pedal down and up every 40 ms", every(20, 2000, {{0xB0, 64, 64}, {0xB0, 64, 63}}), 0, 0, false},
        {"channel pressure wobbling", every(5, 2000, {{0xD0, 50}, {0xD0, 51}}), 0, 0, false},
        {"one key struck every 24 ms", every(12, 2000, {on, off}), 0, 0, false},
        {"its ends as Note Ons at velocity 0", every(12, 2000, {on, {0x90, 42, 0}}), 0, 0, false},
        {"every 40 ms with 1024-frame periods", every(20, 2000, {on, off}), 0, 22, false},
        {"a roll of 40 notes a second", every(12, 3000, {on, off}), 0, 6, false},
        {"a hi-hat every 125 ms", every(125, 4000, {{0x99, 42, 100}}), 0, 0, false},
        {"a staccato triad reached twice, 2 ms apart", doubled(triads, 2), 0, 0, false},
        {"a loop of 1 ms", {{1000, on}, {1050, off}}, 1, 0, true},
        {"a loop of 30 ms", {{1000, on}, {1050, off}}, 30, 0, true},
        {"a loop of 30 ms through 1024-frame periods", {{1000, on}, {1050, off}}, 30, 22, true},
        {"a loop of 300 ms", {{1000, on}, {1050, off}}, 300, 0, true},
        {"a loop of 500 ms over a network, 10 ms either way", {{1000, on}}, 500, 10, true},
        {"a loop of 30 ms while a wobble plays", every(5, 2000, {{0xB0, 1, 64}, {0xB0, 1, 65}}), 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopGuard guard;
        if (c.jitterMs) guard.SetRoundTripJitter(c.jitterMs);
        Schedule coming = c.source;
        uint32_t foundAt = 0, passed = 0, marked = 0, n = 0;
        while (!coming.empty() && !foundAt && coming.begin()->first < 20'000) {
            auto [t, m] = *coming.begin();
            coming.erase(coming.begin());
            if (guard.CameIn(uint32_t(m.size()), m.data(), t)) {
                foundAt = t;
                break;
            }
            const Bytes before = m;
            if (guard.Passing(uint32_t(m.size()), m.data(), t))
                ++marked;
            else
                guard.Passed(uint32_t(m.size()), m.data(), t);
            // A mark never turns an end into a start, a switch over, a control into another.
            ASSERT_EQ(m[0], before[0]);
            if (m.size() > 2 && (m[0] & 0xF0) != 0xE0) {
                ASSERT_EQ(m[1], before[1]);
            }
            if ((m[0] & 0xF0) == 0x90) {
                ASSERT_EQ(m.back() == 0, before.back() == 0) << "a Note On's velocity 0";
            }
            // Nor a rest into a move: what ends a bend or lifts a pedal still does.
            if ((m[0] & 0xF0) == 0xE0) {
                ASSERT_EQ(m[1] == 0 && m[2] == 0x40, before[1] == 0 && before[2] == 0x40) << "a centred bend";
            }
            if ((m[0] & 0xF0) == 0xB0 && m[1] == 64) {
                ASSERT_EQ(m[2] >= 64, before[2] >= 64) << "the hold pedal";
            }
            ++passed;
            // Back in after the trip, earlier or later by up to its jitter.
            if (c.tripMs) coming.emplace(t + c.tripMs + (c.jitterMs ? (n++ * 7) % (c.jitterMs + 1) : 0), m);
        }
        EXPECT_EQ(foundAt != 0, c.loop) << passed << " passed on, " << marked << " marked";
        if (c.loop && foundAt) {
            EXPECT_LE(foundAt - 1000, 7 * (c.tripMs + c.jitterMs) + 60) << "found after " << foundAt - 1000 << " ms";
        }
        // What is no loop is marked seldom: one message in twenty at most.
        if (!c.loop) {
            EXPECT_LE(marked * 20, std::max(passed, 20u)) << marked << " of " << passed;
        }
    }
}

// A device that comes back under new sequencer numbers is the same source.
TEST(AlsaInput, ASourceIsNamedWithoutItsNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"Keystation 49:Keystation 49 MIDI 1 20:0", "Keystation 49:Keystation 49 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"Keystation 49:Keystation 49 MIDI 1 128:3", "Keystation 49:Keystation 49 MIDI 1"},
        {"Keystation 49:Keystation 49 MIDI 1", "Keystation 49:Keystation 49 MIDI 1"},  // kept without already
        {"a2j:Port 1:2 130:0", "a2j:Port 1:2"},   // only the last numbers are the sequencer's
        {"Synth:Out 20:x", "Synth:Out 20:x"},     // not numbers
        {"Synth:Out 3", "Synth:Out 3"},
    };
    for (const auto& [rtmidi, kept] : cases) EXPECT_EQ(AlsaSourceName(rtmidi), kept) << rtmidi;
}

// No sequencer here (no /dev/snd): the ALSA input lists nothing and says
// why it cannot connect, in one line.
TEST(MidiInput, NoAlsaSequencerListsNothingAndSaysSoOnce) {
    std::vector<std::string> reports;
    MidiInput input([&](const std::string& l) { reports.push_back(l); });
    input.AddBackend(std::make_unique<AlsaInput>(input, [&](const std::string& l) { reports.push_back(l); }));
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    EXPECT_TRUE(input.Sources().empty());
    EXPECT_FALSE(input.Connect(InputKind::Alsa, "Keystation 49:0", true));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "MIDI input: cannot connect \"Keystation 49:0\": the ALSA sequencer is not available");
}

}  // namespace
