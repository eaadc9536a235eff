#include "NumberParse.h"

ParsedNumber ParseFieldNumber(const QString& full) {
    const QString text = full.left(kFieldReadLimit);
    qsizetype i = 0;
    // ASCII white space only: other scripts' spaces and digits are not numbers here.
    auto ascii = [&](qsizetype k) { return k < text.size() ? text[k].unicode() : char16_t(0); };
    while (ascii(i) == ' ' || (ascii(i) >= '\t' && ascii(i) <= '\r')) ++i;
    bool negative = false;
    if (ascii(i) == '+' || ascii(i) == '-') negative = ascii(i++) == '-';
    long long magnitude = 0;
    bool digits = false;
    for (; ascii(i) >= '0' && ascii(i) <= '9'; ++i) {
        digits = true;
        // Saturate well above 32 bits; the range check rejects it anyway.
        if (magnitude < 10'000'000'000LL) magnitude = magnitude * 10 + (ascii(i) - '0');
    }
    if (!digits) return {ParsedNumber::NotAnInteger};
    const long long v = negative ? -magnitude : magnitude;
    if (v < kFieldMin || v > kFieldMax) return {ParsedNumber::OutOfRange};
    return {ParsedNumber::Value, int(v)};
}
