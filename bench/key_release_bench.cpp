// Time the keyboard window takes over a computer key's release, from the
// release reaching it to its Note Off leaving: on an Xvfb of its own, keys
// pressed and released through XTEST, the computer-keyboard mode on.
// Chords of CHORD keys, released together, as a player lifts a hand.
//
//   key_release_bench [CHORDS] [CHORD]
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CKeyWnd.h"
#include "DesktopFixture.h"
#include "FakeSettings.h"
#include "OutputSupport.h"
#include "Process.h"
#include "TestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyRelease  // Qt's event type below, not X's

namespace {

// Stamps each key release as the window is handed it.
struct ReleaseStamps : QObject {
    int64_t last = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyRelease) last = MonotonicNs();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int chords = argc > 1 ? std::atoi(argv[1]) : 100, size = argc > 2 ? std::atoi(argv[2]) : 3;
    XvfbDisplay xvfb;
    if (!xvfb.Start()) return 1;
    RunCommand({"xset", "r", "on"});
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);

    FakeSettings source;
    std::vector<int64_t> took;  // per release, ns
    ReleaseStamps stamps;
    auto log = std::make_shared<RecordingLog>();
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    SendFn send = [&](uint32_t n, const uint8_t* b) {
        if (n == 3 && (b[0] & 0xF0) == 0x80) took.push_back(MonotonicNs() - stamps.last);
        return output->SendMidi(n, b);
    };
    auto* keys = new CKeyWnd(source, send, &host);
    output->StartOutput();
    keys->setGeometry(0, 0, 560, 70);
    host.resize(560, 70);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return 1;
    keys->SetComputerKeyboard(true);
    host.activateWindow();
    keys->setFocus();
    if (!QTest::qWaitForWindowActive(&host)) return 1;
    keys->installEventFilter(&stamps);

    Display* x = XOpenDisplay(nullptr);
    const unsigned codes[] = {38, 39, 40, 41, 42, 43};  // a s d f g h
    for (int c = 0; c < chords; ++c) {
        for (int k = 0; k < size; ++k) XTestFakeKeyEvent(x, codes[k], True, 0);
        XSync(x, False);
        QTest::qWait(30);
        for (int k = 0; k < size; ++k) XTestFakeKeyEvent(x, codes[k], False, 0);
        XSync(x, False);
        QTest::qWait(30);
    }
    XCloseDisplay(x);
    keys->removeEventFilter(&stamps);
    if (took.empty()) return 1;
    std::sort(took.begin(), took.end());
    auto us = [&](double q) { return double(took[size_t(q * double(took.size() - 1))]) / 1000.0; };
    std::printf("key release to Note Off: %zu releases, median %.1f us, p90 %.1f us, max %.1f us\n", took.size(),
                us(0.5), us(0.9), us(1.0));
    output->StopOutput();
    return 0;
}
