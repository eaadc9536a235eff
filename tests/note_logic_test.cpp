/*
 * Drives NoteLogic with pointer, key, pedal, bend and controller calls and compares the MIDI
 * messages that leave with exact expected lines. Apart from the port switch test, the tests use a
 * rig that joins it to fake dialog settings and a log. Sent hands over what has gathered since its
 * last call, so a bare call to it discards setup traffic. A press reads the settings, and the
 * glides and release that follow use the values read then. The port switch test builds an output
 * over recording ports instead, because there the order against the port's closing matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "MidiOutput.h"
#include "NoteLogic.h"
#include "HexMessages.h"
#include "MidiBytes.h"
#include "RecordingPort.h"
#include "FakeSettings.h"
#include "NoteRig.h"
#include "OutputSupport.h"

namespace {

using Rig = NoteRig;

using Lines = std::vector<std::string>;

// A press sends bank select high and low, program, modulation, pan and Hold before the Note On, so
// the channel is set up when the note starts. The note is 12 times the octave plus the key under
// the pointer: octave 3 and the first C give 36, 0x24, while octave 6 at the right end gives 72 +
// 47 = 119, 0x77.
TEST(NoteLogic, PressSequences) {
    struct Case {
        const char* what;
        // Filled in the order track, program, octave, bank high, bank low, pan, modulation, Hold.
        // In the second case pan 10 goes out as 0A and modulation 20 as 14. Entries left out keep
        // their defaults, which is why pan is 40 in the shorter cases.
        DialogEntries values;
        int32_t x, y;
        Lines expected;
    };
    // Program index 128 is the drum set and sends no program message. On channel 9 the bank
    // messages are left out too; on channel 2 they still go. An index of -1 leaves the value
    // already held, which on a new rig is channel 0, program 0 and octave 3.
    const Case cases[] = {
        {"initial settings, C of octave 3", {}, 5, 50,
         {"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 00", "90 24 7F"}},
        {"channel 3 with every setting", {3, 5, 3, 1, 2, 10, 20, true}, 5, 50,
         {"B3 00 01", "B3 20 02", "C3 05", "B3 01 14", "B3 0A 0A", "B3 40 7F", "93 24 7F"}},
        {"drum channel: no bank, no program", {9, 128, 3, 0, 0, 64, 0, false}, 5, 50,
         {"B9 01 00", "B9 0A 40", "B9 40 00", "99 24 7F"}},
        {"highest note", {0, 0, 6}, 559, 69,
         {"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 00", "90 77 7F"}},
        {"lowest note", {0, 0, 0}, 0, 0,
         {"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 00", "90 00 7F"}},
        {"drum set on another channel sends no program", {2, 128, 3}, 5, 50,
         {"B2 00 00", "B2 20 00", "B2 01 00", "B2 0A 40", "B2 40 00", "92 24 7F"}},
        {"lists without a selection keep the last values", {-1, -1, -1}, 5, 50,
         {"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 00", "90 24 7F"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.source.values = c.values;
        rig.notes.PointerDown(c.x, c.y);
        EXPECT_EQ(rig.Sent(), c.expected) << c.what;
        EXPECT_TRUE(rig.notes.Pressed()) << c.what;
    }
}

// Each step of a gesture with the bytes it must send and the state after it.
struct Step {
    enum Kind { Down, Move, Up } kind;
    int32_t x = 0, y = 0;
    Lines sent;
    // Tells whether the pointer has a note sounding, not whether its button is down: dragging off
    // the keys makes it false although the gesture lasts until the release.
    bool pressedAfter;
};

void Play(Rig& rig, const std::vector<Step>& steps, const char* what) {
    int i = 0;
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Down: rig.notes.PointerDown(s.x, s.y); break;
        case Step::Move: rig.notes.PointerMove(s.x, s.y); break;
        case Step::Up: rig.notes.PointerUp(); break;
        }
        auto sent = rig.Sent();
        // A press on a key from idle sends seven messages, so cutting six leaves the Note On. A
        // press that misses sends none, and the size check keeps erase from running past the end
        // of an empty list.
        if (s.kind == Step::Down && sent.size() == 7) sent.erase(sent.begin(), sent.begin() + 6);
        EXPECT_EQ(sent, s.sent) << what << ", step " << i;
        EXPECT_EQ(rig.notes.Pressed(), s.pressedAfter) << what << ", step " << i;
        ++i;
    }
}

// A glide ends the old note before it starts the new one, and a move within one key sends nothing.
// Once the pointer has left the keys, or the press missed them, coming back starts no note. A
// release sends Hold off and a Note Off for the last note even if that note has already ended;
// before any press that is note 0 on channel 0.
TEST(NoteLogic, Gestures) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A press shows only its Note On here; PressSequences checks the rest.
    const Case cases[] = {
        {"glide and same-note move",
         {{Step::Down, 5, 50, {"90 24 7F"}, true},
          {Step::Move, 15, 50, {}, true},
          {Step::Move, 25, 50, {"80 24 40", "90 26 7F"}, true},
          {Step::Up, 0, 0, {"B0 40 00", "80 26 40"}, false}}},
        {"move off and back",
         {{Step::Down, 5, 50, {"90 24 7F"}, true},
          {Step::Move, 5, 80, {"80 24 40"}, false},
          {Step::Move, 5, 50, {}, false},
          {Step::Up, 0, 0, {"B0 40 00", "80 24 40"}, false}}},
        {"release before any press", {{Step::Up, 0, 0, {"B0 40 00", "80 00 40"}, false}}},
        {"moves while idle", {{Step::Move, 5, 50, {}, false}, {Step::Move, -5, 500, {}, false}}},
        {"missed press",
         {{Step::Down, 5, 50, {"90 24 7F"}, true},
          {Step::Up, 0, 0, {"B0 40 00", "80 24 40"}, false},
          {Step::Down, 5, 90, {}, false},
          {Step::Move, 5, 50, {}, false},
          {Step::Up, 0, 0, {"B0 40 00", "80 24 40"}, false}}},
        {"glide across an octave border and off the right end",
         {{Step::Down, 135, 50, {"90 2F 7F"}, true},
          {Step::Move, 145, 50, {"80 2F 40", "90 30 7F"}, true},
          {Step::Move, 560, 50, {"80 30 40"}, false}}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, since the last note outlives its release and would turn up in
        // the next case's Note Off.
        Rig rig;
        Play(rig, c.steps, c.what);
    }
}

// Even a press that hits no key takes over the settings. The release then joins the new channel to
// the note of the earlier press: 38 sounded on channel 0, yet the last Note Off is 84 26 40, on
// channel 4.
TEST(NoteLogic, MissedPressReplacesTheSnapshot) {
    Rig rig;
    rig.notes.PointerDown(25, 50);  // D, note 38 on channel 0
    rig.notes.PointerUp();
    rig.Sent();
    rig.source.values = {4, 0, 5};
    rig.notes.PointerDown(-10, 10);  // miss: nothing sent, channel 4 taken
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.notes.Settings().channel, 4);
    EXPECT_EQ(rig.notes.Settings().octave, 5);
    rig.notes.PointerUp();
    EXPECT_EQ(rig.Sent(), (Lines{"B4 40 00", "84 26 40"}));
    // One save for each press, the missed one included; the releases add none.
    EXPECT_EQ(rig.source.saves, 2);
}

// Settings changed during a gesture wait for the next press. The glide to D still plays on channel
// 0 in octave 3, 36 + 2 = 38, and not on channel 5 in octave 0.
TEST(NoteLogic, MoveTakesNoSnapshot) {
    Rig rig;
    rig.notes.PointerDown(5, 50);
    rig.source.values = {5, 7, 0};
    rig.notes.PointerMove(25, 50);
    EXPECT_EQ(rig.source.saves, 1);
    auto sent = rig.Sent();
    EXPECT_EQ(Lines(sent.end() - 2, sent.end()), (Lines{"80 24 40", "90 26 7F"}));
}

TEST(NoteLogic, SecondPressWithoutReleaseEndsTheFirstGesture) {
    Rig rig;
    rig.source.values.hold = true;
    rig.notes.PointerDown(5, 50);
    rig.Sent();
    rig.source.values = {2, 0, 3};
    rig.notes.PointerDown(25, 50);
    auto sent = rig.Sent();
    // Two messages end the first gesture and seven make up the new press. Stopping here on another
    // count keeps the indexing below within the list.
    ASSERT_EQ(sent.size(), 9u);
    // The old gesture ends on its old channel, Hold lifted there too.
    EXPECT_EQ(sent[0], "B0 40 00");
    EXPECT_EQ(sent[1], "80 24 40");
    EXPECT_EQ(sent.back(), "92 26 7F");
}

// PointerUp sends its two messages even when idle, but EndSoundingNote must stay silent outside a
// gesture. That lets a port close call it at any time without stray messages.
TEST(NoteLogic, EndSoundingNoteActsOnlyDuringAGesture) {
    struct Case {
        const char* what;
        std::function<void(NoteLogic&)> before;
        Lines expected;
    };
    const Case cases[] = {
        {"idle", [](NoteLogic&) {}, {}},
        {"after a release", [](NoteLogic& n) { n.PointerDown(5, 50); n.PointerUp(); }, {}},
        {"note held", [](NoteLogic& n) { n.PointerDown(5, 50); }, {"B0 40 00", "80 24 40"}},
        // Hold may still sustain the note after the pointer left the keys.
        {"dragged off the keys",
         [](NoteLogic& n) { n.PointerDown(5, 50); n.PointerMove(5, -3); },
         {"B0 40 00", "80 24 40"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.source.values.hold = true;
        c.before(rig.notes);
        rig.Sent();
        rig.notes.EndSoundingNote();
        EXPECT_EQ(rig.Sent(), c.expected) << c.what;
        EXPECT_FALSE(rig.notes.Pressed()) << c.what;
        rig.notes.EndSoundingNote();
        EXPECT_TRUE(rig.Sent().empty()) << c.what << ": a second call sends nothing";
    }
}

// pressStillHeld is what the settings read reports about the button. When it is false no gesture
// may be left open, and the silent EndSoundingNote proves that: after a normal press it would send
// Hold off and a Note Off.
TEST(NoteLogic, PressWhoseButtonWasReleasedDuringTheSavePlaysNothing) {
    Rig rig;
    rig.source.values.pressStillHeld = false;
    rig.notes.PointerDown(5, 50);
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_FALSE(rig.notes.Pressed());
    rig.notes.EndSoundingNote();
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(NoteLogic, OutputSwitchEndsTheNoteOnTheOldPort) {
    auto log = std::make_shared<RecordingLog>();
    auto output = RecordingOutput(log, {"A", "B"});
    FakeSettings source;
    NoteLogic notes(output->Sender(), source);
    // The hook has to run while the old port is still open, so that Hold off and the Note Off
    // reach A ahead of its close. Run any later, they could no longer end the note where it
    // sounds.
    output->SetBeforePortClose([&] { notes.EndSoundingNote(); });
    output->StartOutput();
    notes.PointerDown(5, 50);
    // Drops the port's reset and the press, so that index 0 is the first message of the switch.
    log->Clear();
    output->OpenPort(1);
    ASSERT_GE(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].port, "A");
    EXPECT_EQ(log->events[0].bytes, (std::vector<uint8_t>{0xB0, 0x40, 0x00}));
    EXPECT_EQ(log->events[1].bytes, (std::vector<uint8_t>{0x80, 0x24, 0x40}));
    EXPECT_EQ(log->events[2].marker, "close");
    EXPECT_FALSE(notes.Pressed());
}

// The first number counts octaves above the octave setting and the second is the semitone, so kD
// is 36 + 12 + 3 = 51.
constexpr KeyHit kA{1, 0}, kS{0, 4}, kD{1, 3}, kO{0, 0};  // notes 48, 40, 51, 36 at octave 3

TEST(NoteLogic, AKeyPlaysAsAPressOnItsKeyWould) {
    Rig rig;
    rig.source.values = {3, 5, 3, 1, 2, 10, 20, true};
    // The first argument identifies the key that is held, and KeyUp gets nothing else, so channel
    // and note must be remembered from the press. A second KeyDown with the same number is taken
    // as a repeat: it sends nothing and reads no settings.
    rig.notes.KeyDown(38, kA);
    EXPECT_EQ(rig.Sent(), (Lines{"B3 00 01", "B3 20 02", "C3 05", "B3 01 14", "B3 0A 0A", "B3 40 7F", "93 30 7F"}));
    rig.notes.KeyDown(38, kA);  // a repeat
    EXPECT_TRUE(rig.Sent().empty());
    rig.notes.KeyUp(38);
    EXPECT_EQ(rig.Sent(), (Lines{"B3 40 00", "83 30 40"})) << "Hold lifts with the channel's last note";
    rig.notes.KeyUp(38);
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.source.saves, 1);
}

TEST(NoteLogic, KeysAndThePointerTogether) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> play;
        Lines notes;  // Note On and Off only
    };
    const Case cases[] = {
        {"a chord released in another order",
         [](Rig& r) {
             r.notes.KeyDown(38, kA), r.notes.KeyDown(39, kS), r.notes.KeyDown(40, kD);
             r.notes.KeyUp(39), r.notes.KeyUp(40), r.notes.KeyUp(38);
         },
         {"90 30 7F", "90 28 7F", "90 33 7F", "80 28 40", "80 33 40", "80 30 40"}},
        {"the octave and the track changed while a key is down: it ends where it began",
         [](Rig& r) {
             r.notes.KeyDown(38, kA);
             // Only the next key takes these values: 5 × 12 + 4 = 64, 0x40, on channel 4. Key 38
             // is released with the channel 0 and note 48 of its own press.
             r.source.values = {4, 0, 5};
             r.notes.KeyDown(39, kS);
             r.notes.KeyUp(38), r.notes.KeyUp(39);
         },
         {"90 30 7F", "94 40 7F", "80 30 40", "84 40 40"}},
        {"one pitch from the pointer and a key sounds until the last lets go",
         [](Rig& r) {
             r.notes.PointerDown(5, 50);  // C, note 36
             r.notes.KeyDown(32, kO);     // o: note 36 too
             // A second press of a sounding pitch still sends its Note On, but the release that
             // follows sends no Note Off while the other source holds that pitch. Sent there, it
             // would cut the key's note short.
             r.notes.PointerUp();
             r.notes.KeyUp(32);
         },
         {"90 24 7F", "90 24 7F", "80 24 40"}},
        {"a glide away from a pitch a key holds leaves it sounding",
         [](Rig& r) {
             r.notes.KeyDown(32, kO);
             r.notes.PointerDown(5, 50);
             // Starts D without ending C, because key 32 still holds note 36. The Note Off for C
             // comes only with that key's release.
             r.notes.PointerMove(25, 50);
             r.notes.PointerMove(5, 90);
             r.notes.PointerUp();
             r.notes.KeyUp(32);
         },
         // The release repeats the glide's Note Off, as it does after any drag off the keys.
         {"90 24 7F", "90 24 7F", "90 26 7F", "80 26 40", "80 26 40", "80 24 40"}},
        {"a key press leaves the pointer's gesture on its channel",
         [](Rig& r) {
             r.notes.PointerDown(5, 50);
             r.source.values = {2, 0, 3};
             r.notes.KeyDown(38, kA);
             // The pointer keeps the channel 0 it read at its own press, although the key press in
             // between read channel 2.
             r.notes.PointerMove(25, 50);
             r.notes.PointerUp();
             r.notes.KeyUp(38);
         },
         {"90 24 7F", "92 30 7F", "80 24 40", "90 26 7F", "80 26 40", "82 30 40"}},
        {"everything ends at once, the pointer first",
         [](Rig& r) {
             r.notes.KeyDown(38, kA), r.notes.PointerDown(25, 50), r.notes.KeyDown(39, kS);
             // Ends the pointer's note and then the keys' notes in the order they were pressed.
             // The second call and the KeyUp find nothing left to end, while the PointerUp still
             // repeats its Note Off, the last line expected.
             r.notes.EndAll();
             r.notes.EndAll();
             r.notes.KeyUp(38), r.notes.PointerUp();
         },
         {"90 30 7F", "90 26 7F", "90 28 7F", "80 26 40", "80 30 40", "80 28 40", "80 26 40"}},
        {"a message box during the key's read: the key plays nothing",
         [](Rig& r) {
             // With a box shown during the read, the press must not be recorded either, so the
             // later KeyUp has no note to end.
             r.source.values.boxShown = true;
             r.notes.KeyDown(38, kA);
             r.source.values.boxShown = false;
             r.notes.KeyUp(38);
         },
         {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.play(rig);
        EXPECT_EQ(NotesOf(rig.Sent()), c.notes) << c.what;
        // Each case lets go of all it pressed, so an entry left here would be a note that never
        // got its end.
        EXPECT_TRUE(rig.notes.Sounding().empty()) << c.what;
    }
}

// Hold is one controller for the whole channel, so lifting it early would also end what it
// sustains for other notes. It goes out only when neither a key's note nor the pointer's gesture
// remains on the channel.
TEST(NoteLogic, HoldLiftsWithTheChannelsLastNote) {
    Rig rig;
    rig.source.values.hold = true;
    rig.notes.KeyDown(38, kA);
    rig.notes.KeyDown(39, kS);
    rig.Sent();
    rig.notes.KeyUp(38);
    EXPECT_EQ(rig.Sent(), (Lines{"80 30 40"})) << "the other key still sounds";
    rig.notes.PointerDown(5, 50);
    rig.Sent();
    rig.notes.KeyUp(39);
    EXPECT_EQ(rig.Sent(), (Lines{"80 28 40"})) << "the pointer's gesture lifts it at its release";
    rig.notes.PointerUp();
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 24 40"}));
}

TEST(NoteLogic, TheRecordNamesEachSoundingNoteWithItsKey) {
    Rig rig;
    int changes = 0;
    rig.notes.SetOnChange([&] { ++changes; });
    rig.notes.KeyDown(38, kA);
    rig.notes.PointerDown(25, 50);
    rig.notes.PointerMove(45, 50);
    // The glide replaces the pointer's entry instead of adding a third. key counts from the left
    // end of the keyboard and note adds the octave: key 12 in octave 3 is 36 + 12 = 48.
    ASSERT_EQ(rig.notes.Sounding().size(), 2u);
    EXPECT_EQ(rig.notes.Sounding()[0].key, 12);
    EXPECT_EQ(rig.notes.Sounding()[0].note, 48);
    EXPECT_EQ(rig.notes.Sounding()[1].key, 4);
    EXPECT_EQ(rig.notes.Sounding()[1].source, kPointerSource);
    rig.notes.EndAll();
    EXPECT_TRUE(rig.notes.Sounding().empty());
    EXPECT_EQ(changes, 6);  // 2 starts, a glide's end and start, 2 ends
}

}  // namespace

namespace {

// Velocity by click height: the rows of a white and a black key, the
// glide's new key at the row it enters, and velocities other than 127.
TEST(NoteLogic, VelocityByClickHeight) {
    // Stops the test if the black key is no longer at this spot, since the cases at x 15 would
    // then measure some other key.
    ASSERT_EQ(HitTest(15, 10), (KeyHit{0, 1})) << "the fixture's black key";
    struct Case {
        const char* what;
        int32_t velocity;
        bool byHeight;
        int32_t x, y;
        const char* noteOn;
    };
    // The expected values fit a rounded straight line from an eighth of the velocity in a key's
    // top row to all of it in the bottom row, with 1 as the floor. A spans rows 36 to 69 here, so
    // row 52 gives 16 + 111 × 16 / 33 = 69.8, thus 70 or 0x46. Velocity 80 starts from 10, 0x0A.
    const Case cases[] = {
        {"off: any row plays the velocity", 80, false, 5, 0, "90 24 50"},
        {"white key, bottom row", 127, true, 5, 69, "90 24 7F"},
        {"white key, middle row", 127, true, 5, 35, "90 24 48"},
        {"white key, top of its narrow strip", 127, true, 5, 0, "90 24 10"},
        {"D, G and A: the top of their own area, under the black keys", 127, true, 25, 36, "90 26 10"},
        {"G's top", 127, true, 85, 36, "90 2B 10"},
        {"A's middle row", 127, true, 105, 52, "90 2D 46"},
        {"D's bottom row", 127, true, 25, 69, "90 26 7F"},
        {"black key, bottom row", 127, true, 15, 35, "90 25 7F"},
        {"black key, top row", 127, true, 15, 0, "90 25 10"},
        {"velocity 80: bottom 80, top 10", 80, true, 5, 69, "90 24 50"},
        {"velocity 80, top row", 80, true, 5, 0, "90 24 0A"},
        {"velocity 1 never plays 0", 1, true, 5, 0, "90 24 01"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.notes.SetVelocity(c.velocity);
        rig.notes.SetVelocityByHeight(c.byHeight);
        rig.notes.PointerDown(c.x, c.y);
        EXPECT_EQ(rig.Sent().back(), c.noteOn) << c.what;
    }
    // Rows fall steadily from each key's bottom to its own top.
    for (auto [first, last] : {std::pair{0, kKeyboardHeight - 1}, std::pair{0, kLastUpperRow},
                               std::pair{kLastUpperRow + 1, kKeyboardHeight - 1}})
        for (int32_t row = first + 1; row <= last; ++row)
            EXPECT_GE(VelocityAtRow(127, row, first, last), VelocityAtRow(127, row - 1, first, last)) << row;

    Rig rig;
    rig.notes.SetVelocityByHeight(true);
    rig.notes.PointerDown(5, 69);
    rig.Sent();
    rig.notes.PointerMove(15, 10);  // onto C sharp near its top
    // C sharp spans rows 0 to 35, so row 10 gives 16 + 111 × 10 / 35 = 47.7, rounded to 48, 0x30.
    EXPECT_EQ(rig.Sent(), (Lines{"80 24 40", "90 25 30"}));
    // Keys play the set velocity, at any height setting; a change of it
    // leaves sounding notes alone.
    rig.notes.SetVelocity(71);
    rig.notes.KeyDown(38, kA);
    EXPECT_EQ(rig.Sent().back(), "90 30 47");
    EXPECT_EQ(rig.notes.Velocity(), 71);
    // In MIDI a Note On with velocity 0 counts as a Note Off, so 1 is the lowest value that still
    // starts a note.
    rig.notes.SetVelocity(0);
    EXPECT_EQ(rig.notes.Velocity(), 1) << "kept in 1..127";
}

// The sustain pedal's rules: what each step sends.
TEST(NoteLogic, ThePedalHoldsUntilItsLastHolderLetsGo) {
    struct PedalStep {
        std::function<void(Rig&)> act;
        // Everything the step may send, in order; an empty list demands silence.
        Lines sent;
    };
    struct Case {
        const char* what;
        bool holdChecked;
        std::vector<PedalStep> steps;
    };
    // The inner function captures the holder by value because it runs long after the call that
    // made it has returned.
    auto pedalDown = [](PedalHolder who) { return [who](Rig& r) { r.notes.PedalDown(who); }; };
    auto pedalUp = [](PedalHolder who) { return [who](Rig& r) { r.notes.PedalUp(who); }; };
    auto keyDown = [](Rig& r) { r.notes.KeyDown(38, kA); };
    auto keyUp = [](Rig& r) { r.notes.KeyUp(38); };
    auto press = [](Rig& r) { r.notes.PointerDown(5, 50); };
    auto release = [](Rig& r) { r.notes.PointerUp(); };
    // A press sends the channel's settings again, Hold among them. With Hold unchecked that row
    // would carry 00 and lift a pedal already down on the channel, so it carries 7F for as long as
    // the pedal is held.
    const Lines keyPressWithPedal{"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 7F", "90 30 7F"};
    const Lines pointerPressWithHold{"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 7F", "90 24 7F"};
    // The pedal keeps track of who holds it: the first holder sends 7F, the last to let go sends
    // 00, and a holder pressing twice counts once. It stays on the channel where it went down, so
    // a key played on channel 3 sends its own Hold value, 00. A gesture with Hold checked also
    // keeps it down, and then the pointer's release sends the lift. EndKeyNotes drops only the
    // key's hold on the pedal, while EndAll drops both.
    const Case cases[] = {
        {"a chord under the pedal: no lift until it goes up",
         false,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {keyDown, keyPressWithPedal},
          {[](Rig& r) { r.notes.KeyDown(39, kS); }, {"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 7F", "90 28 7F"}},
          {keyUp, {"80 30 40"}},
          {[](Rig& r) { r.notes.KeyUp(39); }, {"80 28 40"}},
          {pedalUp(kPedalKey), {"B0 40 00"}}}},
        {"with Hold checked too, a key's release does not lift it",
         true,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {keyDown, keyPressWithPedal},
          {keyUp, {"80 30 40"}},
          {pedalUp(kPedalKey), {"B0 40 00"}}}},
        {"the pointer: its Hold row carries 127, its release sends no lift",
         false,
         {{pedalDown(kPedalButton), {"B0 40 7F"}},
          {press, pointerPressWithHold},
          {release, {"80 24 40"}},
          {pedalUp(kPedalButton), {"B0 40 00"}}}},
        {"up during a gesture whose Hold is checked: the release lifts it",
         true,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {press, pointerPressWithHold},
          {pedalUp(kPedalKey), {}},
          {release, {"B0 40 00", "80 24 40"}}}},
        {"two holders: down with the first, up with the last",
         false,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {pedalDown(kPedalButton), {}},
          {pedalDown(kPedalKey), {}},
          {pedalUp(kPedalKey), {}},
          {pedalUp(kPedalKey), {}},
          {pedalUp(kPedalButton), {"B0 40 00"}},
          {pedalUp(kPedalButton), {}}}},
        {"the Track changed under the pedal: other channels are free, the lift goes where it went down",
         false,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {[](Rig& r) { r.source.values.trackIndex = 3; }, {}},
          {keyDown, {"B3 00 00", "B3 20 00", "C3 00", "B3 01 00", "B3 0A 40", "B3 40 00", "93 30 7F"}},
          {keyUp, {"83 30 40"}},
          {pedalUp(kPedalKey), {"B0 40 00"}}}},
        {"the keys' end lifts the key's pedal, not the button's",
         false,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {keyDown, keyPressWithPedal},
          {[](Rig& r) { r.notes.EndKeyNotes(); }, {"80 30 40", "B0 40 00"}},
          {pedalDown(kPedalButton), {"B0 40 7F"}},
          {[](Rig& r) { r.notes.EndKeyNotes(); }, {}},
          {pedalUp(kPedalButton), {"B0 40 00"}}}},
        {"the end of everything: notes, then the pedal, then the bend",
         false,
         {{pedalDown(kPedalKey), {"B0 40 7F"}},
          {pedalDown(kPedalButton), {}},
          {[](Rig& r) { r.notes.Bend(kBendMax); }, {"E0 7F 7F"}},
          {keyDown, keyPressWithPedal},
          {press, pointerPressWithHold},
          {[](Rig& r) { r.notes.EndAll(); }, {"80 24 40", "80 30 40", "B0 40 00", "E0 00 40"}},
          {[](Rig& r) { r.notes.EndAll(); }, {}}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.source.values.hold = c.holdChecked;
        int told = 0;
        rig.notes.SetOnExpression([&] { ++told; });
        int i = 0;
        for (const PedalStep& s : c.steps) {
            s.act(rig);
            // Taking the log after each step ties a message to the step that sent it, so a lift
            // that comes too early fails even if the whole sequence would look right.
            EXPECT_EQ(rig.Sent(), s.sent) << c.what << ", step " << i++;
        }
        EXPECT_FALSE(rig.notes.PedalIsDown()) << c.what;
        EXPECT_GT(told, 0) << c.what << ": the controls hear of the pedal";
    }
}

// A bend takes the Track's channel when it leaves the centre and keeps it until it is back there.
// If it followed the Track at once, channel 2 would stay out of tune after the change to channel
// 5.
TEST(NoteLogic, TheBendStaysOnItsChannelUntilItIsBack) {
    Rig rig;
    rig.source.values.trackIndex = 2;
    rig.notes.Bend(kBendMax);
    rig.source.values.trackIndex = 5;
    // The 14-bit value goes out as two 7-bit halves, the low one first: 0x2100 is 66 × 128 + 0,
    // which gives 00 42.
    rig.notes.Bend(0x2100);
    rig.notes.Bend(0x2100);  // no change, nothing sent
    rig.notes.Bend(kBendCentre);
    rig.notes.Bend(kBendCentre);
    rig.notes.Bend(100);
    // A value below the range is taken as 0, so this sends E5 00 00.
    rig.notes.Bend(-5);
    EXPECT_EQ(rig.Sent(), (Lines{"E2 7F 7F", "E2 00 42", "E2 00 40", "E5 64 00", "E5 00 00"}));
    rig.notes.Controller(midi::kModulation, 99);
    EXPECT_EQ(rig.Sent(), (Lines{"B5 01 63"})) << "a live controller goes on the Track's channel";
}

}  // namespace
