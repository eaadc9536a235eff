// Touch on a real Wayland compositor: KWin's virtual backend, fingers from
// its fake input, the real binary on Qt's Wayland platform, and the notes
// read at a JACK peer. Every finger its own note, gliding as it moves; a
// cancelled touch ends them all.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>

#include <string>
#include <vector>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "KWinFixture.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "SwayFixture.h"
#include "TestSupport.h"

namespace {

// Where the keys sit in the window: the dialog's own layout, made here.
QPoint KeysOrigin() {
    auto log = std::make_shared<RecordingLog>();
    CQuinelDlg dlg(OutputOver(Backends(std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"A"}, log)),
                              NoReport()));
    return dlg.Keyboard()->mapTo(&dlg, QPoint(0, 0));
}

// The notes at the peer from the first one on: "90 24" for a Note On of 36.
std::vector<std::string> Notes(const std::vector<std::string>& messages) {
    std::vector<std::string> notes;
    for (const std::string& m : messages)
        if (m.rfind("90 ", 0) == 0 || m.rfind("80 ", 0) == 0) notes.push_back(m.substr(0, 5));
    return notes;
}

struct Rig {
    KWinDesktop desktop;
    JackPeer jack{TempPath("kwin-dump")};
    Child quinel;
    PipedChild fingers;
    std::string log = TempPath("kwin-quinel");
    QPoint keys = KeysOrigin();
    size_t before = 0;  // notes of the touches that found the window up

    bool Start(std::string& why) {
        if (!desktop.Start()) return why = desktop.Failure(), false;
        if (!jack.Start()) return why = "no JACK server", false;
        std::vector<std::string> argv = desktop.Env();
        for (const std::string& v : {"XDG_CONFIG_HOME=" + TempPath("kwin-config"), "XDG_STATE_HOME=" + TempPath("kwin-state"),
                                     std::string(QUINEL_BINARY), std::string("--device"), std::string("midi-monitor")})
            argv.push_back(v);
        if (!quinel.Start(argv, log)) return why = "QUINEL did not start", false;
        if (jack.dump.WaitFor(19).size() != 19) return why = "no reset at the peer: " + Slurp(log), false;
        std::vector<std::string> client = desktop.Env();
        client.push_back(KWIN_TOUCH_BINARY);
        if (!fingers.Start(client) || fingers.ReadLine() != "ready") return why = "no fake input", false;
        // The reset leaves before KWin shows the window: it is up once a
        // touch on its last key plays.
        const bool up = PollUntil(10, [&] {
            Finger("down", 9, 555);
            Finger("up", 9);
            return PollUntil(0.3, [&] { return Notes(jack.dump.Messages()).size() >= 2; });
        });
        if (!up) return why = "no touch reaches the window: " + Slurp(log), false;
        before = Notes(jack.dump.Messages()).size();
        return true;
    }
    // The notes since the window was up.
    std::vector<std::string> Played() const {
        const std::vector<std::string> all = Notes(jack.dump.Messages());
        return std::vector<std::string>(all.begin() + long(std::min(before, all.size())), all.end());
    }
    // A finger's command at x, y of the keys (their own pixels).
    bool Finger(const std::string& what, int id, int x = 0, int y = 50) {
        std::string line = what + " " + std::to_string(id);
        if (what != "up") line += " " + std::to_string(keys.x() + x) + " " + std::to_string(keys.y() + y);
        return fingers.WriteLine(line) && fingers.ReadLine() == "ok";
    }
    ~Rig() {
        fingers.WriteLine("quit");
        fingers.Stop();
        quinel.Stop();
    }
};

TEST(KWin, EveryFingerPlaysItsOwnNoteAndGlides) {
    Rig rig;
    std::string why;
    ASSERT_TRUE(rig.Start(why)) << why;
    // C, E and G at once; the E slides to F; all lift.
    ASSERT_TRUE(rig.Finger("down", 1, 5) && rig.Finger("down", 2, 45) && rig.Finger("down", 3, 85));
    ASSERT_TRUE(rig.Finger("move", 2, 65));
    ASSERT_TRUE(rig.Finger("up", 1) && rig.Finger("up", 2) && rig.Finger("up", 3));
    const std::vector<std::string> expected = {"90 24", "90 28", "90 2B", "80 28", "90 29",
                                               "80 24", "80 29", "80 2B"};
    std::vector<std::string> got;
    PollUntil(5, [&] { return (got = rig.Played()).size() >= expected.size(); });
    EXPECT_EQ(got, expected) << Slurp(rig.log);
}

TEST(KWin, ACancelledTouchEndsEveryFingersNote) {
    Rig rig;
    std::string why;
    ASSERT_TRUE(rig.Start(why)) << why;
    ASSERT_TRUE(rig.Finger("down", 1, 5) && rig.Finger("down", 2, 45));
    ASSERT_TRUE(rig.fingers.WriteLine("cancel") && rig.fingers.ReadLine() == "ok");
    std::vector<std::string> got;
    PollUntil(5, [&] { return (got = rig.Played()).size() >= 4; });
    ASSERT_EQ(got.size(), 4u) << Slurp(rig.log);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), (std::vector<std::string>{"90 24", "90 28"}));
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), (std::vector<std::string>{"80 24", "80 28"}));
}

}  // namespace
