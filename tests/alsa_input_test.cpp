// The ALSA input's one port, as its reading thread hands events on: each
// source's notes in a slot of its own, ended alone when the sequencer says
// that source went. Events are made as alsa-lib makes them; no sequencer
// is needed to decode them (no /dev/snd here).
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AlsaEvents.h"
#include "LedgerPort.h"
#include "MidiInput.h"

namespace {

using Lines = std::vector<std::string>;
constexpr snd_seq_addr_t kOwn{128, 0}, kA{20, 0}, kB{24, 0}, kOther{129, 0};

snd_seq_event_t From(snd_seq_addr_t source) {
    snd_seq_event_t ev{};
    snd_seq_ev_set_source(&ev, source.port);
    ev.source = source;
    ev.dest = kOwn;
    return ev;
}
snd_seq_event_t NoteOn(snd_seq_addr_t s, int channel, int note, int velocity = 100) {
    snd_seq_event_t ev = From(s);
    snd_seq_ev_set_noteon(&ev, channel, note, velocity);
    return ev;
}
snd_seq_event_t Control(snd_seq_addr_t s, int channel, int number, int value) {
    snd_seq_event_t ev = From(s);
    snd_seq_ev_set_controller(&ev, channel, number, value);
    return ev;
}
snd_seq_event_t Bend(snd_seq_addr_t s, int channel, int value) {
    snd_seq_event_t ev = From(s);
    snd_seq_ev_set_pitchbend(&ev, channel, value);
    return ev;
}
// An announcement from the system's port.
snd_seq_event_t Announced(snd_seq_event_type_t type) {
    snd_seq_event_t ev = From({SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE});
    ev.type = type;
    return ev;
}
snd_seq_event_t Unsubscribed(snd_seq_addr_t sender, snd_seq_addr_t dest) {
    snd_seq_event_t ev = Announced(SND_SEQ_EVENT_PORT_UNSUBSCRIBED);
    ev.data.connect.sender = sender;
    ev.data.connect.dest = dest;
    return ev;
}
snd_seq_event_t Exit(snd_seq_event_type_t type, snd_seq_addr_t addr) {
    snd_seq_event_t ev = Announced(type);
    ev.data.addr = addr;
    return ev;
}

struct Rig {
    LedgerPort port;
    MidiInput input{[](const std::string&) {}};
    AlsaEvents events{input, kOwn};
    Rig() { input.SetTarget(&port); }
    ~Rig() { input.SetTarget(nullptr); }
    // What the GUI thread does when the input wakes it.
    void Poll() {
        input.Poll([this](uint32_t n, const uint8_t* b) { return port.Send(n, b); });
    }
    bool Held(int channel, int note) const {
        return input.HeldNotes()[size_t(channel)][size_t(note / 64)] & (uint64_t(1) << (note % 64));
    }
};

// Two sources on the one port; one goes, in each way the sequencer tells
// of it: only its note, pedal and bend end, and its marks clear.
TEST(AlsaInput, ASourceThatGoesEndsItsOwnNotesAlone) {
    const struct {
        const char* what;
        snd_seq_event_t gone;
        bool ends;
    } cases[] = {
        {"disconnected, here or from outside", Unsubscribed(kA, kOwn), true},
        {"its port gone (unplugged)", Exit(SND_SEQ_EVENT_PORT_EXIT, kA), true},
        {"its program ended", Exit(SND_SEQ_EVENT_CLIENT_EXIT, {kA.client, 0}), true},
        {"disconnected from another program's port", Unsubscribed(kA, kOther), false},
        {"another port gone", Exit(SND_SEQ_EVENT_PORT_EXIT, kOther), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const snd_seq_event_t& ev :
             {NoteOn(kA, 0, 60), Control(kA, 0, 64, 127), Bend(kA, 0, 1000), NoteOn(kB, 1, 64), Bend(kB, 1, -500)})
            rig.events.Handle(ev);
        rig.events.Handle(c.gone);
        rig.Poll();
        Lines left = rig.port.Left();
        std::sort(left.begin(), left.end());
        const Lines bOnly = {"bend on 1", "note 64 on 1"};
        const Lines both = {"bend on 0", "bend on 1", "note 60 on 0", "note 64 on 1", "pedal on 0"};
        EXPECT_EQ(left, c.ends ? bOnly : both);
        EXPECT_EQ(rig.Held(0, 60), !c.ends);
        EXPECT_TRUE(rig.Held(1, 64));
        EXPECT_EQ(rig.events.SlotOf(kA) < 0, c.ends) << "a source gone frees its slot";
    }
}

// Decoded whole: velocity 0 ends a note, a short SysEx passes, clock and
// the announcements' own events are no messages; a source that comes back
// plays in a slot again.
TEST(AlsaInput, EventsBecomeWholeMessages) {
    Rig rig;
    rig.events.Handle(NoteOn(kA, 2, 61));
    rig.events.Handle(NoteOn(kA, 2, 61, 0));
    snd_seq_event_t clock = From(kA);
    clock.type = SND_SEQ_EVENT_CLOCK;
    rig.events.Handle(clock);
    unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    snd_seq_event_t ex = From(kA);
    snd_seq_ev_set_sysex(&ex, sizeof sysex, sysex);
    rig.events.Handle(ex);
    rig.events.Handle(Exit(SND_SEQ_EVENT_PORT_START, kOther));
    EXPECT_EQ(rig.port.Taken(), 3u) << "the note, its end and the SysEx";
    EXPECT_TRUE(rig.port.Left().empty());
    EXPECT_FALSE(rig.Held(2, 61));
    rig.events.Handle(Unsubscribed(kA, kOwn));
    rig.events.Handle(NoteOn(kA, 2, 62));
    EXPECT_GE(rig.events.SlotOf(kA), 0);
    EXPECT_TRUE(rig.Held(2, 62));
}

// More sources than slots: the ones past them share, and when one of those
// goes nothing of it is left sounding.
TEST(AlsaInput, SourcesPastTheSlotsShareAndLeaveNothingSounding) {
    Rig rig;
    const int sources = int(MidiInput::kSlots) + 2;
    for (int i = 0; i < sources; ++i) rig.events.Handle(NoteOn({uint8_t(20 + i), 0}, 0, 40 + i));
    rig.events.Handle(Exit(SND_SEQ_EVENT_PORT_EXIT, {uint8_t(20 + sources - 1), 0}));
    rig.Poll();
    const Lines left = rig.port.Left();
    EXPECT_EQ(std::count(left.begin(), left.end(), "note " + std::to_string(40 + sources - 1) + " on 0"), 0);
    EXPECT_FALSE(left.empty()) << "those in slots of their own sound on";
}

}  // namespace
