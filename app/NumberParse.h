#pragma once

#include <QString>

// How the dialog reads a number field: leading white space, an optional
// sign, decimal digits; whatever follows the digits is ignored. Only the
// first 63 characters of the field count.
struct ParsedNumber {
    enum Kind { NotAnInteger, OutOfRange, Value } kind;
    int value = 0;  // 0..127 when kind is Value
};

inline constexpr int kFieldMin = 0, kFieldMax = 127;
inline constexpr int kFieldReadLimit = 63;

// Never fails on any input; a number too long for 32 bits is OutOfRange.
ParsedNumber ParseFieldNumber(const QString& text);
