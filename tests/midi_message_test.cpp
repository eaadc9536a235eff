/*
 * Feeds CheckMessage a table of byte strings, one test per row, and compares each verdict with the
 * row's own; a null pointer with a nonzero length gets a separate test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MidiMessage.h"

namespace {

// The length passed on is always that of bytes, so a row cannot claim a different one.
struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    MidiStatus expected;
};

class CheckMessageTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckMessageTest, AcceptsOnlyWholeMessages) {
    const Case& c = GetParam();
    // For the empty row the length is 0 and data() may be null.
    EXPECT_EQ(CheckMessage(static_cast<uint32_t>(c.bytes.size()), c.bytes.data()), c.expected) << c.what;
}

// Two rows bracket the SysEx limit: the GS reset has 11 bytes and passes, F0 plus ten data bytes
// plus F7 makes 12 and fails.
const Case kCases[] = {
    {"note on", {0x90, 60, 127}, MidiStatus::Ok},
    {"program change", {0xC3, 5}, MidiStatus::Ok},
    {"pitch bend", {0xEF, 0, 64}, MidiStatus::Ok},
    {"GS reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, MidiStatus::Ok},
    {"shortest sysex", {0xF0, 0xF7}, MidiStatus::Ok},
    {"system reset", {0xFF}, MidiStatus::Ok},
    {"empty", {}, MidiStatus::BadMessage},
    {"running status (no status byte)", {60, 127}, MidiStatus::BadMessage},
    {"note on cut short", {0x90, 60}, MidiStatus::BadMessage},
    {"program change too long", {0xC0, 1, 2}, MidiStatus::BadMessage},
    {"channel message of 12 bytes", std::vector<uint8_t>(12, 0x90), MidiStatus::BadMessage},
    {"data byte with the high bit", {0xB0, 0x80, 0}, MidiStatus::BadMessage},
    {"unterminated sysex", {0xF0, 0x7E, 0x7F, 0x09, 0x01}, MidiStatus::BadMessage},
    {"status inside sysex", {0xF0, 0x7E, 0x90, 0xF7}, MidiStatus::BadMessage},
    {"sysex over 11 bytes", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7}, MidiStatus::BadMessage},
    {"lone end of exclusive", {0xF7}, MidiStatus::BadMessage},
    {"undefined status", {0xF4}, MidiStatus::BadMessage},
};

// Tests are numbered by row, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, CheckMessageTest, ::testing::ValuesIn(kCases));

TEST(CheckMessage, NullBytesAreRejected) {
    EXPECT_EQ(CheckMessage(3, nullptr), MidiStatus::BadMessage);
}

}  // namespace
