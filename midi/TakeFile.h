#pragma once

// What was just played, out of what the take ring kept, and the Standard
// MIDI File it is saved as.

#include <cstdint>
#include <string>
#include <vector>

#include "TakeRing.h"

using TakeMessages = std::vector<TakeRing::Message>;

inline constexpr int64_t kTakeSilenceNs = 10'000'000'000;     // a silence this long ends a take
inline constexpr int64_t kTakeKeptNs = 30LL * 60 * 1'000'000'000;  // the take ring's reach in time

// The last take of kept (oldest first, as TakeRing::Copy gives it): what
// was played since the last silence of kTakeSilenceNs or more (no key or
// pedal down, nothing sent), or since after (the last save), whichever is
// later. It begins, at its first message's time, with the state each of its
// channels needs to play the same (bank, program, volume, pan, modulation,
// expression, every other controller sent, the bend range once set, the
// bend, and the pedal if it was down); it ends, at end, with a Note Off for
// each note still sounding, the pedal up where it is down and the bend
// centred where it is not. A Note Off of a
// note that began before the take is left out. Empty when the take plays
// no note.
TakeMessages LastTake(const TakeMessages& kept, int64_t after, int64_t end);

// take as a Standard MIDI File, type 0: 1000 ticks a quarter note at 120
// beats a minute, so a tick is half a millisecond and every message keeps
// its time to a quarter of one; times from the first message's.
std::string StandardMidiFile(const TakeMessages& take);
