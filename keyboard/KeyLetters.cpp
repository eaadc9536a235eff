#include "KeyLetters.h"

#include <string>

namespace {

// US letters by X keycode, from the top letter row down: q..p at 24..33,
// a..l at 38..46, z..m at 52..58.
constexpr struct {
    uint32_t from;
    const char* letters;
} kUsRows[] = {{24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};

}  // namespace

char32_t UsLayoutLetter(uint32_t scanCode, bool shift) {
    for (const auto& row : kUsRows) {
        const auto count = uint32_t(std::char_traits<char>::length(row.letters));
        if (scanCode >= row.from && scanCode < row.from + count) {
            const auto c = char32_t(row.letters[scanCode - row.from]);
            return shift ? c - U'a' + U'A' : c;
        }
    }
    return 0;
}
