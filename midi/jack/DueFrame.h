#pragma once

#include <algorithm>
#include <cstdint>

// The frame of a JACK period at which a queued MIDI message goes out: the
// frame it was sent at plus half a period, kept within the period that
// starts at frame start and frames long, and not before the message ahead
// of it (ahead, or 0 for the first). Frame counts wrap; differences hold.
//
// The median wait cannot be less than half a period anyway (a press comes
// at any point of one), and this halves its spread. The server's idea of
// the frame at the send is an estimate that can run ahead of the periods,
// so a message is never held for a later one.
inline uint32_t DueFrame(uint32_t sentAt, uint32_t start, uint32_t frames, uint32_t ahead) {
    const int64_t due = int32_t(sentAt + frames / 2 - start);
    return uint32_t(std::max<int64_t>(ahead, std::clamp<int64_t>(due, 0, int64_t(frames) - 1)));
}
