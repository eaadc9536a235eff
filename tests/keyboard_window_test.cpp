#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTimer>

#include "CKeyWnd.h"
#include "HexMessages.h"
#include "MidiOutput.h"
#include "RecordingPort.h"

namespace {

struct FakeSource : SettingsSource {
    DialogEntries values;
    DialogEntries ReadForPress() override { return values; }
};

// A keyboard window over a recording port, shown in a top-level host.
std::unique_ptr<MidiOutput> RecordingOutput(std::shared_ptr<RecordingLog> log) {
    std::vector<std::unique_ptr<PortBackend>> b;
    b.push_back(std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"rec"}, log));
    return std::make_unique<MidiOutput>(std::move(b), MidiOutput::NoPause(), [](const std::string&) {});
}

struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeSource source;
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    CKeyWnd* keys = nullptr;

    explicit Rig(QSize size = {560, 70}) {
        keys = new CKeyWnd(source, output->Sender(), &host);
        output->SetBeforePortClose([this] { if (keys) keys->EndAllNotes(); });
        output->StartOutput();
        keys->setGeometry(QRect(QPoint(20, 20), size));
        host.resize(size.width() + 40, size.height() + 40);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The pointer comes in from the host's margin, as a user's would.
        Move(-10, -10);
        Move(1, 1);
        log->Clear();
    }
    std::vector<std::string> Sent() { return TakeHexMessages(*log); }
    // Pointer events through the window, as the platform delivers them, at
    // keyboard coordinates.
    QPoint At(int x, int y) const { return keys->mapTo(&host, QPoint(x, y)); }
    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(host.windowHandle(), b, {}, At(x, y)); }
    void Move(int x, int y) { QTest::mouseMove(host.windowHandle(), At(x, y)); }
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(host.windowHandle(), b, {}, At(x, y)); }
    // Only the last message of a press: its Note On.
    std::string PressNote() {
        auto s = Sent();
        return s.size() == 7 ? s.back() : "no press sequence (" + std::to_string(s.size()) + " messages)";
    }
};

using Lines = std::vector<std::string>;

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

TEST(KeyboardWindow, PressOutsideThePictureInALargerWindowPlaysNothing) {
    Rig rig({600, 100});
    rig.Press(580, 90);
    EXPECT_TRUE(rig.Sent().empty());
    rig.Move(5, 50);  // back over the keys: still nothing
    EXPECT_TRUE(rig.Sent().empty());
    rig.Release(5, 50);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00", "80 00 40"}));
}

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
             QTimer::singleShot(50, &menu, &QMenu::close);
             menu.exec(r.host.mapToGlobal(QPoint(10, 10)));
         }},
        {"the release went to another window",
         [](Rig& r) {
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
    rig.keys = nullptr;
    rig.output->StopOutput();
    ASSERT_EQ(rig.log->events.size(), 3u);
    EXPECT_EQ(rig.log->events[0].bytes, (std::vector<uint8_t>{0xB0, 0x40, 0x00}));
    EXPECT_EQ(rig.log->events[1].bytes, (std::vector<uint8_t>{0x80, 0x24, 0x40}));
    EXPECT_EQ(rig.log->events[2].marker, "close");
}

TEST(KeyboardWindow, RenderingIsThePictureWhateverWasPlayed) {
    Rig rig;
    const QImage& picture = CKeyWnd::PictureImage();
    ASSERT_EQ(picture.size(), QSize(560, 70));
    auto rendered = [&] {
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

}  // namespace
