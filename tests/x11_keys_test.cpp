// The keyboard window on a real X server (Xvfb), played with real X key
// events (XTEST): what X itself does to held keys, auto-repeat and grabs;
// and the player's hand, seen through real pointer and key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "CKeyWnd.h"
#include "DesktopFixture.h"
#include "FakeSettings.h"
#include "HexMessages.h"
#include "OutputSupport.h"
#include "PlayerPresence.h"
#include "Process.h"
#include "X11Keys.h"

// After Qt's headers: Xlib defines names such as Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyPress  // Qt's event type, not X's

namespace {

constexpr unsigned kKeyA = 38;  // the X keycode of a on a PC keyboard

// Another X client: a program of its own, with its own connection.
class OtherClient {
public:
    OtherClient() : x_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (x_) XCloseDisplay(x_);
    }
    bool Ok() const { return x_ != nullptr; }
    void Key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(x_, keycode, down, 0);
        XSync(x_, False);
    }
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(x_, -1, x, y, 0);
        XSync(x_, False);
    }
    void Click() {
        XTestFakeButtonEvent(x_, 1, True, 0);
        XTestFakeButtonEvent(x_, 1, False, 0);
        XSync(x_, False);
    }
    // As a media-key or hotkey daemon does for a moment.
    bool GrabKeyboard() {
        const int r = XGrabKeyboard(x_, DefaultRootWindow(x_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(x_, False);
        return r == GrabSuccess;
    }
    void UngrabKeyboard() {
        XUngrabKeyboard(x_, CurrentTime);
        XSync(x_, False);
    }

private:
    Display* x_;
};

// A keyboard window playing from the computer keyboard, focused, over a
// recording port; counts the key presses that reach it.
struct KeysRig : QObject {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeSettings source;
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    CKeyWnd* keys = nullptr;
    int presses = 0;

    KeysRig() {
        keys = new CKeyWnd(source, output->Sender(), &host);
        output->SetBeforePortClose([this] { keys->EndAllNotes(); });
        output->StartOutput();
        keys->setGeometry(20, 20, 560, 70);
        host.resize(600, 110);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        keys->SetComputerKeyboard(true);
        host.activateWindow();
        keys->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        keys->installEventFilter(this);
        log->Clear();
    }
    ~KeysRig() override {
        keys->removeEventFilter(this);
        output->StopOutput();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        presses += e->type() == QEvent::KeyPress;
        return false;
    }
    std::vector<std::string> Notes() { return NotesOf(TakeHexMessages(*log)); }
};

TEST(X11Keys, AHeldKeyRepeatsWithoutAReleaseAndNoRoundTrip) {
    ASSERT_EQ(RunCommand({"xset", "r", "on"}), 0);
    KeysRig rig;
    OtherClient x;
    ASSERT_TRUE(x.Ok());
    const uint64_t queries = X11KeymapQueries();
    x.Key(kKeyA, true);
    QTest::qWait(1000);
    x.Key(kKeyA, false);
    QTest::qWait(200);
    EXPECT_GE(rig.presses, 3) << "X did not repeat the held key";
    EXPECT_EQ(rig.Notes(), (std::vector<std::string>{"90 30 7F", "80 30 40"}));
    EXPECT_EQ(X11KeymapQueries(), queries) << "a release asked the server for its keymap";
}

// A key released while another program holds the keyboard for a moment:
// the release goes to that program, so the note ends when the grab begins,
// and the next press of the key plays again.
TEST(X11Keys, AnotherProgramsBriefGrabEndsTheHeldNote) {
    ASSERT_EQ(RunCommand({"xset", "r", "off"}), 0);
    KeysRig rig;
    OtherClient daemon;
    ASSERT_TRUE(daemon.Ok());
    daemon.Key(kKeyA, true);
    QTest::qWait(100);
    ASSERT_TRUE(daemon.GrabKeyboard());
    QTest::qWait(20);
    daemon.Key(kKeyA, false);
    QTest::qWait(30);
    daemon.UngrabKeyboard();
    QTest::qWait(200);
    EXPECT_EQ(rig.Notes(), (std::vector<std::string>{"90 30 7F", "80 30 40"}));
    daemon.Key(kKeyA, true);
    daemon.Key(kKeyA, false);
    QTest::qWait(200);
    EXPECT_EQ(rig.Notes(), (std::vector<std::string>{"90 30 7F", "80 30 40"})) << "the next press counted as a repeat";
    RunCommand({"xset", "r", "on"});
}

// At a focused window, real X events bring a resting player back: a pointer
// move over a widget that does not track the mouse, a click, a key; still
// for the rest, the player rests.
TEST(X11Pointer, AStillPlayerRestsAndARealMoveClickOrKeyBringsThemBack) {
    QWidget host;
    host.resize(300, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_FALSE(host.hasMouseTracking());
    PlayerPresence presence(&host, [&] { return host.isActiveWindow(); }, [](bool) {}, 300);
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    presence.Update();
    ASSERT_TRUE(presence.Near());
    OtherClient x;
    ASSERT_TRUE(x.Ok());
    const QPoint at = host.mapToGlobal(QPoint(150, 60));
    int step = 0;
    const struct {
        const char* what;
        std::function<void()> bring;
    } backs[] = {
        {"a move", [&] { ++step, x.MoveTo(at.x() + step, at.y()); }},
        {"a click", [&] { x.Click(); }},
        {"a key", [&] { x.Key(kKeyA, true), x.Key(kKeyA, false); }},
    };
    for (const auto& b : backs) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.Near(); }, 2000)) << "still, before " << b.what;
        b.bring();
        EXPECT_TRUE(QTest::qWaitFor([&] { return presence.Near(); }, 1000)) << b.what;
    }
}

}  // namespace

int main(int argc, char** argv) {
    XvfbDisplay xvfb;
    if (!xvfb.Start()) {
        std::fprintf(stderr, "Xvfb did not come up\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
