#pragma once

// The name we go by on every server: the JACK and ALSA sequencer client,
// the PipeWire application and node. Clients of our own add a suffix.
inline constexpr const char* kClientName = "QUINEL";
