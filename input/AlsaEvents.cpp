#include "AlsaEvents.h"

#include "MidiMessage.h"

namespace {
bool Same(snd_seq_addr_t a, snd_seq_addr_t b) { return a.client == b.client && a.port == b.port; }
}  // namespace

AlsaEvents::AlsaEvents(MidiInput& hub, snd_seq_addr_t own) : hub_(hub), own_(own) {
    // Decoding alone needs no sequencer: a parser of alsa-lib's own.
    if (snd_midi_event_new(kMaxMessageBytes, &decoder_) < 0) decoder_ = nullptr;
    if (decoder_) snd_midi_event_no_status(decoder_, 1);  // every message whole, no running status
}

AlsaEvents::~AlsaEvents() {
    if (decoder_) snd_midi_event_free(decoder_);
}

int AlsaEvents::SlotOf(snd_seq_addr_t source) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].client != 0 && Same(slots_[i], source)) return int(i);
    return -1;
}

size_t AlsaEvents::SlotFor(snd_seq_addr_t source) {
    if (const int slot = SlotOf(source); slot >= 0) return size_t(slot);
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].client == 0) {
            slots_[i] = source;
            return i;
        }
    // More sources than slots: this one shares one, and its going ends them all.
    const size_t slot = nextShared_++ % slots_.size();
    shared_ |= 1u << slot;
    return slot;
}

void AlsaEvents::Gone(snd_seq_addr_t source) {
    const int slot = SlotOf(source);
    if (slot < 0) {
        // Perhaps one that shared: no note of it is left sounding.
        for (size_t i = 0; i < slots_.size(); ++i)
            if (shared_ & (1u << i)) hub_.SourceGone(InputKind::Alsa, i);
        return;
    }
    slots_[size_t(slot)] = {};
    hub_.SourceGone(InputKind::Alsa, size_t(slot));
}

void AlsaEvents::ClientGone(uint8_t client) {
    for (const snd_seq_addr_t s : slots_)
        if (s.client == client && client != 0) Gone(s);
}

void AlsaEvents::Handle(const snd_seq_event_t& ev, int64_t ns) {
    switch (ev.type) {
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            // A source unsubscribed from our port: disconnected here or from outside.
            if (Same(ev.data.connect.dest, own_)) Gone(ev.data.connect.sender);
            return;
        case SND_SEQ_EVENT_PORT_EXIT:
            Gone(ev.data.addr);
            return;
        case SND_SEQ_EVENT_CLIENT_EXIT:
            ClientGone(ev.data.addr.client);
            return;
        default:
            break;
    }
    if (!decoder_ || ev.source.client == SND_SEQ_CLIENT_SYSTEM) return;
    uint8_t bytes[kMaxMessageBytes];
    snd_midi_event_reset_decode(decoder_);
    const long n = snd_midi_event_decode(decoder_, bytes, long(sizeof bytes), const_cast<snd_seq_event_t*>(&ev));
    if (n <= 0) return;  // not a MIDI message, or larger than any kept
    hub_.Take(InputKind::Alsa, uint32_t(n), bytes, kNoFrame, ns, SlotFor(ev.source));
}
