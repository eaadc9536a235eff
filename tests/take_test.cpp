// What was played, kept and saved after the fact: the ring many threads
// record into, the last take out of it, and the file, read back by mido.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "Process.h"
#include "TakeFile.h"
#include "TakeRing.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;
// Tests three stages of keeping what was played: TakeRing records timed messages, LastTake cuts
// the last take out of a list of them, and StandardMidiFile turns a take into a file. The tests of
// the cut and the file build their messages by hand with M and need no ring; those of the ring
// call Record and Copy directly. Messages are compared as text through Hex, so a failure shows the
// MIDI bytes. The ring is also checked under several threads at once and for the memory it takes
// up.
constexpr int64_t kMs = 1'000'000;

TakeRing::Message M(double ms, std::initializer_list<uint8_t> bytes) {
    TakeRing::Message m;
    m.ns = int64_t(ms * 1e6);
    m.count = uint8_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
    return m;
}

// {0x90, 60, 100} gives "90 3C 64". The program that reads the file back prints bytes in this form
// too, so its lines compare directly. The four characters of the buffer just hold a space, two
// digits and the closing zero.
std::string Hex(const TakeRing::Message& m) {
    std::string s;
    char b[4];
    for (int i = 0; i < m.count; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", m.bytes[size_t(i)]);
        s += b;
    }
    return s;
}

// "ms bytes", the times from the take's first message.
Lines Timed(const TakeMessages& take) {
    Lines out;
    for (const auto& m : take) {
        char t[32];
        // Rounded to whole milliseconds: a message at 10,750.4 in a take that begins at 10,500
        // reads "250". An empty take never gets here, so front() is not called on it.
        std::snprintf(t, sizeof t, "%.0f ", double(m.ns - take.front().ns) / 1e6);
        out.push_back(t + Hex(m));
    }
    return out;
}

// The leading state of a channel as the take writes it, at time 0.
Lines Lead(uint8_t ch, uint8_t msb = 0, uint8_t lsb = 0, uint8_t program = 0, uint8_t volume = 127, uint8_t pan = 64,
           uint8_t mod = 0, uint8_t expression = 127, uint16_t bend = 0x2000, Lines others = {}) {
    char b[8][24];
    std::snprintf(b[0], 24, "0 B%X 00 %02X", ch, msb);
    std::snprintf(b[1], 24, "0 B%X 20 %02X", ch, lsb);
    std::snprintf(b[2], 24, "0 C%X %02X", ch, program);
    std::snprintf(b[3], 24, "0 B%X 07 %02X", ch, volume);
    std::snprintf(b[4], 24, "0 B%X 0A %02X", ch, pan);
    std::snprintf(b[5], 24, "0 B%X 01 %02X", ch, mod);
    std::snprintf(b[6], 24, "0 B%X 0B %02X", ch, expression);
    // The bend goes out as two 7-bit halves, the low one first: the centre 0x2000 reads "00 40"
    // and 0x3000 reads "00 60".
    std::snprintf(b[7], 24, "0 E%X %02X %02X", ch, bend & 0x7F, bend >> 7);
    // The order is part of what is tested, as whole lists are compared. Other controllers come
    // after expression and before the bend, so a bend range among them is set before the bend that
    // depends on it.
    Lines lead = {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
    lead.insert(lead.end(), others.begin(), others.end());
    lead.push_back(b[7]);
    return lead;
}

Lines Cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Take, TheLastTakeBeginsAfterASilenceOrTheLastSaveWithTheStateItNeedsAndEndsEveryNote) {
    struct Case {
        const char* what;
        TakeMessages kept;
        // Both on the clock of the messages' own times. end is the moment at which notes and
        // pedals still down are released.
        double after, end;  // ms; after -1: no save yet
        Lines take;
    };
    // Each expected take is a Lead for every channel it plays on, followed by its messages timed
    // from its start. The silence is measured between messages with nothing held: 500 to 10,500 is
    // 10 s and splits, 100 to 10,000 is 9.9 s and does not. What came before the split shows only
    // in the Lead, as with volume 100 in the first case. In the bend range case the data entry 12
    // is kept, but the 3 sent after 101 and 100 were set to 127 is not.
    const Case cases[] = {
        {"a silence of 10 s splits; the state of the channel before it leads",
         {M(0, {0xC0, 5}), M(1, {0xB0, 7, 100}), M(2, {0x90, 60, 100}), M(500, {0x80, 60, 64}),
          M(10'500, {0x90, 62, 90}), M(10'750.4, {0x80, 62, 64})},
         -1, 20'000,
         Cat({Lead(0, 0, 0, 5, 100), {"0 90 3E 5A", "250 80 3E 40"}})},
        {"9.9 s is no silence", {M(0, {0x90, 60, 100}), M(100, {0x80, 60, 64}), M(10'000, {0x90, 62, 90}), M(10'100, {0x80, 62, 64})},
         -1, 20'000,
         Cat({Lead(0), {"0 90 3C 64", "100 80 3C 40", "10000 90 3E 5A", "10100 80 3E 40"}})},
        {"a key held through 12 s of nothing sent is no silence",
         {M(0, {0x90, 60, 100}), M(12'000, {0x80, 60, 64}), M(12'500, {0x91, 64, 80}), M(12'600, {0x81, 64, 64})},
         -1, 20'000,
         Cat({Lead(0), Lead(1), {"0 90 3C 64", "12000 80 3C 40", "12500 91 40 50", "12600 81 40 40"}})},
        {"neither is the pedal held through 12 s",
         {M(0, {0xB0, 64, 127}), M(1, {0x90, 60, 100}), M(2, {0x80, 60, 64}), M(12'000, {0x90, 62, 90}),
          M(12'100, {0x80, 62, 64}), M(12'200, {0xB0, 64, 0})},
         -1, 20'000,
         Cat({Lead(0), {"0 B0 40 7F", "1 90 3C 64", "2 80 3C 40", "12000 90 3E 5A", "12100 80 3E 40", "12200 B0 40 00"}})},
        {"after a save: a note begun before it loses its Note Off; the pedal down then leads",
         {M(0, {0xB2, 64, 127}), M(1, {0x92, 60, 100}), M(2000, {0x92, 64, 100}), M(2100, {0x82, 60, 64}),
          M(2200, {0x82, 64, 64}), M(2300, {0xB2, 64, 0})},
         1000, 20'000,
         Cat({Lead(2), {"0 B2 40 7F", "0 92 40 64", "200 82 40 40", "300 B2 40 00"}})},
        {"what still sounds at the end ends there: its key, then the pedal",
         {M(0, {0xB0, 1, 40}), M(5, {0xB0, 64, 127}), M(10, {0x90, 60, 100}), M(20, {0x9F, 36, 1})},
         -1, 1010,
         Cat({Lead(0), Lead(15), {"0 B0 01 28", "5 B0 40 7F", "10 90 3C 64", "20 9F 24 01", "1010 80 3C 40",
                                  "1010 B0 40 00", "1010 8F 24 40"}})},
        {"every controller sent before leads: expression, reverb and chorus, the bend range, a bend held; the "
         "bend is centred at the end",
         {M(0, {0xB0, 11, 80}), M(1, {0xB0, 91, 96}), M(2, {0xB0, 93, 32}), M(3, {0xB0, 101, 0}),
          M(4, {0xB0, 100, 0}), M(5, {0xB0, 6, 12}), M(6, {0xB0, 101, 127}), M(7, {0xB0, 100, 127}),
          M(8, {0xB0, 6, 3}), M(9, {0xE0, 0, 0x60}), M(10'100, {0x90, 60, 100}), M(10'200, {0x80, 60, 64})},
         -1, 11'000,
         Cat({Lead(0, 0, 0, 0, 127, 64, 0, 80, 0x3000,
                   {"0 B0 5B 60", "0 B0 5D 20", "0 B0 65 00", "0 B0 64 00", "0 B0 06 0C", "0 B0 65 7F", "0 B0 64 7F"}),
              {"0 90 3C 64", "100 80 3C 40", "900 E0 00 40"}})},
        {"a data entry to an NRPN is no bend range, and Reset All Controllers brings back the defaults",
         {M(0, {0xB1, 99, 0}), M(1, {0xB1, 98, 0}), M(2, {0xB1, 6, 40}), M(3, {0xB1, 11, 20}), M(4, {0xE1, 0, 0}),
          M(5, {0xB1, 121, 0}), M(10'100, {0x91, 60, 100}), M(10'200, {0xE1, 0x7F, 0x7F}), M(10'300, {0x81, 60, 64})},
         -1, 10'400,
         Cat({Lead(1),
              {"0 91 3C 64", "100 E1 7F 7F", "200 81 3C 40", "300 E1 00 40"}})},
        {"a Note On at velocity 0 ends its note", {M(0, {0x90, 60, 100}), M(30, {0x90, 60, 0})}, -1, 500,
         Cat({Lead(0), {"0 90 3C 64", "30 90 3C 00"}})},
        {"controllers alone are no take", {M(0, {0xB0, 1, 40}), M(5, {0xE0, 0, 0x50})}, -1, 500, {}},
        {"nothing since the save", {M(0, {0x90, 60, 100}), M(30, {0x80, 60, 64})}, 40, 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An after of -1 becomes a millisecond before time 0, earlier than any message in the
        // table.
        const TakeMessages take = LastTake(c.kept, int64_t(c.after * 1e6), int64_t(c.end * 1e6));
        EXPECT_EQ(Timed(take), c.take);
    }
}

TEST(Take, TheFileKeepsEveryMessageAtItsTimeAsAnotherReaderReadsIt) {
    // Times a tick cannot hit exactly, and a long one (a take may last half an hour).
    const TakeMessages take = {M(1000, {0xC0, 5}),         M(1000, {0x90, 60, 100}),  M(1001.37, {0x91, 64, 80}),
                               M(1250.6, {0x80, 60, 64}),   M(1250.9, {0xE1, 0, 0x50}), M(13'345.678, {0x81, 64, 64}),
                               M(1'801'000.2, {0xB9, 64, 127})};
    const std::string path = TempPath("take") + ".mid";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the reader is started.
    std::ofstream(path, std::ios::binary) << StandardMidiFile(take);
    const std::string out = TempPath("take-read");
    ASSERT_EQ(RunCommand({QUINEL_SOURCE_DIR "/tests/read-midi-file", path}, out), 0) << Slurp(out);
    std::istringstream lines(Slurp(out));
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "type 0 tracks 1 ticks 1000");
    size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        // Stops before indexing past the take if the file holds more messages than were written;
        // the count after the loop catches one that holds fewer.
        ASSERT_LT(i, take.size()) << line;
        const double ms = std::stod(line);
        // The same quarter millisecond applies to the last message, 1,800,000.2 ms in, as to the
        // first, so rounding must not add up from one message to the next.
        EXPECT_NEAR(ms, double(take[i].ns - take[0].ns) / 1e6, 0.25) << line;
        EXPECT_EQ(line.substr(line.find(' ') + 1), Hex(take[i]));
    }
    EXPECT_EQ(i, take.size());
}

TEST(Take, TheRingKeepsTheNewestWholeWhileManyThreadsRecordAndOneReads) {
    auto ring = std::make_unique<TakeRing>();
    // Each writer's messages carry its number and a count that the time repeats.
    constexpr int kWriters = 3;
    // Three writers at half the capacity each record one and a half times what the ring holds, so
    // it is sure to wrap.
    constexpr uint32_t kEach = TakeRing::kCapacity / 2;
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    // Copies the ring again and again while it is written. A message put together from two records
    // would have bytes that disagree with its time, and is counted as broken.
    std::thread reader([&] {
        while (!done.load()) {
            for (const TakeRing::Message& m : ring->Copy(0))
                if (m.count != 3 || (m.ns & 0x3FFF) != (int64_t(m.bytes[1]) << 7 | m.bytes[2]) ||
                    (m.bytes[0] & 0x0F) != (m.ns >> 40))
                    broken.fetch_add(1);
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (uint32_t i = 0; i < kEach; ++i) {
                const uint8_t bytes[3] = {uint8_t(0x90 | w), uint8_t((i >> 7) & 0x7F), uint8_t(i & 0x7F)};
                // The time holds the writer from bit 40 up, the whole count from bit 14, and the
                // count's low 14 bits again at the bottom, to match the two data bytes. Writer 2
                // at count 200 sends 92 01 48, and 1 * 128 + 72 is 200.
                ring->Record(3, bytes, int64_t(w) << 40 | (i & 0x3FFF) | int64_t(i) << 14);
            }
        });
    for (auto& t : writers) t.join();
    // Set only after the writers are joined, so the reader keeps copying for as long as anything
    // is written.
    done = true;
    reader.join();
    EXPECT_EQ(broken.load(), 0);
    // Full: the oldest gave way; each writer's that are left are in its order.
    const TakeMessages kept = ring->Copy(0);
    EXPECT_EQ(kept.size(), TakeRing::kCapacity);
    // Counts everything ever recorded, including what has since been overwritten.
    EXPECT_EQ(ring->Recorded(), uint64_t(kWriters) * kEach);
    // Starts at -1 so that a writer's count of 0 passes as its first.
    std::vector<int64_t> last(kWriters, -1);
    for (const auto& m : kept) {
        const int w = int(m.ns >> 40);
        // Masks off the writer and shifts out the low copy, leaving the full count. Order is
        // checked per writer only, since the threads interleave freely.
        const int64_t i = (m.ns & ((int64_t(1) << 40) - 1)) >> 14;
        EXPECT_GT(i, last[size_t(w)]);
        last[size_t(w)] = i;
    }

    // Only channel messages are kept (a reset's SysEx is not playing), and
    // what is older than asked for is left out.
    auto fresh = std::make_unique<TakeRing>();
    const uint8_t sysex[3] = {0xF0, 0x7E, 0xF7}, on[3] = {0x90, 60, 1};
    // Even times record the Note On and odd ones the SysEx, so the five at 0, 2, 4, 6 and 8 are
    // kept.
    for (int64_t t = 0; t < 10; ++t) fresh->Record(3, t % 2 ? sysex : on, t);
    EXPECT_EQ(fresh->Recorded(), 5u);
    EXPECT_EQ(fresh->Copy(0).size(), 5u);
    EXPECT_EQ(fresh->Copy(5).size(), 2u);  // at 6 and 8
}

// Pages of the ring that are resident now.
size_t ResidentPages(const TakeRing& ring) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((TakeRing::MemoryBytes() + page - 1) / page);
    // mincore fills in one byte per page, whose lowest bit says whether the page is resident. A
    // failure returns SIZE_MAX, which no expectation here accepts.
    if (mincore(const_cast<void*>(ring.Memory()), TakeRing::MemoryBytes(), in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

TEST(Take, TheRingCostsMemoryOnlyAsItIsPlayedInto) {
    TakeRing ring;
    // Holds only as long as making a ring writes nothing to its message memory; clearing it in the
    // constructor would bring in every page.
    EXPECT_EQ(ResidentPages(ring), 0u);  // a ring nobody plays into
    const uint8_t on[3] = {0x90, 60, 100};
    for (int i = 0; i < 1000; ++i) ring.Record(3, on, i);  // a few pages' worth
    // Counted before Copy is called, so only the recording can have brought pages in.
    const size_t written = ResidentPages(ring);
    EXPECT_GE(written, 1u);
    // In whole numbers 24,000 / 4096 is 5, so at most seven pages; the two extra leave room for
    // partly filled ones.
    EXPECT_LE(written, 1000 * 24 / 4096 + 2);
    EXPECT_EQ(ring.Copy(0).size(), 1000u);
}

}  // namespace
