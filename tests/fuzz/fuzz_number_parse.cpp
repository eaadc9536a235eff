// Any text in a number field ends as a value 0..127 or one of the two rejections.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "NumberParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As UTF-8 and as raw UTF-16, the two ways text reaches a field.
    const QString texts[] = {QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)),
                             QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2))};
    for (const QString& text : texts) {
        const ParsedNumber n = ParseFieldNumber(text);
        switch (n.kind) {
        case ParsedNumber::Value:
            if (n.value < kFieldMin || n.value > kFieldMax) std::abort();
            break;
        case ParsedNumber::NotAnInteger:
        case ParsedNumber::OutOfRange:
            break;
        default:
            std::abort();
        }
        // Only the first 63 characters may count.
        if (text.size() > kFieldReadLimit) {
            const ParsedNumber head = ParseFieldNumber(text.left(kFieldReadLimit));
            if (head.kind != n.kind || head.value != n.value) std::abort();
        }
    }
    return 0;
}
