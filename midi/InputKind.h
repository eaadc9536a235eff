#pragma once

#include <cstddef>
#include <cstdint>

// Where input comes from: each kind is one input of ours, and its messages
// arrive on one thread of that input's own (JACK's process thread, the ALSA
// input's reading thread, PipeWire's data thread).
enum class InputKind : uint8_t { Jack = 0, Alsa = 1, PipeWire = 2 };
inline constexpr size_t kInputKinds = 3;

// The frame of a message within the JACK cycle it came in, when it came in
// on QUINEL's own JACK client; else kNoFrame.
inline constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
