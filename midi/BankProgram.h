#pragma once

#include <cstdint>

#include "MidiBytes.h"

namespace midi {

// The messages that choose a channel's bank and program, in the order a
// synth takes them: Bank Select MSB and LSB, then the Program Change that
// applies them. The drum set has no program number: only its bank is sent.
// out(count, bytes) takes each; nothing is allocated. (Not "emit": Qt makes
// that word a macro.)
template <class Emit>
void BankAndProgram(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, int program, Emit&& out) {
    const uint8_t control = uint8_t(kControlChange | channel);
    const uint8_t msb[3] = {control, kBankSelectMsb, bankMsb};
    out(uint32_t(3), msb);
    const uint8_t lsb[3] = {control, kBankSelectLsb, bankLsb};
    out(uint32_t(3), lsb);
    if (program == kDrumSet) return;
    const uint8_t change[2] = {uint8_t(kProgramChange | channel), uint8_t(program)};
    out(uint32_t(2), change);
}

}  // namespace midi
