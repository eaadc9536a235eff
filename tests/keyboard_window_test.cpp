/*
 * Drives the keyboard window with synthetic mouse, key and focus events and compares the MIDI
 * messages that reach a recording port, written as hex strings. A Rig wires settings, output, host
 * window and keyboard together; tests act on it, then read the log. Reading empties the log, so an
 * expected list covers only what was sent since the previous read, and a bare read discards
 * messages a test does not care about. Tables of cases build a fresh Rig per case, so no held note
 * carries over. The picture tests compare a grab of the window with the images from KeysImage.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "HexMessages.h"
#include "MidiOutput.h"
#include "RecordingPort.h"
#include "FakeSettings.h"
#include "OutputSupport.h"

namespace {

// A keyboard window over a recording port, shown in a top-level host.
struct Rig {
    // Shared with the recording port made below, so it must be declared, and so initialised,
    // before output. Members are destroyed in reverse order: host, which owns keys as its child,
    // goes before the output and the settings that keys was built on.
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeSettings source;
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    CKeyWnd* keys = nullptr;

    explicit Rig(QSize size = {560, 70}) {
        keys = new CKeyWnd(source, output->Sender(), &host);
        // The hook runs while the port is still open, so the Note Offs can go out. The null check
        // serves the test that deletes the window before it stops the output.
        output->SetBeforePortClose([this] { if (keys) keys->EndAllNotes(); });
        output->StartOutput();
        // The 20 pixel margin on each side gives the pointer somewhere to be inside the host but
        // off the keyboard: for the default size the host is 600 by 110.
        keys->setGeometry(QRect(QPoint(20, 20), size));
        host.resize(size.width() + 40, size.height() + 40);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The pointer comes in from the host's margin, as a user's would.
        Move(-10, -10);
        Move(1, 1);
        // Whatever starting the output and moving the pointer in have logged is dropped, so the
        // tests see their own messages alone.
        log->Clear();
    }
    // The output stops while the window is still there, as the dialog does it.
    ~Rig() { output->StopOutput(); }
    std::vector<std::string> Sent() { return TakeHexMessages(*log); }
    // Pointer events through the window, as the platform delivers them, at
    // keyboard coordinates.
    QPoint At(int x, int y) const { return keys->mapTo(&host, QPoint(x, y)); }
    // Sent to the host's native window, not to the widget, so that Qt itself finds the target and
    // keeps the mouse grab during a drag.
    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(host.windowHandle(), b, {}, At(x, y)); }
    void Move(int x, int y) { QTest::mouseMove(host.windowHandle(), At(x, y)); }
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(host.windowHandle(), b, {}, At(x, y)); }
    // Only the last message of a press: its Note On.
    std::string PressNote() {
        auto s = Sent();
        // A full press is seven messages, the Note On last. Any other count returns a text that
        // matches no note, so the failed comparison shows how many came.
        return s.size() == 7 ? s.back() : "no press sequence (" + std::to_string(s.size()) + " messages)";
    }
};

using Lines = std::vector<std::string>;

// White keys are 20 pixels wide, so x of 5, 25 and 45 are notes 24, 26 and 28 in hex. During a
// drag the old key ends before the new one starts; the release sends pedal up ahead of its Note
// Off.
TEST(KeyboardWindow, PressDragAndRelease) {
    Rig rig;
    rig.Press(5, 50);
    EXPECT_EQ(rig.PressNote(), "90 24 7F");
    rig.Move(25, 50);
    rig.Move(45, 50);
    EXPECT_EQ(rig.Sent(), (Lines{"80 24 40", "90 26 7F", "80 26 40", "90 28 7F"}));
    rig.Release(45, 50);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 28 40"}));
}

// Leaving the keys ends the note at once. The release outside still sends the usual pair, so the
// same Note Off goes out a second time.
TEST(KeyboardWindow, DragOffTheWindowAndReleaseOutside) {
    Rig rig;
    rig.Press(5, 50);
    rig.Sent();
    // The grab keeps the moves coming while the pointer is far outside.
    rig.Move(5, 150);
    EXPECT_EQ(rig.Sent(), (Lines{"80 24 40"}));
    rig.Move(-15, 50);
    rig.Release(-15, 50);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 24 40"}));
}

// The picture covers 560 by 70 of this 600 by 100 window, so (580, 90) is on no key. A drag begun
// there stays silent even over the keys. Its release still sends pedal up and a Note Off, for note
// 0 as no key was played.
TEST(KeyboardWindow, PressOutsideThePictureInALargerWindowPlaysNothing) {
    Rig rig({600, 100});
    rig.Press(580, 90);
    EXPECT_TRUE(rig.Sent().empty());
    rig.Move(5, 50);  // back over the keys: still nothing
    EXPECT_TRUE(rig.Sent().empty());
    rig.Release(5, 50);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 00 40"}));
}

// A right or middle press must send nothing at all, not even the pedal message that a left release
// sends.
TEST(KeyboardWindow, OtherButtonsDoNothing) {
    Rig rig;
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        rig.Press(5, 50, button);
        rig.Move(25, 50);
        rig.Release(25, 50, button);
    }
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(KeyboardWindow, DoubleClickPlaysTwice) {
    Rig rig;
    // Through the window, as the platform delivers it: press, release, then
    // the second press as a double click, release.
    QTest::mouseDClick(rig.host.windowHandle(), Qt::LeftButton, {}, rig.At(5, 50));
    const Lines sent = rig.Sent();
    int noteOns = 0, noteOffs = 0;
    // Each comparison adds 0 or 1. Counting passes over the bank, program and control messages
    // that come with both presses.
    for (const auto& m : sent) noteOns += m == "90 24 7F", noteOffs += m == "80 24 40";
    EXPECT_EQ(noteOns, 2);
    EXPECT_EQ(noteOffs, 2);
    EXPECT_EQ(sent.back(), "80 24 40");
}

TEST(KeyboardWindow, LosingThePointerEndsTheNote) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> lose;
    };
    // Each way of losing the pointer must send the same pair as an ordinary release, pedal up and
    // then Note Off, and leave nothing pressed.
    const Case cases[] = {
        {"window deactivated",
         [](Rig& r) {
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(r.keys, &e);
         }},
        {"window hidden", [](Rig& r) { r.host.hide(); }},
        {"a popup opens",
         [](Rig& r) {
             QMenu menu(&r.host);
             menu.addAction("item");
             // exec blocks in an event loop of its own, so the timer has to be set first to close
             // the menu.
             QTimer::singleShot(50, &menu, &QMenu::close);
             menu.exec(r.host.mapToGlobal(QPoint(10, 10)));
         }},
        {"the release went to another window",
         [](Rig& r) {
             // A move that reports no button down tells the window that the release was missed. It
             // lies over the next key, note 26 in hex, which must not start.
             QMouseEvent move(QEvent::MouseMove, QPointF(25, 50), r.keys->mapToGlobal(QPointF(25, 50)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(r.keys, &move);
         }},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.source.values.hold = true;
        rig.Press(5, 50);
        rig.Sent();
        c.lose(rig);
        EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 24 40"})) << c.what;
        EXPECT_FALSE(rig.keys->Notes().Pressed()) << c.what;
    }
}

TEST(KeyboardWindow, OurOwnWindowGainingTheFocusKeepsTheNote) {
    // A click on an inactive window activates it after the press arrived.
    Rig rig;
    rig.Press(5, 50);
    rig.Sent();
    // The signal is emitted by hand with the host's own window. The same signal with a null window
    // ends the notes, as a case of HeldKeysEndWhenTheyLoseTheKeyboard checks.
    emit qGuiApp->focusWindowChanged(rig.host.windowHandle());
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_TRUE(rig.keys->Notes().Pressed());
    rig.Release(5, 50);
}

TEST(KeyboardWindow, DestroyingTheWindowEndsTheNoteBeforeTheOutputStops) {
    Rig rig;
    rig.Press(5, 50);
    rig.log->Clear();
    delete rig.keys;
    // Cleared so that the hook run by StopOutput does not call into the deleted window. The host
    // forgets a child that is deleted, so it will not delete it again.
    rig.keys = nullptr;
    rig.output->StopOutput();
    // The raw events are read here because they also hold the port's close marker, which shows
    // that both messages came before the closing.
    ASSERT_EQ(rig.log->events.size(), 3u);
    EXPECT_EQ(rig.log->events[0].bytes, (std::vector<uint8_t>{0xB0, 0x40, 0x00}));
    EXPECT_EQ(rig.log->events[1].bytes, (std::vector<uint8_t>{0x80, 0x24, 0x40}));
    EXPECT_EQ(rig.log->events[2].marker, "close");
}

TEST(KeyboardWindow, RenderingIsThePictureWhateverWasPlayed) {
    Rig rig;
    const QImage& picture = KeysImage::PictureImage();
    ASSERT_EQ(picture.size(), QSize(560, 70));
    auto rendered = [&] {
        // Image comparison needs equal formats and sizes, hence the conversion to RGB32 and the
        // crop to the picture's 560 by 70.
        return rig.keys->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 560, 70);
    };
    EXPECT_EQ(rendered(), picture);
    rig.Press(5, 50);
    rig.Move(300, 10);
    EXPECT_EQ(rendered(), picture) << "while a key is held";
    rig.Release(300, 10);
    EXPECT_EQ(rendered(), picture);
    EXPECT_EQ(rig.keys->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(rig.keys->testAttribute(Qt::WA_SetCursor));
}

// A key event as the platform delivers one: X keycode, modifiers, text.
bool Key(CKeyWnd* keys, QEvent::Type type, uint32_t scanCode, const QString& text,
         Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    // The text is upper-cased to get Qt's key, so "a" and "A" give the same key code and differ
    // only in text and modifiers. A key without text, such as Shift here, becomes Key_unknown.
    const int key = text.isEmpty() ? Qt::Key_unknown : QKeySequence(text.toUpper())[0].key();
    QKeyEvent e(type, key, mods, scanCode, 0, 0, text, repeat);
    QApplication::sendEvent(keys, &e);
    // An event the window does not accept goes on to its parent, a plain QWidget that ignores it
    // too, so false means that nobody took the key.
    return e.isAccepted();
}
bool Down(CKeyWnd* k, uint32_t code, const QString& text, Qt::KeyboardModifiers m = Qt::NoModifier, bool repeat = false) {
    return Key(k, QEvent::KeyPress, code, text, m, repeat);
}
bool Up(CKeyWnd* k, uint32_t code, const QString& text, Qt::KeyboardModifiers m = Qt::NoModifier, bool repeat = false) {
    return Key(k, QEvent::KeyRelease, code, text, m, repeat);
}

TEST(KeyboardWindow, WithTheOptionOffKeysPassToTheDialog) {
    Rig rig;
    EXPECT_FALSE(Down(rig.keys, 38, "a")) << "not taken: the dialog gets it";
    EXPECT_FALSE(Up(rig.keys, 38, "a"));
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.keys->focusPolicy(), Qt::NoFocus);
}

TEST(KeyboardWindow, TypedLettersPlayTheirKeys) {
    struct Case {
        const char* what;
        std::function<void(CKeyWnd*)> play;
        Lines notes;
    };
    // Case chooses the octave: "a" is note 30 in hex (48) and "A" is 3C (60), twelve keys higher.
    // The first case reaches both ends of the keyboard, 24 and 53 in hex.
    const Case cases[] = {
        {"a letter of each octave", [](CKeyWnd* k) { for (auto [code, t] : {std::pair{32u, "o"}, {46u, "l"}, {38u, "A"}, {53u, "X"}}) { Down(k, code, t); Up(k, code, t); } },
         {"90 24 7F", "80 24 40", "90 3B 7F", "80 3B 40", "90 3C 7F", "80 3C 40", "90 53 7F", "80 53 40"}},
        {"Shift pressed between press and release ends the note by its key",
         [](CKeyWnd* k) { Down(k, 38, "a"); Down(k, 50, "", Qt::ShiftModifier); Up(k, 38, "A", Qt::ShiftModifier); Up(k, 50, ""); },
         {"90 30 7F", "80 30 40"}},
        {"auto-repeat, flagged or not, plays once",
         [](CKeyWnd* k) {
             // A flagged release must not end the note, and neither the flagged nor the unflagged
             // second press may start it again; only the last release counts.
             Down(k, 38, "a");
             Up(k, 38, "a", Qt::NoModifier, true), Down(k, 38, "a", Qt::NoModifier, true);
             Down(k, 38, "a");
             Up(k, 38, "a");
         },
         {"90 30 7F", "80 30 40"}},
        {"a layout of another script plays the US layout's letter at that position",
         [](CKeyWnd* k) { Down(k, 38, "ф"); Up(k, 38, "ф"); Down(k, 38, "Ф", Qt::ShiftModifier); Up(k, 38, "Ф"); },
         {"90 30 7F", "80 30 40", "90 3C 7F", "80 3C 40"}},
        {"other keys play nothing",
         [](CKeyWnd* k) {
             // With the option on, keys that play no note are still accepted, so they do not fall
             // through to the dialog.
             for (auto [code, t] : {std::pair{58u, "m"}, {10u, "1"}, {47u, ";"}, {34u, "é"}}) { EXPECT_TRUE(Down(k, code, t)); Up(k, code, t); }
             Down(k, 38, "a", Qt::ControlModifier), Up(k, 38, "a");
         },
         {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.keys->SetComputerKeyboard(true);
        c.play(rig.keys);
        EXPECT_EQ(NotesOf(rig.Sent()), c.notes) << c.what;
        // Catches a note the window still counts as sounding, even when the messages sent look
        // right.
        EXPECT_TRUE(rig.keys->Notes().Sounding().empty()) << c.what;
    }
}

TEST(KeyboardWindow, DialogKeysKeepTheirMeaning) {
    Rig rig;
    rig.keys->SetComputerKeyboard(true);
    // Tab and Shift+Tab move the focus before keys reach the window.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        // No scan code is given, so these keys have to be recognised by Qt's key alone, and they
        // are refused although the option is on.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(rig.keys, &e);
        EXPECT_FALSE(e.isAccepted()) << key;
    }
}

TEST(KeyboardWindow, HeldKeysEndWhenTheyLoseTheKeyboard) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> lose;
        bool pointerToo;  // the mouse note ends as well
    };
    // Losing only the keyboard ends the typed notes and leaves the mouse note sounding; losing the
    // whole window or the port ends both kinds.
    const Case cases[] = {
        {"focus taken", [](Rig& r) { QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason); QApplication::sendEvent(r.keys, &out); }, false},
        {"option turned off", [](Rig& r) { r.keys->SetComputerKeyboard(false); }, false},
        {"window deactivated", [](Rig& r) { QEvent e(QEvent::WindowDeactivate); QApplication::sendEvent(r.keys, &e); }, true},
        {"another window focused", [](Rig&) { emit qGuiApp->focusWindowChanged(nullptr); }, true},
        {"window hidden", [](Rig& r) { r.host.hide(); }, true},
        {"port closing", [](Rig& r) { r.output->StopOutput(); }, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.source.values.hold = true;
        rig.keys->SetComputerKeyboard(true);
        Down(rig.keys, 38, "a"), Down(rig.keys, 39, "s");
        rig.Press(25, 50);  // D, note 38
        rig.Sent();
        c.lose(rig);
        // The mouse note ends first, then the typed ones in the order they were pressed: "a" is 30
        // and "s" is 28. Pedal messages are filtered out by NotesOf.
        const Lines keys{"80 30 40", "80 28 40"}, all{"80 26 40", "80 30 40", "80 28 40"};
        EXPECT_EQ(NotesOf(rig.Sent()), c.pointerToo ? all : keys) << c.what;
        EXPECT_EQ(rig.keys->Notes().Pressed(), !c.pointerToo) << c.what;
        Up(rig.keys, 38, "a");
        EXPECT_TRUE(NotesOf(rig.Sent()).empty()) << c.what << ": the late release ends nothing";
    }
}

TEST(KeyboardWindow, SoundingKeysAreMarkedOnlyWithTheOption) {
    Rig rig;
    auto rendered = [&] {
        return rig.keys->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 560, 70);
    };
    const QImage& picture = KeysImage::PictureImage();
    rig.Press(5, 50);
    EXPECT_EQ(rendered(), picture) << "the default mode marks nothing";
    rig.Release(5, 50);

    // Turning the option on also lets the window take the focus, which typed keys need, and puts
    // the typing hint into its accessible description.
    rig.keys->SetComputerKeyboard(true);
    EXPECT_EQ(rig.keys->focusPolicy(), Qt::StrongFocus);
    EXPECT_NE(rig.keys->accessibleDescription().indexOf("type the letter"), -1);
    Down(rig.keys, 38, "a");  // key 12, C of octave 1
    rig.Press(25, 10);        // C sharp of octave 0, key 1
    const QImage marked = rendered();
    EXPECT_EQ(marked, KeysImage::MarkedPicture({1, 12}).convertToFormat(QImage::Format_RGB32));
    // Each marked key changes colour but for its label; nothing else changes.
    int changed = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 560; ++x) {
            if (marked.pixel(x, y) == picture.pixel(x, y)) continue;
            ++changed;
            const auto hit = HitTest(x, y);
            // Key 12 is 19 pixels wide below its black neighbour but only 9 wide beside it, hence
            // two ranges; the third is the black key 1, down to y 34.
            const bool inKey = (x >= 141 && x <= 159 && y >= 36) || (x >= 141 && x <= 149) || (x >= 10 && x <= 29 && y <= 34);
            ASSERT_TRUE(inKey) << x << "," << y << (hit ? "" : " (off the keys)");
        }
    // At least 568 pixels must differ, since 19 * 33 - 60 is 567. Without this bound an unmarked
    // picture would pass the loop above.
    EXPECT_GT(changed, 19 * 33 - 60);
    int label = 0;
    for (int y = 51; y <= 66; ++y)
        for (int x = 141; x <= 159; ++x)
            if (picture.pixel(x, y) == qRgb(0, 0, 0)) {
                ++label;
                EXPECT_EQ(marked.pixel(x, y), qRgb(0, 0, 0)) << "the label a stays black at " << x << "," << y;
            }
    // Makes sure the loop really met black label pixels; with none found, its check would never
    // have run.
    EXPECT_GT(label, 10);
    rig.Release(25, 10);
    Up(rig.keys, 38, "a");
    EXPECT_EQ(rendered(), picture) << "the marks go with the notes";
}

}  // namespace

namespace {

// A key that types no character of its own, by X keycode and Qt's name for it.
bool NamedKeyEvent(CKeyWnd* keys, QEvent::Type type, uint32_t scanCode, Qt::Key key, bool repeat = false) {
    // Space does carry text, a blank, while the arrow and page keys carry none.
    QKeyEvent e(type, key, Qt::NoModifier, scanCode, 0, 0, key == Qt::Key_Space ? " " : "", repeat);
    QApplication::sendEvent(keys, &e);
    return e.isAccepted();
}
constexpr uint32_t kSpace = 65, kUp = 111, kDown = 116, kLeft = 113, kRight = 114, kPageUp = 112, kPageDown = 117;

TEST(KeyboardWindow, DigitsSpaceAndTheArrowsPlayWithExpression) {
    Rig rig;
    rig.keys->SetComputerKeyboard(true);
    QSignalSpy told(rig.keys, &CKeyWnd::expressionChanged);
    // A digit sets the velocity; the note already sounding keeps its own.
    Down(rig.keys, 39, "s");
    Down(rig.keys, 14, "5"), Up(rig.keys, 14, "5");
    Down(rig.keys, 38, "a");
    Up(rig.keys, 38, "a"), Up(rig.keys, 39, "s");
    // The "s" struck before the digit has velocity 7F and the "a" after it 47. The single
    // expressionChanged below comes from the digit's press, not from its release or the letters.
    EXPECT_EQ(NotesOf(rig.Sent()), (Lines{"90 28 7F", "90 30 47", "80 30 40", "80 28 40"}));
    EXPECT_EQ(told.count(), 1);

    // Space is the pedal, down while held; its repeats send nothing.
    EXPECT_TRUE(NamedKeyEvent(rig.keys, QEvent::KeyPress, kSpace, Qt::Key_Space));
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kSpace, Qt::Key_Space, true);
    // A second press without the repeat flag while Space is down must be ignored as well.
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kSpace, Qt::Key_Space);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 7F"}));
    NamedKeyEvent(rig.keys, QEvent::KeyRelease, kSpace, Qt::Key_Space);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00"}));

    // Up held glides to the top in about 0.2 s, rising all the way; its
    // release is the centre.
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kUp, Qt::Key_Up);
    // qWait runs the event loop, so the glide's timer can fire; the extra 100 ms allow for late
    // ticks.
    QTest::qWait(BendMotion::kGlideMs + 100);
    const auto up = rig.Sent();
    ASSERT_GE(up.size(), 5u) << "a glide, not a jump";
    EXPECT_EQ(up.back(), "E0 7F 7F");
    for (size_t i = 1; i < up.size(); ++i) {
        // A bend is 14 bits, low seven first: "E0 00 40" gives 0 | 64 << 7, which is 8192, the
        // centre, and "E0 7F 7F" gives 16383, the top.
        auto value = [](const std::string& m) { return std::stoi(m.substr(3, 2), nullptr, 16) | std::stoi(m.substr(6, 2), nullptr, 16) << 7; };
        // Strictly greater, so sending the same value twice fails too.
        EXPECT_GT(value(up[i]), value(up[i - 1])) << up[i];
    }
    NamedKeyEvent(rig.keys, QEvent::KeyRelease, kUp, Qt::Key_Up);
    EXPECT_EQ(rig.Sent(), (Lines{"E0 00 40"}));

    // Held when the focus goes: the pedal lifts, the bend comes back and
    // glides no more.
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kSpace, Qt::Key_Space);
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kDown, Qt::Key_Down);
    QTest::qWait(50);
    rig.Sent();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(rig.keys, &out);
    EXPECT_EQ(rig.Sent(), (Lines{"E0 00 40", "B0 40 00"}));
    // Waits a full glide time, so a timer left running after the focus loss would show up as
    // another bend message.
    QTest::qWait(BendMotion::kGlideMs);
    EXPECT_TRUE(rig.Sent().empty());
    NamedKeyEvent(rig.keys, QEvent::KeyRelease, kDown, Qt::Key_Down);
    NamedKeyEvent(rig.keys, QEvent::KeyRelease, kSpace, Qt::Key_Space);
    EXPECT_TRUE(rig.Sent().empty()) << "the late releases send nothing";

    // The octave and program keys step the lists (the dialog's); once per press.
    QSignalSpy octave(rig.keys, &CKeyWnd::octaveStep), program(rig.keys, &CKeyWnd::programStep);
    // Left and Page Up step by -1, Right and Page Down by +1. Five presses give three octave and
    // two program signals, though each also gets a flagged repeat.
    for (auto [code, key] : {std::pair{kLeft, Qt::Key_Left}, {kRight, Qt::Key_Right}, {kRight, Qt::Key_Right},
                             {kPageUp, Qt::Key_PageUp}, {kPageDown, Qt::Key_PageDown}}) {
        NamedKeyEvent(rig.keys, QEvent::KeyPress, code, key);
        NamedKeyEvent(rig.keys, QEvent::KeyPress, code, key, true);
        NamedKeyEvent(rig.keys, QEvent::KeyRelease, code, key);
    }
    ASSERT_EQ(octave.count(), 3);
    EXPECT_EQ(octave[0][0].toInt(), -1);
    EXPECT_EQ(octave[2][0].toInt(), 1);
    ASSERT_EQ(program.count(), 2);
    EXPECT_EQ(program[0][0].toInt(), -1);
    EXPECT_EQ(program[1][0].toInt(), 1);
    EXPECT_TRUE(rig.Sent().empty());
}

// The end of everything, whatever holds what: notes, pedal, bend.
TEST(KeyboardWindow, EndingEverythingLiftsThePedalAndCentresTheBend) {
    Rig rig;
    rig.keys->SetComputerKeyboard(true);
    NamedKeyEvent(rig.keys, QEvent::KeyPress, kSpace, Qt::Key_Space);
    // The pedal now has two holders, Space and the button. Ending everything must release both,
    // yet send pedal up only once.
    rig.keys->Notes().PedalDown(kPedalButton);
    // 0x3000 is 12288, above the centre of 8192, so there is a bend to bring back.
    rig.keys->BendFollow(0x3000);
    Down(rig.keys, 38, "a");
    rig.Sent();
    rig.output->StopOutput();  // the port closing: its hook ends everything first
    EXPECT_EQ(rig.Sent(), (Lines{"80 30 40", "B0 40 00", "E0 00 40"}));
    EXPECT_FALSE(rig.keys->Notes().PedalIsDown());
    // Bends are spaced by a minimum gap, so one held back could still go out later; two gaps are
    // long enough to see it.
    QTest::qWait(2 * BendMotion::kMinGapMs);
    EXPECT_TRUE(rig.Sent().empty()) << "no thinned bend left to go";
}

}  // namespace
