// Fingers on the keys, as Qt delivers a touch screen's points: each finger
// its own note, gliding as the pointer does; a key held by several holders
// (fingers, the mouse) ends with the last; a cancelled touch ends them all.
#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include "CKeyWnd.h"
#include "FakeSettings.h"
#include "HexMessages.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

using Lines = std::vector<std::string>;

struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeSettings source;
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    CKeyWnd* keys = nullptr;
    // One touch screen for the whole run: Qt keeps a device once registered.
    QPointingDevice* screen = Screen();
    static QPointingDevice* Screen() {
        static QPointingDevice* device = QTest::createTouchDevice();
        return device;
    }

    Rig() {
        keys = new CKeyWnd(source, output->Sender(), &host);
        output->SetBeforePortClose([this] { keys->EndAllNotes(); });
        output->StartOutput();
        keys->setGeometry(0, 0, 560, 70);
        host.resize(560, 70);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        log->Clear();
    }
    ~Rig() { output->StopOutput(); }
    // Notes only: each press also sends its bank, program and controls.
    Lines Notes() { return NotesOf(TakeHexMessages(*log)); }
};

// Picture points: C, E and F of the first octave, low on the keys.
const QPoint kC{5, 50}, kE{45, 50}, kF{65, 50};

TEST(Touch, EachFingerItsOwnNoteWhateverTheOthersDo) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> play;
        Lines notes;
    };
    const Case cases[] = {
        {"two fingers down at once, lifted one by one",
         [](Rig& r) {
             QTest::touchEvent(r.keys, r.screen).press(0, kC).press(1, kE);
             QTest::touchEvent(r.keys, r.screen).release(0, kC).stationary(1);
             QTest::touchEvent(r.keys, r.screen).release(1, kE);
         },
         {"90 24 7F", "90 28 7F", "80 24 40", "80 28 40"}},
        {"a slide while another finger holds",
         [](Rig& r) {
             QTest::touchEvent(r.keys, r.screen).press(0, kC);
             QTest::touchEvent(r.keys, r.screen).stationary(0).press(1, kE);
             QTest::touchEvent(r.keys, r.screen).stationary(0).move(1, kF);
             QTest::touchEvent(r.keys, r.screen).stationary(0).release(1, kF);
             QTest::touchEvent(r.keys, r.screen).release(0, kC);
         },
         {"90 24 7F", "90 28 7F", "80 28 40", "90 29 7F", "80 29 40", "80 24 40"}},
        {"two fingers on one key: it sounds until both are up",
         [](Rig& r) {
             QTest::touchEvent(r.keys, r.screen).press(0, kC);
             QTest::touchEvent(r.keys, r.screen).stationary(0).press(1, kC + QPoint(3, 0));
             QTest::touchEvent(r.keys, r.screen).release(0, kC).stationary(1);
             QTest::touchEvent(r.keys, r.screen).release(1, kC + QPoint(3, 0));
         },
         {"90 24 7F", "90 24 7F", "80 24 40"}},
        {"a finger and the mouse on one key",
         [](Rig& r) {
             QTest::mousePress(r.host.windowHandle(), Qt::LeftButton, {}, kC);
             QTest::touchEvent(r.keys, r.screen).press(0, kC + QPoint(2, 0));
             QTest::mouseRelease(r.host.windowHandle(), Qt::LeftButton, {}, kC);
             QTest::touchEvent(r.keys, r.screen).release(0, kC + QPoint(2, 0));
         },
         {"90 24 7F", "90 24 7F", "80 24 40"}},
        {"a cancelled touch ends every finger",
         [](Rig& r) {
             QTest::touchEvent(r.keys, r.screen).press(0, kC).press(1, kE).press(2, kF);
             QTouchEvent cancel(QEvent::TouchCancel, r.screen);
             QApplication::sendEvent(r.keys, &cancel);
         },
         {"90 24 7F", "90 28 7F", "90 29 7F", "80 24 40", "80 28 40", "80 29 40"}},
        {"a finger slides off the keys and back",
         [](Rig& r) {
             QTest::touchEvent(r.keys, r.screen).press(0, kC);
             QTest::touchEvent(r.keys, r.screen).move(0, QPoint(5, 90));
             QTest::touchEvent(r.keys, r.screen).move(0, kE);
             QTest::touchEvent(r.keys, r.screen).release(0, kE);
         },
         {"90 24 7F", "80 24 40", "90 28 7F", "80 28 40"}},
        {"ten fingers",
         [](Rig& r) {
             auto down = QTest::touchEvent(r.keys, r.screen);
             for (int f = 0; f < 10; ++f) down.press(f, QPoint(5 + 20 * f, 50));
             down.commit();
             auto up = QTest::touchEvent(r.keys, r.screen);
             for (int f = 0; f < 10; ++f) up.release(f, QPoint(5 + 20 * f, 50));
         },
         {"90 24 7F", "90 26 7F", "90 28 7F", "90 29 7F", "90 2B 7F", "90 2D 7F", "90 2F 7F", "90 30 7F",
          "90 32 7F", "90 34 7F", "80 24 40", "80 26 40", "80 28 40", "80 29 40", "80 2B 40", "80 2D 40",
          "80 2F 40", "80 30 40", "80 32 40", "80 34 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.play(rig);
        EXPECT_EQ(rig.Notes(), c.notes);
        EXPECT_TRUE(rig.keys->Notes().Sounding().empty()) << "left sounding";
    }
}

// Velocity by height for each finger where it lands and as it enters a key;
// the window losing the focus ends every finger.
TEST(Touch, VelocityByHeightForEachFingerAndAFocusLossEndsThem) {
    Rig rig;
    rig.keys->Notes().SetVelocityByHeight(true);
    QTest::touchEvent(rig.keys, rig.screen).press(0, QPoint(5, 69)).press(1, QPoint(45, 37));
    QTest::touchEvent(rig.keys, rig.screen).stationary(0).move(1, QPoint(65, 2));
    const Lines notes = rig.Notes();
    ASSERT_EQ(notes.size(), 4u) << ::testing::PrintToString(notes);
    EXPECT_EQ(notes[0], "90 24 7F");          // at the bottom: the velocity
    EXPECT_EQ(notes[1].substr(0, 6), "90 28 ");
    EXPECT_LT(std::stoi(notes[3].substr(6), nullptr, 16), std::stoi(notes[1].substr(6), nullptr, 16))
        << "entered higher up, softer";
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(rig.keys, &deactivate);
    EXPECT_EQ(rig.Notes(), (Lines{"80 24 40", "80 29 40"}));
    // The fingers still down play nothing more until they lift.
    QTest::touchEvent(rig.keys, rig.screen).move(0, kE).move(1, kC);
    QTest::touchEvent(rig.keys, rig.screen).release(0, kE).release(1, kC);
    EXPECT_TRUE(rig.Notes().empty());
}

}  // namespace
