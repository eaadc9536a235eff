/*
 * Predicts preset changes by keeping, per channel, the bank bytes last sent and the selection last
 * made. MayLoad compares a message with that state without changing it, so ask it before Apply:
 * afterwards a Program Change would match itself.
 */
#include "PresetTracker.h"

#include "MidiBytes.h"

std::optional<PresetTracker::Selection> PresetTracker::NextSelection(uint32_t count, const uint8_t* bytes) const {
    if (count != 2 || midi::Kind(bytes[0]) != midi::kProgramChange) return std::nullopt;
    const int ch = midi::Channel(bytes[0]);
    return Selection{bankMsb_[size_t(ch)], bankLsb_[size_t(ch)], bytes[1]};
}

bool PresetTracker::MayLoad(uint32_t count, const uint8_t* bytes) const {
    // A System Exclusive may reset the synth or change how banks are
    // chosen, and a reset selects anew on every channel.
    if (bytes[0] == midi::kSysExStart || bytes[0] == midi::kSystemReset) return true;
    const auto next = NextSelection(count, bytes);
    // An unknown selection differs from any value, so a channel's first Program Change counts as a
    // load.
    return next && *next != selected_[size_t(midi::Channel(bytes[0]))];
}

void PresetTracker::Apply(uint32_t count, const uint8_t* bytes) {
    const uint8_t status = bytes[0];
    if (status == midi::kSysExStart || status == midi::kSystemReset) {
        bankMsb_.fill(0);
        bankLsb_.fill(0);
        selected_.fill(std::nullopt);
        return;
    }
    const size_t ch = size_t(midi::Channel(status));
    if (const auto next = NextSelection(count, bytes)) {
        selected_[ch] = next;
    } else if (count == 3 && midi::Kind(status) == midi::kControlChange) {
        // selected_ stays as it is: after bank 0, program 5, an MSB of 8 loads nothing, but
        // program 5 sent again then differs.
        if (bytes[1] == midi::kBankSelectMsb) bankMsb_[ch] = bytes[2];
        if (bytes[1] == midi::kBankSelectLsb) bankLsb_[ch] = bytes[2];
    }
}
