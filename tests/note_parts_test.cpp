// The second part (split and layer) and Latch, over nothing but bytes.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "FakeSettings.h"
#include "HexMessages.h"
#include "NoteLogic.h"
#include "NoteRig.h"

namespace {

struct Rig : NoteRig {
    size_t Latched() const {
        size_t n = 0;
        for (const SoundingNote& s : notes.Sounding()) n += s.latched;
        return n;
    }
};

using Lines = std::vector<std::string>;

// At the default Octave (3): the picture's second octave starts at note 48.
constexpr KeyHit kC3{1, 0}, kB2{0, 11}, kCs3{1, 1}, kE3{1, 4};  // notes 48, 47, 49, 52
// The pointer on the picture's first C (note 36), its D (38) and its E (40).
constexpr int32_t kCx = 5, kDx = 25, kEx = 45, kY = 50;

SecondPart Split(int32_t at, int32_t channel = 1, int32_t program = 32, int32_t shift = 0) {
    SecondPart p;
    p.mode = SecondPart::Mode::Split;
    p.splitNote = at;
    p.channel = channel;
    p.program = program;
    p.octaveShift = shift;
    return p;
}

SecondPart Layer(int32_t channel = 1, int32_t program = 48) {
    SecondPart p = Split(0, channel, program);
    p.mode = SecondPart::Mode::Layer;
    return p;
}

Lines PressOf(int channel, int program, int note) {
    char b[8][16];
    std::snprintf(b[0], 16, "B%X 00 00", channel);
    std::snprintf(b[1], 16, "B%X 20 00", channel);
    std::snprintf(b[2], 16, "C%X %02X", channel, program);
    std::snprintf(b[3], 16, "B%X 01 00", channel);
    std::snprintf(b[4], 16, "B%X 0A 40", channel);
    std::snprintf(b[5], 16, "B%X 40 00", channel);
    std::snprintf(b[6], 16, "9%X %02X 7F", channel, note);
    if (channel == 9) return {b[3], b[4], b[5], b[6]};  // the drum channel: no bank, no program
    return {b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each part's press sequence on its own channel, and its release.
TEST(NoteParts, PressSequencesOfEachPart) {
    struct Case {
        const char* what;
        SecondPart part;
        KeyHit key;
        Lines press, release;
    };
    const Case cases[] = {
        {"split: the key at the split point plays the Track's part", Split(48), kC3, PressOf(0, 0, 48), {"80 30 40"}},
        {"split: the key below it plays the second part", Split(48), kB2, PressOf(1, 32, 47), {"81 2F 40"}},
        {"a split on a black key: the black key itself is the Track's", Split(49), kCs3, PressOf(0, 0, 49), {"80 31 40"}},
        {"a split on a black key: the white key below it is the second's", Split(49), kC3, PressOf(1, 32, 48),
         {"81 30 40"}},
        {"the second part an octave down", Split(60, 1, 32, -1), kC3, PressOf(1, 32, 36), {"81 24 40"}},
        {"the second part on the drum channel: no bank, no program", Split(60, 9, 128), kE3, PressOf(9, 0, 52),
         {"89 34 40"}},
        {"layer: the Track's part, then the second", Layer(), kE3, Join({PressOf(0, 0, 52), PressOf(1, 48, 52)}),
         {"80 34 40", "81 34 40"}},
        {"layer on the Track's own channel: one note, ended once", Layer(0, 0), kE3,
         Join({PressOf(0, 0, 52), PressOf(0, 0, 52)}), {"80 34 40"}},
        {"a shift past note 127: the second part plays nothing", Split(128, 1, 32, 3), KeyHit{3, 11}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.notes.SetSecondPart(c.part);
        if (c.part.octaveShift == 3) rig.source.values.octaveIndex = 6;  // note 119 + 36
        rig.notes.KeyDown(7, c.key);
        EXPECT_EQ(rig.Sent(), c.press);
        rig.notes.KeyUp(7);
        EXPECT_EQ(rig.Sent(), c.release);
        EXPECT_TRUE(rig.notes.Sounding().empty());
    }
}

// The pointer: its release lifts each part's Hold, then ends its note; a
// glide across the split presses the part it enters.
TEST(NoteParts, ThePointerAcrossTheSplit) {
    Rig rig;
    rig.source.values.hold = true;
    rig.notes.SetSecondPart(Split(38));  // D, at the picture's first octave
    rig.notes.PointerDown(kDx, kY);      // the Track's
    Lines press = PressOf(0, 0, 38);
    press[5] = "B0 40 7F";
    EXPECT_EQ(rig.Sent(), press);
    rig.notes.PointerMove(kCx, kY);  // into the second part's keys: its whole press
    Lines second = PressOf(1, 32, 36);
    second[5] = "B1 40 7F";
    EXPECT_EQ(rig.Sent(), Join({{"80 26 40"}, second}));
    rig.notes.PointerMove(kEx, kY);  // back: the Track's part is pressed already
    EXPECT_EQ(rig.Sent(), (Lines{"81 24 40", "90 28 7F"}));
    rig.notes.PointerUp();
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 28 40", "B1 40 00"}));
    EXPECT_TRUE(rig.notes.Sounding().empty());
}

// Between a Note On and its Note Off, whatever changes: each Note Off goes to
// the channel its Note On went to.
TEST(NoteParts, EachNoteEndsOnTheChannelItWentDownOn) {
    struct Case {
        const char* what;
        SecondPart before;
        std::function<void(Rig&)> change;
        Lines offs;
    };
    const Case cases[] = {
        {"the split point moves over the key", Split(48), [](Rig& r) { r.notes.SetSecondPart(Split(40)); },
         {"81 2F 40"}},
        {"the second part's channel changes", Split(48), [](Rig& r) { r.notes.SetSecondPart(Split(48, 5)); },
         {"81 2F 40"}},
        {"the Track changes", Split(40), [](Rig& r) { r.source.values.trackIndex = 6; }, {"80 2F 40"}},
        {"layer turned off", Layer(2), [](Rig& r) { r.notes.SetSecondPart({}); }, {"80 2F 40", "82 2F 40"}},
        {"split turned into layer", Split(48, 3), [](Rig& r) { r.notes.SetSecondPart(Layer(4)); }, {"83 2F 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.notes.SetSecondPart(c.before);
        rig.notes.KeyDown(7, kB2);
        rig.Sent();
        c.change(rig);
        rig.notes.KeyUp(7);
        EXPECT_EQ(rig.Sent(), c.offs);
    }
    // And with Latch: the latched note ends where it went down, once Latch goes off.
    Rig rig;
    rig.notes.SetSecondPart(Split(48));
    rig.notes.SetLatch(true);
    rig.notes.KeyDown(7, kB2);
    rig.notes.KeyUp(7);
    rig.Sent();
    rig.notes.SetSecondPart(Split(40, 8));
    rig.source.values.trackIndex = 3;
    rig.notes.SetLatch(false);
    EXPECT_EQ(rig.Sent(), (Lines{"81 2F 40"}));
}

// Latch: a key let go keeps sounding and stays marked; pressed again, it
// ends, and only it; Latch off, or anything that ends every note, ends them.
TEST(NoteParts, Latch) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> play;
        Lines notes;  // Note Ons and Offs, and what ends everything
        size_t latchedAfter;
    };
    const Case cases[] = {
        {"a key let go keeps sounding",
         [](Rig& r) { r.notes.KeyDown(7, kC3), r.notes.KeyUp(7); }, {"90 30 7F"}, 1},
        {"pressed again it ends, and only it; the press plays nothing",
         [](Rig& r) {
             r.notes.KeyDown(7, kC3), r.notes.KeyUp(7), r.notes.KeyDown(8, kE3), r.notes.KeyUp(8);
             r.notes.KeyDown(7, kC3), r.notes.KeyUp(7);
         },
         {"90 30 7F", "90 34 7F", "80 30 40"}, 1},
        {"pressed again by the pointer on its key: its release sends nothing more",
         [](Rig& r) { r.notes.KeyDown(7, KeyHit{0, 0}), r.notes.KeyUp(7), r.notes.PointerDown(kCx, kY), r.notes.PointerUp(); },
         {"90 24 7F", "80 24 40"}, 0},
        {"Latch turned off ends every latched note",
         [](Rig& r) {
             r.notes.KeyDown(7, kC3), r.notes.KeyUp(7), r.notes.KeyDown(8, kE3), r.notes.KeyUp(8);
             r.notes.SetLatch(false);
         },
         {"90 30 7F", "90 34 7F", "80 30 40", "80 34 40"}, 0},
        {"everything ending (focus lost, a switch, Exit) ends the latched notes",
         [](Rig& r) { r.notes.KeyDown(7, kC3), r.notes.KeyUp(7), r.notes.EndAll(); }, {"90 30 7F", "80 30 40"}, 0},
        {"a glide ends the keys it passes and latches the one it ends on",
         [](Rig& r) {
             r.notes.PointerDown(kCx, kY), r.notes.PointerMove(kDx, kY), r.notes.PointerMove(kEx, kY);
             r.notes.PointerUp();
         },
         {"90 24 7F", "80 24 40", "90 26 7F", "80 26 40", "90 28 7F"}, 1},
        {"a held key is no latched key: pressing another key leaves it to its own release",
         [](Rig& r) { r.notes.KeyDown(7, kC3), r.notes.KeyDown(8, kE3), r.notes.KeyUp(8), r.notes.KeyUp(7); },
         {"90 30 7F", "90 34 7F"}, 2},
        {"both parts of a layered key latch, and end together",
         [](Rig& r) {
             r.notes.SetSecondPart(Layer());
             r.notes.KeyDown(7, kC3), r.notes.KeyUp(7), r.notes.KeyDown(7, kC3);
         },
         {"90 30 7F", "91 30 7F", "80 30 40", "81 30 40"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.notes.SetLatch(true);
        c.play(rig);
        EXPECT_EQ(NotesOf(rig.Sent()), c.notes);
        EXPECT_EQ(rig.Latched(), c.latchedAfter);
    }
    // The end of everything lifts the pedal and centres the bend after the
    // latched notes, as it does for held ones.
    Rig rig;
    rig.notes.SetLatch(true);
    rig.notes.KeyDown(7, kC3), rig.notes.KeyUp(7), rig.notes.PedalDown(kPedalButton), rig.notes.Bend(9000);
    rig.Sent();
    rig.notes.EndAll();
    EXPECT_EQ(rig.Sent(), (Lines{"80 30 40", "B0 40 00", "E0 00 40"}));
}

}  // namespace
