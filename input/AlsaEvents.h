#pragma once

// What the ALSA input's one port hears, handed to MidiInput: each source's
// events as MIDI bytes in a slot of its own, and the sequencer's
// announcements of a source that went (disconnected here or from outside,
// unplugged, its program ended), whose notes then end alone. The input's
// one thread only.

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <memory>

#include "MidiInput.h"

class AlsaEvents {
public:
    // own: the input's port, that every source is subscribed to.
    AlsaEvents(MidiInput& hub, snd_seq_addr_t own);
    ~AlsaEvents();
    AlsaEvents(const AlsaEvents&) = delete;
    AlsaEvents& operator=(const AlsaEvents&) = delete;

    // One event read from the sequencer; ns: when (CLOCK_MONOTONIC), 0 for now.
    void Handle(const snd_seq_event_t& ev, int64_t ns = 0);
    // The slot a source's events go in now (MidiInput::kSlots of them, taken
    // as sources come and freed as they go); -1 for a source not heard.
    int SlotOf(snd_seq_addr_t source) const;

private:
    size_t SlotFor(snd_seq_addr_t source);
    void Gone(snd_seq_addr_t source);
    void ClientGone(uint8_t client);

    MidiInput& hub_;
    snd_seq_addr_t own_;
    snd_midi_event_t* decoder_ = nullptr;
    // The source in each slot; client 0 (the system's) is never one.
    std::array<snd_seq_addr_t, MidiInput::kSlots> slots_{};
    size_t nextShared_ = 0;  // where a source past the slots goes
    uint32_t shared_ = 0;    // slots such sources went in, by bit
};
