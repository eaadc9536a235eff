#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>

#include "InitSequence.h"
#include "MidiOutput.h"
#include "HexMessages.h"
#include "RecordingPort.h"
#include "OutputSupport.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::optional<std::string>>;

// An output over recording ports whose pauses land in the same log. A
// pause ends at once, or, with holdPauses, when the test ends it.
struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::vector<std::string> reports;
    RecordingBackend* backend = nullptr;
    std::unique_ptr<MidiOutput> output;
    bool holdPauses = false;
    std::deque<std::function<void()>> held;

    explicit Rig(Entries entries) {
        auto b = std::make_unique<RecordingBackend>(std::move(entries), log);
        backend = b.get();
        output = OutputOver(
            Backends(std::move(b)), [this](const std::string& line) { reports.push_back(line); },
            [this](std::chrono::milliseconds ms, std::function<void()> then) {
                log->events.push_back({{}, {}, "pause " + std::to_string(ms.count())});
                if (holdPauses)
                    held.push_back(std::move(then));
                else
                    then();
            });
    }
    // Ends the oldest pause still running.
    void EndPause() {
        ASSERT_FALSE(held.empty());
        auto then = std::move(held.front());
        held.pop_front();
        then();
    }
    MidiStatus Send(std::initializer_list<uint8_t> bytes) {
        return output->SendMidi(uint32_t(bytes.size()), std::data(bytes));
    }

    // The log as readable lines: markers and hex messages.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& e : log->events) {
            if (!e.marker.empty()) {
                out.push_back(e.marker + (e.port.empty() ? "" : " " + e.port));
                continue;
            }
            out.push_back(Hex(e.bytes));
        }
        return out;
    }
};

std::vector<std::string> ExpectedReset(const std::string& port) {
    std::vector<std::string> lines{"open " + port,      "F0 7E 7F 09 01 F7",
                                   "pause 100",         "F0 41 10 42 12 40 00 7F 00 41 F7",
                                   "pause 100",         "F0 43 10 4C 00 00 7E 00 F7"};
    const char* hex = "0123456789ABCDEF";
    for (int ch = 0; ch < 16; ++ch) lines.push_back(std::string("B") + hex[ch] + " 07 7F");
    return lines;
}

TEST(InitSequence, ExactBytesOrderAndPausesOnEveryOpen) {
    Rig rig({"A", "B"});
    rig.output->StartOutput();
    EXPECT_EQ(rig.Lines(), ExpectedReset("A"));

    // Choosing the port that is already open closes it and resets it again;
    // so does a switch.
    std::string previous = "A";
    for (const auto& [index, name] : {std::pair{0, "A"}, std::pair{1, "B"}, std::pair{1, "B"}}) {
        rig.log->Clear();
        rig.output->OpenPort(index);
        auto expected = ExpectedReset(name);
        expected.insert(expected.begin(), "close " + previous);
        EXPECT_EQ(rig.Lines(), expected);
        previous = name;
    }
    EXPECT_TRUE(rig.reports.empty());
}

// The caller returns during each pause; what it sends meanwhile (a press,
// a release, a coming program) waits and leaves after the reset, in order.
TEST(InitSequence, MessagesSentDuringThePausesLeaveAfterIt) {
    Rig rig({"A"});
    rig.holdPauses = true;
    rig.output->StartOutput();
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"open A", "F0 7E 7F 09 01 F7", "pause 100"}));
    EXPECT_TRUE(rig.output->Resetting());
    EXPECT_EQ(rig.Send({0x90, 60, 127}), MidiStatus::Ok);
    rig.output->PrepareProgram(0, 0, 0, 40);
    rig.EndPause();
    EXPECT_EQ(rig.Send({0x80, 60, 64}), MidiStatus::Ok);
    EXPECT_EQ(rig.Send({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), MidiStatus::Ok);
    EXPECT_EQ(rig.Lines().size(), 5u) << "nothing but the reset before its end";
    rig.EndPause();
    auto expected = ExpectedReset("A");
    for (const char* line : {"prepare 0 0 0 40 A", "90 3C 7F", "80 3C 40", "F0 7E 7F 09 01 F7"})
        expected.push_back(line);
    EXPECT_EQ(rig.Lines(), expected);
    EXPECT_FALSE(rig.output->Resetting());
    EXPECT_TRUE(rig.held.empty());

    // Sends beyond what may wait are refused and said once, not lost unsaid;
    // the Note Off of a note that waits still gets in, and its Note On stays.
    rig.output->OpenPort(0);
    ASSERT_EQ(rig.Send({0x90, 60, 127}), MidiStatus::Ok);
    const size_t room = MidiOutput::kMaxWaiting - NoteOffRoom::kReserve - 1;
    for (size_t i = 0; i < room; ++i) ASSERT_EQ(rig.Send({0xB0, 1, 0}), MidiStatus::Ok);
    EXPECT_EQ(rig.Send({0xB0, 1, 1}), MidiStatus::Dropped);
    EXPECT_EQ(rig.Send({0x90, 62, 127}), MidiStatus::Dropped);
    EXPECT_EQ(rig.Send({0x80, 62, 64}), MidiStatus::Dropped) << "its Note On never got in";
    EXPECT_EQ(rig.Send({0x80, 60, 64}), MidiStatus::Ok);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("still starting or resetting"), std::string::npos) << rig.reports[0];
    rig.log->Clear();
    rig.EndPause();
    rig.EndPause();
    const auto lines = rig.Lines();
    ASSERT_EQ(lines.size(), 19 + 1 + room + 2) << "the rest of the reset, the coming program, what waited";
    EXPECT_EQ(lines[19 + 1], "90 3C 7F");
    EXPECT_EQ(lines.back(), "80 3C 40");
}

// A switch (or Exit) while a reset runs closes that port at once; the rest
// of its reset never comes, and what waited behind it goes with it, the
// release the close sends included, so no note starts there.
TEST(InitSequence, SwitchDuringAResetEndsItsPortAndResetsTheNext) {
    Rig rig({"A", "B"});
    rig.holdPauses = true;
    rig.output->StartOutput();
    rig.output->SetBeforePortClose([&] { rig.Send({0x80, 60, 64}); });
    rig.Send({0x90, 60, 127});
    rig.output->OpenPort(1);
    rig.EndPause();  // A's pause ends after A closed: nothing happens
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"open A", "F0 7E 7F 09 01 F7", "pause 100", "close A",
                                                     "open B", "F0 7E 7F 09 01 F7", "pause 100"}));
    rig.EndPause();
    rig.EndPause();
    rig.log->Clear();
    rig.output->StopOutput();
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"80 3C 40", "close B"})) << "B is reset and plays";

    // Exit during a reset leaves nothing behind to run later.
    rig.output->SetBeforePortClose({});
    rig.output->StartOutput();
    rig.log->Clear();
    rig.output.reset();
    rig.EndPause();
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"close A"}));
    EXPECT_TRUE(rig.reports.empty());
}

TEST(InitSequence, SendsEachMessageAloneThroughTheGivenSend) {
    std::vector<Bytes> sent;
    int sleeps = 0;
    SendInitSequence(
        [&](uint32_t n, const uint8_t* b) {
            sent.emplace_back(b, b + n);
            return MidiStatus::NoPort;  // failures do not stop the sequence
        },
        [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms.count(), 100);
            ++sleeps;
        });
    ASSERT_EQ(sent.size(), 19u);
    EXPECT_EQ(sleeps, 2);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(sent[3 + ch], (Bytes{uint8_t(0xB0 + ch), 0x07, 0x7F}));
}

TEST(PortTable, NoPortAtAll) {
    Rig rig({});
    rig.output->StartOutput();
    EXPECT_TRUE(rig.output->FilledRecords().empty());
    EXPECT_FALSE(rig.output->HasOpenPort());
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("no MIDI output port"), std::string::npos);
    const uint8_t note[] = {0x90, 60, 127};
    EXPECT_EQ(rig.output->SendMidi(3, note), MidiStatus::NoPort);
    rig.output->OpenPort(0);  // still harmless
    EXPECT_TRUE(rig.log->events.empty());
}

// Listed at once or on threads begun early, the table is the same.
TEST(PortTable, HoldsAtMostTenRecordsInOrder) {
    for (bool early : {false, true})
    for (int ports : {10, 13}) {
        Entries entries;
        for (int i = 0; i < ports; ++i) entries.push_back("port " + std::to_string(i));
        entries[1] = std::nullopt;
        Rig rig(entries);
        if (early) rig.output->BeginEnumeration();
        rig.output->StartOutput();
        EXPECT_FALSE(rig.output->PortCapsTable()[1].Filled());
        EXPECT_EQ(rig.output->FilledRecords(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(rig.output->PortCapsTable()[9].name, "port 9");
        rig.log->Clear();
        rig.output->OpenPort(9);
        EXPECT_EQ(rig.log->events.back().port, "port 9");
    }
}

TEST(PortTable, FailedPositionStaysEmptyAndItemsKeepTheirRecords) {
    Rig rig({"A", std::nullopt, "C"});
    rig.output->StartOutput();
    EXPECT_FALSE(rig.output->PortCapsTable()[1].Filled());
    const auto filled = rig.output->FilledRecords();
    ASSERT_EQ(filled, (std::vector<int>{0, 2}));
    // The second Device item opens the record it names, not record 1.
    rig.log->Clear();
    rig.output->OpenPort(filled[1]);
    EXPECT_EQ(rig.log->events.back().port, "C");
    EXPECT_EQ(rig.output->CurrentPortIndex(), 2);
}

// Listed again after start (the Device list opened): what appeared goes after
// the last record in use, up to the tenth; what went is told, and stays.
TEST(PortTable, ARelistingAddsWhatAppearedAtTheEndAndTellsWhatWent) {
    auto finish = [](Rig& rig, bool apply) {
        rig.output->BeginRelisting();
        std::optional<PortTable::Relisted> found;
        EXPECT_TRUE(PollUntil(5, [&] { return (found = rig.output->FinishRelisting(apply)).has_value(); }));
        return found.value_or(PortTable::Relisted{});
    };
    Rig rig({"A", std::nullopt, "C"});
    rig.output->StartOutput();
    EXPECT_FALSE(rig.output->FinishRelisting(true)) << "none begun";
    // A gone, D and E new, C where it was; the failed position is no place for them.
    rig.backend->SetEntries({"C", "D", "E"});
    PortTable::Relisted found = finish(rig, true);
    EXPECT_EQ(found.added, (std::vector<int>{3, 4}));
    EXPECT_FALSE(found.there[0]);
    EXPECT_TRUE(found.there[2] && found.there[3] && found.there[4]);
    EXPECT_EQ(rig.output->FilledRecords(), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(rig.output->PortCapsTable()[0].name, "A");
    EXPECT_EQ(rig.output->PortCapsTable()[4].name, "E");
    rig.log->Clear();
    rig.output->OpenPort(4);
    EXPECT_EQ(rig.log->events.back().port, "E");
    // Back again: there, nothing added twice.
    rig.backend->SetEntries({"A", "C", "D", "E"});
    found = finish(rig, true);
    EXPECT_TRUE(found.added.empty());
    EXPECT_TRUE(found.there[0]);

    // Ten places at most; a relisting not applied changes nothing.
    Entries many;
    for (int i = 0; i < 14; ++i) many.push_back("port " + std::to_string(i));
    rig.backend->SetEntries(many);
    EXPECT_TRUE(finish(rig, false).added.empty());
    EXPECT_EQ(rig.output->FilledRecords().size(), 4u);
    found = finish(rig, true);
    EXPECT_EQ(found.added, (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(rig.output->PortCapsTable()[9].name, "port 4");
}

TEST(OpenPort, PortThatWillNotOpenLeavesOutputUsable) {
    Rig rig({"A", "B"});
    rig.output->StartOutput();
    rig.backend->refuse = {"B"};
    rig.output->OpenPort(1);
    EXPECT_FALSE(rig.output->HasOpenPort());
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find("\"B\""), std::string::npos);
    const uint8_t note[] = {0x90, 60, 127};
    EXPECT_EQ(rig.output->SendMidi(3, note), MidiStatus::NoPort);
    // Back to a working port: it plays again.
    rig.output->OpenPort(0);
    EXPECT_EQ(rig.output->SendMidi(3, note), MidiStatus::Ok);
    // Out-of-range indexes are refused, not read.
    for (int bad : {-1, 10, 1000}) rig.output->OpenPort(bad);
    EXPECT_FALSE(rig.output->HasOpenPort());
}

// A start port named in part (--device): only it opens, with its reset;
// a name that matches nothing says so once and record 0 opens.
TEST(OpenPort, AStartPortOpensInsteadOfRecordZero) {
    struct Case {
        std::string name, opened;
        size_t lines;
    };
    for (const Case& c : {Case{"midi-mon", "Z midi-monitor:input", 0}, Case{"no-such", "A synth", 1}}) {
        SCOPED_TRACE(c.name);
        Rig rig({"A synth", "B", "Z midi-monitor:input"});
        rig.output->SetStartPort(c.name);
        rig.output->StartOutput();
        ASSERT_FALSE(rig.log->events.empty());
        EXPECT_EQ(rig.log->events[0].port, c.opened) << "another port opened first";
        EXPECT_EQ(rig.log->events[0].marker, "open");
        EXPECT_EQ(rig.log->Messages().size(), InitSequence().size()) << "one reset, on it";
        ASSERT_EQ(rig.reports.size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(rig.reports[0], "no output port matches \"no-such\"; \"A synth\" opens");
        }
    }
}

TEST(OpenPort, HookEndsTheNoteOnTheOldPortBeforeItCloses) {
    Rig rig({"A", "B"});
    rig.output->StartOutput();
    int calls = 0;
    rig.output->SetBeforePortClose([&] {
        ++calls;
        const uint8_t off[] = {0x80, 60, 0x40};
        rig.output->SendMidi(3, off);
    });
    rig.log->Clear();
    rig.output->OpenPort(1);
    auto lines = rig.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(rig.log->events[0].port, "A");
    EXPECT_EQ(lines[0], "80 3C 40");
    EXPECT_EQ(lines[1], "close A");
    EXPECT_EQ(lines[2], "open B");
    rig.log->Clear();
    rig.output->StopOutput();
    EXPECT_EQ(rig.Lines(), (std::vector<std::string>{"80 3C 40", "close B"}));
    EXPECT_EQ(calls, 2);
    const uint8_t note[] = {0x90, 60, 127};
    EXPECT_EQ(rig.output->SendMidi(3, note), MidiStatus::NoPort);
}

// A port whose consumer has stalled: everything is dropped.
struct StalledBackend : PortBackend {
    struct Port : MidiPort {
        MidiStatus Send(uint32_t, const uint8_t*) override { return MidiStatus::Dropped; }
    };
    void Enumerate(std::vector<PortEntry>& out) override { out.push_back({"stalled", true}); }
    std::unique_ptr<MidiPort> Open(const std::string&, std::string&) override { return std::make_unique<Port>(); }
};

TEST(SendMidi, DroppedMessagesAreReportedOncePerOpening) {
    std::vector<std::string> reports;
    auto out = OutputOver(Backends(std::make_unique<StalledBackend>()), [&](const std::string& l) { reports.push_back(l); });
    out->StartOutput();  // the reset itself is dropped
    const uint8_t note[] = {0x90, 60, 127};
    EXPECT_EQ(out->SendMidi(3, note), MidiStatus::Dropped);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"stalled\""), std::string::npos);
    out->OpenPort(0);
    EXPECT_EQ(reports.size(), 2u) << "a new opening may report again";
    EXPECT_TRUE(out->HasOpenPort()) << "a busy port stays open";
}

TEST(SendMidi, BadInputSendsNothing) {
    Rig rig({"A"});
    rig.output->StartOutput();
    rig.log->Clear();
    const uint8_t data[] = {60, 127, 0};
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01};
    uint8_t longNote[12] = {0x90, 60, 127};
    EXPECT_EQ(rig.output->SendMidi(0, data), MidiStatus::BadMessage);
    EXPECT_EQ(rig.output->SendMidi(2, data), MidiStatus::BadMessage);
    EXPECT_EQ(rig.output->SendMidi(5, sysex), MidiStatus::BadMessage);
    EXPECT_EQ(rig.output->SendMidi(12, longNote), MidiStatus::BadMessage);
    EXPECT_EQ(rig.output->SendMidi(3, nullptr), MidiStatus::BadMessage);
    EXPECT_TRUE(rig.log->events.empty());
}

}  // namespace
