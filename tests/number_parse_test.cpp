/*
 * Checks ParseFieldNumber against a table of texts, each with the kind it must give and, for a
 * Value, the number. Leading blanks and a sign are accepted and text after the digits is ignored,
 * but a Value must lie in 0 to 127.
 */
#include <gtest/gtest.h>

#include "NumberParse.h"

namespace {

TEST(ParseFieldNumber, ReadsLikeTheDialog) {
    struct Case {
        QString text;
        ParsedNumber::Kind kind;
        // Compared only when kind is Value, so the 0 in the other rows is a filler.
        int value;
    };
    // The last two rows pin the length limit: after 62 spaces the 5 is character 63 and still
    // read, after 63 it is character 64 and only blanks remain.
    const Case cases[] = {
        {"12abc", ParsedNumber::Value, 12},
        {" 7", ParsedNumber::Value, 7},
        {"\t+5", ParsedNumber::Value, 5},
        {"-0", ParsedNumber::Value, 0},
        {"127", ParsedNumber::Value, 127},
        {"0042", ParsedNumber::Value, 42},
        {"-1", ParsedNumber::OutOfRange, 0},
        {"128", ParsedNumber::OutOfRange, 0},
        {"200", ParsedNumber::OutOfRange, 0},
        {"1234567890123456789012345678901234567890", ParsedNumber::OutOfRange, 0},
        {"4294967296", ParsedNumber::OutOfRange, 0},  // wraps to 0 in 32 bits: must not pass
        {"", ParsedNumber::NotAnInteger, 0},
        {"   ", ParsedNumber::NotAnInteger, 0},
        {"abc", ParsedNumber::NotAnInteger, 0},
        {"+", ParsedNumber::NotAnInteger, 0},
        {"- 5", ParsedNumber::NotAnInteger, 0},
        {QString::fromUtf8("１２"), ParsedNumber::NotAnInteger, 0},  // full-width digits
        {QString::fromUtf8("٣"), ParsedNumber::NotAnInteger, 0},    // Arabic-Indic three
        {QString::fromUtf8("\u30005"), ParsedNumber::NotAnInteger, 0},  // ideographic space
        // Only the first 63 characters count.
        {QString(62, ' ') + "5", ParsedNumber::Value, 5},
        {QString(63, ' ') + "5", ParsedNumber::NotAnInteger, 0},
    };
    for (const Case& c : cases) {
        const ParsedNumber n = ParseFieldNumber(c.text);
        EXPECT_EQ(n.kind, c.kind) << c.text.toStdString();
        if (c.kind == ParsedNumber::Value) {
            EXPECT_EQ(n.value, c.value) << c.text.toStdString();
        }
    }
}

}  // namespace
