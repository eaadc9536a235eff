// Every way a gesture can end leaves nothing sounding: the JACK peer has a
// Note Off for every Note On (and Hold lifted), and the built-in synthesizer
// has no voice left a second later.
#include <gtest/gtest.h>

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "JackPort.h"
#include "MidiOutput.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "OutputSupport.h"
#include "TestSupport.h"

namespace {

// Plays mouse, key, menu and closing gestures into a real dialog and checks that each ends without
// a note, pedal or bend left behind. Open builds a dialog over both outputs and picks one; a
// gesture then drives it through the fixture's helpers. On JACK, what the peer printed since Open
// comes back through PeerGot, and Leftovers replays it to find what never ended. On the built-in
// synthesizer, a second of sound is rendered and the voices still active are counted. The server
// and the dump outlive the single test, so start_ marks where the present dialog's messages begin.
constexpr int kSynth = 0, kJack = 1;  // Device list items

// What is still sounding after a stream of messages: notes on without their
// off, channels whose Hold (or sustain pedal) is down, bends off the centre.
std::string Leftovers(const std::vector<std::string>& messages) {
    // A set, not a count: two Note Ons for one pitch on one channel make one entry, and a single
    // Note Off clears it.
    std::set<std::pair<int, int>> on;
    // The last value per channel wins. A channel that never sent a pedal or bend message has no
    // entry, and so counts as lifted and centred.
    std::map<int, int> hold, bend;
    for (const auto& m : messages) {
        std::istringstream in(m);
        unsigned status = 0, d1 = 0, d2 = 0;
        in >> std::hex >> status >> d1 >> d2;
        // A status byte holds the kind in its high half and the channel in its low half: 0x93 is a
        // Note On on channel 3, counted from 0.
        const int ch = int(status & 0x0F);
        switch (status & 0xF0) {
        case 0x90:
            // A Note On with velocity 0 is a Note Off in MIDI, so it falls through to the erase
            // below.
            if (d2 > 0) {
                on.insert({ch, int(d1)});
                break;
            }
            [[fallthrough]];
        case 0x80: on.erase({ch, int(d1)}); break;
        case 0xB0:
            // Only controller 64, the sustain pedal, is followed. An All Notes Off (controller
            // 123) would clear nothing here, so the peer has to get a real Note Off for every
            // note.
            if (d1 == 0x40) hold[ch] = int(d2);
            break;
        // The low seven bits come first: E0 00 40 gives 0 | 0x40 << 7 = 0x2000, the centre.
        case 0xE0: bend[ch] = int(d1 | d2 << 7); break;
        }
    }
    std::string left;
    for (auto [ch, note] : on) left += "note " + std::to_string(note) + " on channel " + std::to_string(ch) + "; ";
    // A pedal value from 64 up means down, so a last value of 63 passes and 64 is reported.
    for (auto [ch, value] : hold)
        if (value >= 64) left += "hold down on channel " + std::to_string(ch) + "; ";
    for (auto [ch, value] : bend)
        if (value != 0x2000) left += "bend " + std::to_string(value) + " on channel " + std::to_string(ch) + "; ";
    // Empty when everything has ended, which is what the tests compare with; otherwise the text
    // itself names the pitch and channel in the failure.
    return left;
}

// Holds the dialog under test and the helpers that act on it as a user would. Members are public
// because the gestures are plain lambdas that get the fixture by reference.
class StuckNotes : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // Started once for the whole suite, the server before its peer; the teardown stops them in
        // the opposite order.
        server_ = new JackServer;
        ASSERT_TRUE(server_->Start());
        dump_ = new MidiDump(TempPath("stuck"));
        ASSERT_TRUE(dump_->Start());
    }
    static void TearDownTestSuite() {
        dump_->Stop();
        server_->Stop();
        delete dump_;
        delete server_;
    }

    void Open(int device) {
        SynthOptions offline = OfflineOptions();
        // The order of the backends makes the Device list's order, which kSynth and kJack rely on:
        // synthesizer first, JACK second.
        dlg_ = std::make_unique<CQuinelDlg>(
            OutputOver(Backends(OfflineSynthBackend(offline, NoReport()), std::make_unique<JackBackend>())));
        dlg_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
        dlg_->findChild<QCheckBox*>("hold")->setChecked(true);  // the hardest case: Hold sustains
        // A flute sounds as long as it is held and stops soon after its
        // release, so a voice left a second later is a stuck note.
        auto* program = dlg_->findChild<QComboBox*>("program");
        program->setCurrentIndex(73);
        // setCurrentIndex alone does not emit activated, which Qt keeps for a user's choice, so
        // the helper emits it. The same pair recurs wherever a gesture picks from a list.
        emit program->activated(73);
        // The pointer comes onto the keys from the dialog, as a user's does.
        Move(-3, -3);
        Move(1, 1);
        Choose(device);
        // Taken last, so that messages of earlier dialogs, which the dump still holds, are not
        // counted against the coming gesture.
        start_ = dump_->WaitFor(0).size();
    }
    void Choose(int device) {
        auto* list = dlg_->findChild<QComboBox*>("device");
        list->setCurrentIndex(device);
        emit list->activated(device);
        if (device == kJack) dump_->WaitFor(start_ + 19);
    }
    QPoint At(int x, int y) const { return dlg_->Keyboard()->mapTo(dlg_.get(), QPoint(x, y)); }
    // Mouse events go to the top-level window in its own coordinates, not straight to the keyboard
    // widget. Qt then finds the receiver itself, so mouse grabs, popups and leaving the window
    // work as they do for a user.
    void Press(int x, int y) { QTest::mousePress(dlg_->windowHandle(), Qt::LeftButton, {}, At(x, y)); }
    void Move(int x, int y) { QTest::mouseMove(dlg_->windowHandle(), At(x, y)); }
    void Release(int x, int y) { QTest::mouseRelease(dlg_->windowHandle(), Qt::LeftButton, {}, At(x, y)); }
    // A computer key on the keyboard window, by X keycode, playing from the
    // computer keyboard turned on first.
    void Key(QEvent::Type type, uint32_t code, const char* text, Qt::KeyboardModifiers mods = {}) {
        if (!dlg_->Keyboard()->ComputerKeyboard()) dlg_->SetComputerKeyboard(true);
        // The Qt key comes from the upper-cased text, "a" giving Key_A, while the X keycode
        // travels as the native scan code. The two can thus differ between press and release, as
        // they do when Shift comes in between.
        QKeyEvent e(type, QKeySequence(QString(text).toUpper())[0].key(), mods, code, 0, 0, text);
        QApplication::sendEvent(dlg_->Keyboard(), &e);
    }
    void KeyDown(uint32_t code, const char* text, Qt::KeyboardModifiers mods = {}) { Key(QEvent::KeyPress, code, text, mods); }
    void KeyUp(uint32_t code, const char* text, Qt::KeyboardModifiers mods = {}) { Key(QEvent::KeyRelease, code, text, mods); }
    // Leaves all three keys down; how they end is up to the gesture.
    void Chord() { KeyDown(38, "a"), KeyDown(39, "s"), KeyDown(40, "d"); }
    // A popup menu of ours takes the pointer and the keys for 30 ms.
    void MenuOpensAndCloses() {
        QMenu menu(dlg_.get());
        menu.addAction("x");
        // The timer must be set before exec, which does not return until the menu closes; it fires
        // inside the menu's own event loop.
        QTimer::singleShot(30, &menu, &QMenu::close);
        menu.exec(dlg_->mapToGlobal(QPoint(5, 5)));
    }
    // A key that types nothing of its own, by X keycode and Qt's name.
    void Named(QEvent::Type type, uint32_t code, Qt::Key key) {
        if (!dlg_->Keyboard()->ComputerKeyboard()) dlg_->SetComputerKeyboard(true);
        QKeyEvent e(type, key, {}, code, 0, 0, key == Qt::Key_Space ? " " : "");
        QApplication::sendEvent(dlg_->Keyboard(), &e);
    }
    // The pedal held by Space, on a chord, with Up bending it on its way up.
    void PedalBendAndChord() {
        // Neither Space nor Up is released here, so pedal, bend and three notes are all pending
        // when the gesture goes on to its ending.
        Named(QEvent::KeyPress, 65, Qt::Key_Space);
        Chord();
        Named(QEvent::KeyPress, 111, Qt::Key_Up);
        QTest::qWait(60);
    }

    // Messages the peer got since Open, past the reset.
    // Once the peer has gone quiet: two JACK periods and the dump's own
    // print with nothing new, however busy the machine (a second at most).
    std::vector<std::string> PeerGot() {
        // Compares successive snapshots and stops when two are equal. With 40 messages at first,
        // 42 after 30 ms and 42 after 60 ms, it returns after the second wait. The test on i
        // forces at least one wait, since before starts out empty and would equal an empty dump.
        std::vector<std::string> all = dump_->Messages(), before;
        for (int i = 0; i < 30 && (i == 0 || all != before); ++i) {
            QTest::qWait(30);
            before = std::exchange(all, dump_->Messages());
        }
        // The min keeps the start within the list if the dump holds fewer messages than start_,
        // giving an empty result.
        return std::vector<std::string>(all.begin() + long(std::min(all.size(), start_)), all.end());
    }

    static JackServer* server_;
    static MidiDump* dump_;
    std::unique_ptr<CQuinelDlg> dlg_;
    size_t start_ = 0;
};

JackServer* StuckNotes::server_ = nullptr;
MidiDump* StuckNotes::dump_ = nullptr;

// One row of the table below: what to do, and what the checks may expect afterwards.
struct Gesture {
    const char* name;
    std::function<void(StuckNotes&)> play;
    // True when play has destroyed dlg_ itself. The synthesizer went with it, so only the JACK
    // peer can still tell what was left.
    bool closesDialog = false;
    bool plays = true;  // a Note On goes out at all
};

TEST_F(StuckNotes, NothingIsLeftSoundingHoweverAGestureEnds) {
    auto self = this;
    const Gesture gestures[] = {
        {"release on a key", [](StuckNotes& t) { t.Press(5, 50); t.Move(45, 50); t.Release(45, 50); }},
        {"release off the window", [](StuckNotes& t) { t.Press(5, 50); t.Move(-200, 400); t.Release(-200, 400); }},
        {"drag off the keys, then back, then release",
         [](StuckNotes& t) { t.Press(5, 50); t.Move(5, 90); t.Move(25, 50); t.Release(25, 50); }},
        {"pointer taken by a popup",
         [](StuckNotes& t) {
             // No release follows: the popup taking the pointer has to be enough to end the note.
             t.Press(5, 50);
             t.MenuOpensAndCloses();
         }},
        {"window deactivated",
         [](StuckNotes& t) {
             t.Press(5, 50);
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(t.dlg_->Keyboard(), &e);
         }},
        {"second click",
         [](StuckNotes& t) { QTest::mouseDClick(t.dlg_->windowHandle(), Qt::LeftButton, {}, t.At(5, 50)); }},
        {"message box during the press, button let go meanwhile",
         [](StuckNotes& t) {
             // Set before the press, because the box comes up while the press is being handled.
             // The button goes up while the box is open, so no note may start afterwards, hence
             // the false for plays.
             t.dlg_->Boxes().SetHook([&t](QDialog& d) {
                 QTest::mouseRelease(t.dlg_->windowHandle(), Qt::LeftButton, {}, t.At(5, 50));
                 d.accept();
             });
             // 300 does not fit a MIDI data byte, which ends at 127; this is what brings up the
             // message box.
             t.dlg_->findChild<QLineEdit*>("msb")->setText("300");
             t.Press(5, 50);
             t.dlg_->Boxes().SetHook(nullptr);
         },
         false, false},
        {"message box during the press, button still held, then released",
         [](StuckNotes& t) {
             // Here the box is only accepted. The button is still down afterwards, so a Note On is
             // expected and the later release must end it.
             t.dlg_->Boxes().SetHook([](QDialog& d) { d.accept(); });
             t.dlg_->findChild<QLineEdit*>("msb")->setText("300");
             t.Press(5, 50);
             t.dlg_->Boxes().SetHook(nullptr);
             t.Release(5, 50);
         }},
        {"Escape while the button is held", [](StuckNotes& t) { t.Press(5, 50); QTest::keyClick(t.dlg_.get(), Qt::Key_Escape); t.dlg_.reset(); }, true},
        {"Exit while the button is held", [](StuckNotes& t) { t.Press(5, 50); t.dlg_->accept(); t.dlg_.reset(); }, true},
        {"close box while the button is held", [](StuckNotes& t) { t.Press(5, 50); t.dlg_->close(); t.dlg_.reset(); }, true},
        {"keys: a chord released in another order",
         [](StuckNotes& t) { t.Chord(); t.KeyUp(39, "s"), t.KeyUp(40, "d"), t.KeyUp(38, "a"); }},
        {"keys: Shift between press and release",
         [](StuckNotes& t) { t.KeyDown(38, "a"); t.KeyDown(50, "", Qt::ShiftModifier); t.KeyUp(38, "A", Qt::ShiftModifier); t.KeyUp(50, ""); }},
        {"keys: a chord and the mouse on one of its pitches",
         [](StuckNotes& t) { t.Chord(); t.Press(5, 50); t.KeyDown(32, "o"); t.Release(5, 50); t.KeyUp(32, "o"); t.KeyUp(38, "a"), t.KeyUp(39, "s"), t.KeyUp(40, "d"); }},
        {"keys: Octave and Track changed while held",
         [](StuckNotes& t) {
             // These notes start under the old Octave and Track, "f" under the new ones. Each Note
             // Off must match the pitch and channel its note began with; one sent by the current
             // settings would leave the old note in Leftovers.
             t.Chord();
             auto* octave = t.dlg_->findChild<QComboBox*>("octave");
             octave->setCurrentIndex(5);
             emit octave->activated(5);
             auto* track = t.dlg_->findChild<QComboBox*>("track");
             track->setCurrentIndex(4);
             emit track->activated(4);
             auto* program = t.dlg_->findChild<QComboBox*>("program");
             program->setCurrentIndex(73);  // the flute again: the track's change chose the piano
             emit program->activated(73);
             t.KeyDown(41, "f");
             t.KeyUp(38, "a"), t.KeyUp(39, "s"), t.KeyUp(40, "d"), t.KeyUp(41, "f");
         }},
        {"keys: Tab while held",
         [](StuckNotes& t) { t.Chord(); t.dlg_->Keyboard()->setFocus(); QTest::keyClick(t.dlg_->Keyboard(), Qt::Key_Tab); t.KeyUp(38, "a"); }},
        {"keys: window deactivated while held",
         [](StuckNotes& t) { t.Chord(); QEvent e(QEvent::WindowDeactivate); QApplication::sendEvent(t.dlg_->Keyboard(), &e); }},
        {"keys: a menu opens while held",
         [](StuckNotes& t) {
             t.Chord();
             t.MenuOpensAndCloses();
         }},
        {"keys: message box during the press",
         [](StuckNotes& t) {
             // Unlike the mouse case with the button still held, a key whose press met a message
             // box is expected to play nothing, even though it is released only after the box.
             t.dlg_->Boxes().SetHook([](QDialog& d) { d.accept(); });
             t.dlg_->findChild<QLineEdit*>("msb")->setText("300");
             t.KeyDown(38, "a");
             t.dlg_->Boxes().SetHook(nullptr);
             t.KeyUp(38, "a");
         },
         false, false},
        {"keys: Escape while held", [](StuckNotes& t) { t.Chord(); QTest::keyClick(t.dlg_.get(), Qt::Key_Escape); t.dlg_.reset(); }, true},
        {"keys: Exit while held", [](StuckNotes& t) { t.Chord(); t.dlg_->accept(); t.dlg_.reset(); }, true},
        {"keys: close box while held", [](StuckNotes& t) { t.Chord(); t.dlg_->close(); t.dlg_.reset(); }, true},
        {"pedal and bend: the keys up, the pedal still down, then Tab",
         [](StuckNotes& t) {
             t.PedalBendAndChord();
             // With the keys up, pedal and bend are still held, so it falls to the Tab to lift the
             // one and centre the other.
             t.KeyUp(38, "a"), t.KeyUp(39, "s"), t.KeyUp(40, "d");
             QTest::keyClick(t.dlg_->Keyboard(), Qt::Key_Tab);
         }},
        {"pedal and bend: window deactivated",
         [](StuckNotes& t) { t.PedalBendAndChord(); QEvent e(QEvent::WindowDeactivate); QApplication::sendEvent(t.dlg_->Keyboard(), &e); }},
        {"pedal and bend: a menu opens",
         [](StuckNotes& t) {
             t.PedalBendAndChord();
             t.MenuOpensAndCloses();
         }},
        {"pedal and bend: Escape", [](StuckNotes& t) { t.PedalBendAndChord(); QTest::keyClick(t.dlg_.get(), Qt::Key_Escape); t.dlg_.reset(); }, true},
        {"pedal and bend: Exit", [](StuckNotes& t) { t.PedalBendAndChord(); t.dlg_->accept(); t.dlg_.reset(); }, true},
        {"pedal and bend: close box", [](StuckNotes& t) { t.PedalBendAndChord(); t.dlg_->close(); t.dlg_.reset(); }, true},
        {"the Sustain button and the bend control held, a click, then the close box",
         [](StuckNotes& t) {
             t.dlg_->SetPerformanceControls(true);
             QTest::mouseClick(t.dlg_->findChild<QPushButton*>("sustain"), Qt::LeftButton);
             // 0x3000 is 12288, which is 4096 above the centre; the click does not bring it back,
             // so closing the dialog has to.
             t.dlg_->findChild<QSlider*>("pitchBend")->setValue(0x3000);
             t.Press(5, 50);
             t.Release(5, 50);
             t.dlg_->close();
             t.dlg_.reset();
         },
         true},
    };
    for (const Gesture& g : gestures) {
        for (int device : {kJack, kSynth}) {
            SCOPED_TRACE(std::string(g.name) + (device == kJack ? " (JACK)" : " (built-in synth)"));
            Open(device);
            // Fetched before the gesture runs, and used below only if the gesture leaves the
            // dialog alive.
            OfflineSynthPort* synth = device == kSynth ? dynamic_cast<OfflineSynthPort*>(dlg_->Output().OpenedPort()) : nullptr;
            g.play(*self);
            if (device == kJack) {
                const auto got = PeerGot();
                const bool played =
                    std::find_if(got.begin(), got.end(), [](const std::string& m) { return m[0] == '9'; }) != got.end();
                // Guards against an empty success: a gesture that sent no notes at all would also
                // leave nothing over.
                EXPECT_EQ(played, g.plays);
                EXPECT_EQ(Leftovers(got), "");
            } else if (!g.closesDialog) {
                std::vector<float> l(48000), r(48000);
                // Offline, the synthesizer's time moves only as it renders, so the release has to
                // be rendered before voices can be counted.
                synth->Render(l.data(), r.data(), 48000);  // a second later
                EXPECT_EQ(synth->Engine().ActiveVoices(), 0);
            }
            // Ends the old dialog before Open builds the next; assigning there would construct the
            // new one while the old still existed. Does nothing if the gesture already reset it.
            dlg_.reset();
        }
    }
}

// Changes the output under a held mouse note, a chord, the pedal and a bend. The peer is checked
// before anything is let go, so its Note Offs can only come from the switch itself.
TEST_F(StuckNotes, DeviceSwitchWhileANoteSounds) {
    Open(kJack);
    Press(5, 50);
    PedalBendAndChord();
    Choose(kSynth);  // the JACK port closes; its notes must end first
    EXPECT_EQ(Leftovers(PeerGot()), "");
    // These releases belong to notes begun on the other device. They arrive at the synthesizer's
    // side and must leave it silent too.
    Release(5, 50);
    KeyUp(38, "a"), KeyUp(39, "s"), KeyUp(40, "d");
    Named(QEvent::KeyRelease, 111, Qt::Key_Up);
    Named(QEvent::KeyRelease, 65, Qt::Key_Space);
    auto* synth = dynamic_cast<OfflineSynthPort*>(dlg_->Output().OpenedPort());
    ASSERT_NE(synth, nullptr);
    std::vector<float> l(48000), r(48000);
    synth->Render(l.data(), r.data(), 48000);
    EXPECT_EQ(synth->Engine().ActiveVoices(), 0);
    dlg_.reset();
}

}  // namespace
