// The real quinel binary under Xvfb, played with xdotool, heard through JACK.
#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QGuiApplication>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "DesktopFixture.h"
#include "HexMessages.h"
#include "HitTest.h"
#include "KeyboardGeometry.h"
#include "JackFixture.h"
#include "PipeWireFixture.h"
#include "TestSoundfont.h"
#include "XdndSource.h"
#include "TestSupport.h"
#include "AudioAnalysis.h"

// After Qt's headers: Xlib defines names such as Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Lines = std::vector<std::string>;

// The child's wait status once it has exited (within five seconds), else -1
// and it is left for its destructor to stop.
int WaitExit(Child& child) {
    int status = -1;
    if (!PollUntil(5, [&] { return waitpid(child.Pid(), &status, WNOHANG) == child.Pid(); }, std::chrono::milliseconds(50)))
        return -1;
    child.Forget();
    return status;
}

// For a window that never came: whether the program is still running.
std::string StateOf(Child& child) {
    if (child.Pid() <= 0) return "quinel did not start";
    int status = 0;
    if (waitpid(child.Pid(), &status, WNOHANG) != child.Pid()) {
        // Where it stands, for a start that never showed its window: its
        // threads, and what the X server has of it.
        const std::string where = TempPath("e2e-where");
        RunCommand({"sh", "-c",
                    "xwininfo -root -tree | grep -i quinel; gdb -q -batch -p " + std::to_string(child.Pid()) +
                        " -ex 'thread apply all bt 12' 2>&1 | grep -E '^(Thread|#)'"},
                   where, 60);
        std::string said = Slurp(where);
        unlink(where.c_str());
        return "quinel is still running, with no window:\n" + said;
    }
    child.Forget();
    return "quinel ended, wait status " + std::to_string(status);
}

// Whether a window manager runs and frames what is mapped, within seconds:
// a window of the test's own, mapped, is reparented into its frame.
bool WindowManagerFrames(double seconds) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    const Window root = DefaultRootWindow(x);
    const Window probe = XCreateSimpleWindow(x, root, 0, 0, 40, 40, 0, 0, 0);
    XMapWindow(x, probe);
    XSync(x, False);
    const bool framed = PollUntil(seconds, [&] {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x, probe, &r, &parent, &children, &n)) return false;
        if (children) XFree(children);
        return parent != root;
    });
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return framed;
}

// A key of the X server's own keycode, pressed or released through XTEST, as
// the keyboard's hardware would: whatever the layout makes of it.
void XTestKey(unsigned keycode, bool down) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XTestFakeKeyEvent(x, keycode, down, 0);
    XSync(x, False);
    XCloseDisplay(x);
}

int Xdo(std::vector<std::string> args, const std::string& out = "/dev/null") {
    args.insert(args.begin(), "xdotool");
    return RunCommand(args, out);
}

// xdotool steps, each a command and its one argument: "keydown a".
void XdoSteps(std::vector<std::string> steps) {
    for (const auto& s : steps) {
        const auto space = s.find(' ');
        Xdo({s.substr(0, space), s.substr(space + 1)});
    }
}

// Starts the binary (the build's, or a copy of it) through the shell, with
// words before it (an env) and its arguments, its lines into log; then waits
// for its window, focused and painted. Empty when no window came.
std::string StartQuinel(Child& quinel, const std::string& log, const std::string& args = "",
                        std::string before = "", const std::string& binary = QUINEL_BINARY) {
    // Each start from nothing kept, unless the test keeps a setup of its own.
    static int starts = 0;
    if (before.find("XDG_CONFIG_HOME=") == std::string::npos)
        before = "env XDG_CONFIG_HOME=" + TempPath("e2e-config") + "-" + std::to_string(++starts) + " " + before;
    if (!quinel.Start({"sh", "-c", "exec " + before + binary + args + " 2>&1"}, log)) return "";
    // Given time: a window manager under a loaded machine has been seen to
    // map the window late.
    const std::string window = FindWindow("QUINEL ver1.0", 30);
    if (window.empty()) return "";
    Xdo({"windowfocus", "--sync", window});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // first paint
    return window;
}

TEST(EndToEnd, WithoutADisplayOneLineAndStatusOne) {
    const std::string err = TempPath("e2e-nodisplay");
    for (const char* display : {"", ":42"}) {
        const std::string cmd = std::string(display[0] ? "DISPLAY=" : "unset DISPLAY; ") + display +
                                (display[0] ? " " : "") + "QT_QPA_PLATFORM= " QUINEL_BINARY " 2>" + err;
        EXPECT_EQ(RunCommand({"sh", "-c", cmd}), 1) << cmd;
        const std::string said = Slurp(err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("cannot open"), std::string::npos) << said;
    }
    unlink(err.c_str());
}

TEST(EndToEnd, PlayTheRealBinaryThroughJack) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";

    JackPeer jack(TempPath("e2e-dump"));
    ASSERT_TRUE(jack.Start());

    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-log");
    const std::string window = StartQuinel(quinel, log);
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    // The synthesizer's library plays on QUINEL's one JACK client, after it
    // in each cycle: its MIDI port is fed by QUINEL's, and no second QUINEL
    // client came.
    const std::string graph = TempPath("e2e-graph");
    EXPECT_TRUE(PollUntil(5, [&] {
        RunCommand({"jack_lsp", "-c"}, graph);
        return Slurp(graph).find("QUINEL:to_synth\n   QUINEL-synth:midi_00") != std::string::npos;
    })) << Slurp(graph);
    EXPECT_EQ(Slurp(graph).find("QUINEL-0"), std::string::npos) << Slurp(graph);

    // The whole keyboard picture is on the screen, pixel for pixel.
    const std::string shot = TempPath("e2e-shot") + ".png";
    const auto origin = FindKeyboard(Screenshot(shot));
    ASSERT_TRUE(origin) << "keyboard picture not found on the screen (" << shot << ")";
    EXPECT_TRUE(jack.dump.Messages().empty()) << "nothing reaches JACK while the built-in synth is chosen";

    auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(origin->x() + x), std::to_string(origin->y() + y)}; };
    auto move = [&](int x, int y) {
        auto p = at(x, y);
        Xdo({"mousemove", "--sync", p[0], p[1]});
    };

    // Device list: Tab from Octave to Device, then the next item, the JACK
    // port; at once a click on F (note 41), while the reset's pauses run.
    for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});
    const auto f = at(65, 50);
    Xdo({"key", "--window", window, "Down", "mousemove", f[0], f[1], "click", "1"});
    const std::vector<std::string> click{"B0 00 00", "B0 20 00", "C0 00",    "B0 01 00",
                                         "B0 0A 40", "B0 40 00", "90 29 7F", "B0 40 00", "80 29 40"};
    std::vector<MidiDump::Timed> timed;
    PollUntil(5, [&] { return (timed = jack.dump.TimedMessages()).size() >= 19 + click.size(); }, std::chrono::milliseconds(50));
    auto listed = [&] {
        std::string all;
        for (const auto& t : timed) all += std::to_string(t.frame) + ": " + t.message + "\n";
        return all;
    };
    ASSERT_EQ(timed.size(), 19 + click.size()) << Slurp(log) << listed();
    EXPECT_EQ(timed[0].message, "F0 7E 7F 09 01 F7");
    EXPECT_EQ(timed[1].message, "F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(timed[2].message, "F0 43 10 4C 00 00 7E 00 F7");
    EXPECT_EQ(timed[18].message, "BF 07 7F");
    // Both pauses on the wire: 100 ms at 48 kHz, less the one period by
    // which the cycle a message leaves in can round it.
    for (int i : {0, 1}) EXPECT_GE(timed[i + 1].frame - timed[i].frame, 4800 - 256) << "pause " << i + 1;
    for (size_t i = 0; i < click.size(); ++i) EXPECT_EQ(timed[19 + i].message, click[i]) << "after the reset, in order";

    // Press C (note 36), glide to D, release.
    move(5, 50);
    Xdo({"mousedown", "1"});
    move(15, 50);
    move(25, 50);
    Xdo({"mouseup", "1"});
    const std::vector<std::string> expected{"B0 00 00", "B0 20 00", "C0 00",    "B0 01 00", "B0 0A 40",
                                            "B0 40 00", "90 24 7F", "80 24 40", "90 26 7F", "B0 40 00",
                                            "80 26 40"};
    const size_t before = timed.size();
    auto got = jack.dump.WaitFor(before + expected.size());
    ASSERT_GE(got.size(), before);
    EXPECT_EQ(std::vector<std::string>(got.begin() + long(before), got.end()), expected);

    // Enter on the focused About button opens the About box, not Exit.
    Xdo({"key", "--window", window, "Tab"});  // from Device to About
    Xdo({"key", "--window", window, "Return"});
    EXPECT_FALSE(FindWindow("バージョン情報", 5).empty()) << "no About box";
    Xdo({"key", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A key held when a terminal's Ctrl+C or a logout comes: the note ends
    // and the program exits normally.
    const size_t held = jack.dump.Messages().size();
    move(45, 50);  // E, note 40
    Xdo({"mousedown", "1"});
    ASSERT_GE(jack.dump.WaitFor(held + 7).size(), held + 7) << "the press did not arrive";
    quinel.Signal(SIGTERM);
    const int status = WaitExit(quinel);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    got = jack.dump.WaitFor(held + 9);
    ASSERT_EQ(got.size(), held + 9);
    EXPECT_EQ(got[held + 7], "B0 40 00");
    EXPECT_EQ(got[held + 8], "80 28 40");
    Xdo({"mouseup", "1"});

    quinel.Stop();
    jack.dump.Stop();
    jack.server.Stop();
    xvfb.Stop();
    unlink(shot.c_str());
}

// Played from the computer keyboard, with real X keys (XTEST) and X's own
// auto-repeat, heard through JACK: every note ends by the key that started
// it, at the pitch it started with, and every way of losing the keyboard
// ends what sounds.
TEST(EndToEnd, PlayFromTheComputerKeyboard) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    ASSERT_EQ(RunCommand({"xset", "r", "on"}), 0);
    JackPeer jack(TempPath("e2e-keysdump"));
    ASSERT_TRUE(jack.Start());

    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-keyslog");
    const std::string window = StartQuinel(quinel, log, " --computer-keyboard");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);

    // Every key through XTEST to the focused window. The keyboard has the
    // focus from the start; it is last in the Tab order, Device 11 Tabs on.
    auto keys = XdoSteps;
    auto toJack = [&] {
        for (int i = 0; i < 11; ++i) keys({"key Tab"});
        keys({"key Down"});
        for (int i = 0; i < 3; ++i) keys({"key Tab"});
    };
    toJack();
    ASSERT_EQ(jack.dump.WaitFor(19).size(), 19u) << Slurp(log);

    // What arrived since from, Note On and Off only; waits until count have
    // (long enough for a sanitized build beside other tests).
    auto notesSince = [&](size_t from, size_t count) {
        std::vector<std::string> notes;
        PollUntil(
            10,
            [&] {
                const auto all = jack.dump.Messages();
                notes = NotesOf({all.begin() + long(std::min(from, all.size())), all.end()});
                return notes.size() >= count;
            },
            std::chrono::milliseconds(50));
        return notes;
    };
    Child other;  // another program's window
    struct Case {
        const char* what;
        std::function<void()> play;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"each octave's first and last letter",
         [&] { for (const char* l : {"o", "z", "a", "l", "A", "L", "M", "X"}) keys({std::string("key ") + l}); },
         {"90 24 7F", "80 24 40", "90 2F 7F", "80 2F 40", "90 30 7F", "80 30 40", "90 3B 7F", "80 3B 40",
          "90 3C 7F", "80 3C 40", "90 47 7F", "80 47 40", "90 48 7F", "80 48 40", "90 53 7F", "80 53 40"}},
        {"a three-key chord released in another order",
         [&] { keys({"keydown a", "keydown s", "keydown d", "keyup s", "keyup d", "keyup a"}); },
         {"90 30 7F", "90 28 7F", "90 33 7F", "80 28 40", "80 33 40", "80 30 40"}},
        {"Shift pressed between the press and the release, and released before it",
         [&] {
             keys({"keydown a", "keydown shift", "keyup a", "keyup shift"});
             keys({"keydown a", "keydown shift", "keyup shift", "keyup a"});
         },
         {"90 30 7F", "80 30 40", "90 30 7F", "80 30 40"}},
        {"an AZERTY layout: the letters it types play, wherever they are",
         [&] {
             ASSERT_EQ(RunCommand({"setxkbmap", "fr"}), 0);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             keys({"key a", "key z"});  // the US q and w positions
             RunCommand({"setxkbmap", "us"});
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         },
         {"90 30 7F", "80 30 40", "90 2F 7F", "80 2F 40"}},
        {"a Russian layout: each key plays the US layout's letter at its position",
         [&] {
             ASSERT_EQ(RunCommand({"setxkbmap", "ru"}), 0);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             for (unsigned code : {38u, 52u}) {  // ф and я, where US has a and z
                 XTestKey(code, true);
                 XTestKey(code, false);
             }
             RunCommand({"setxkbmap", "us"});
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         },
         {"90 30 7F", "80 30 40", "90 2F 7F", "80 2F 40"}},
        {"a Thai layout, whose letters have no case: Shift still reaches the upper octaves",
         [&] {
             ASSERT_EQ(RunCommand({"setxkbmap", "th"}), 0);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             keys({"keydown shift"});
             XTestKey(38, true);  // ฤ with Shift, where US has A
             XTestKey(38, false);
             keys({"keyup shift"});
             XTestKey(38, true);  // ฟ, where US has a
             XTestKey(38, false);
             RunCommand({"setxkbmap", "us"});
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
         },
         {"90 3C 7F", "80 3C 40", "90 30 7F", "80 30 40"}},
        {"a key held for a second with auto-repeat on",
         [&] {
             keys({"keydown a"});
             std::this_thread::sleep_for(std::chrono::seconds(1));
             keys({"keyup a"});
         },
         {"90 30 7F", "80 30 40"}},
        {"Tab while holding",
         [&] { keys({"keydown a", "key Tab", "keyup a", "key shift+Tab"}); },
         {"90 30 7F", "80 30 40"}},
        {"another window focused while holding",
         [&] {
             keys({"keydown a"});
             ASSERT_TRUE(other.Start({"xmessage", "-name", "quinel-other", "another program"}));
             const std::string w = FindWindow("quinel-other");
             ASSERT_FALSE(w.empty());
             Xdo({"windowfocus", "--sync", w});
             keys({"keyup a"});
             other.Stop();
             Xdo({"windowfocus", "--sync", window});
         },
         {"90 30 7F", "80 30 40"}},
        {"the Octave changed while holding: the old pitch ends, the next press has the new",
         [&] { keys({"keydown a", "key Tab", "key Down", "key shift+Tab", "keyup a", "key a"}); },
         {"90 30 7F", "80 30 40", "90 3C 7F", "80 3C 40"}},
        {"a Device switch while holding a chord: its notes end on the port left",
         [&] {
             keys({"keydown a", "keydown s"});
             for (int i = 0; i < 11; ++i) keys({"key Tab"});
             keys({"key Up", "keyup a", "keyup s"});
         },
         {"90 3C 7F", "90 34 7F", "80 3C 40", "80 34 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = jack.dump.Messages().size();
        c.play();
        auto got = notesSince(from, c.notes.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // nothing more comes
        got = notesSince(from, c.notes.size());
        EXPECT_EQ(got, c.notes) << Slurp(log);
    }
    // Back to the JACK port (a reset), to the keyboard; Escape while holding.
    keys({"key Down"});
    for (int i = 0; i < 3; ++i) keys({"key Tab"});
    const size_t held = jack.dump.WaitFor(jack.dump.Messages().size() + 19).size();
    keys({"keydown a", "key Escape"});
    const int status = WaitExit(quinel);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(notesSince(held, 2), (std::vector<std::string>{"90 3C 7F", "80 3C 40"}));
    keys({"keyup a"});

    // With the option off, letters go to the dialog as before: type-ahead
    // in the Program list, and no note.
    Child plain;
    ASSERT_TRUE(plain.Start({"sh", "-c", "exec " QUINEL_BINARY " 2>&1"}, log));
    const std::string second = FindWindow("QUINEL ver1.0");
    ASSERT_FALSE(second.empty()) << StateOf(plain) << "; " << Slurp(log);
    Xdo({"windowfocus", "--sync", second});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 10; ++i) keys({"key Tab"});  // from Octave to Device
    keys({"key Down"});
    const size_t reset = jack.dump.WaitFor(jack.dump.Messages().size() + 19).size();
    for (int i = 0; i < 9; ++i) keys({"key shift+Tab"});  // back to Program
    Xdo({"type", "--delay", "60", "vio"});  // Violin, program 40
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-keysshot") + ".png"));
    ASSERT_TRUE(origin);
    Xdo({"mousemove", "--sync", std::to_string(origin->x() + 5), std::to_string(origin->y() + 50), "click", "1"});
    const auto got = jack.dump.WaitFor(reset + 9);
    ASSERT_EQ(got.size(), reset + 9) << Slurp(log);
    EXPECT_EQ(got[reset + 2], "C0 28") << "the letters chose Violin";
    EXPECT_EQ(got[reset + 6], "90 24 7F") << "and played no note";
    plain.Stop();
}

// Played with expression, with real X input (XTEST) and heard through
// JACK: each run of the binary with its options, then what is played in it
// and what must arrive.
TEST(EndToEnd, PlayWithExpression) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    ASSERT_EQ(RunCommand({"xset", "r", "on"}), 0);
    JackPeer jack(TempPath("e2e-exprdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string log = TempPath("e2e-exprlog");

    auto keys = XdoSteps;
    // Starts quinel with args and chooses the JACK port: tabs from the
    // control that has the focus at start to Device, then back to the
    // keyboard when it plays from the computer keyboard.
    struct Run {
        Child quinel;
        std::string window;
        std::optional<QPoint> origin;  // the keyboard picture's, on the screen
    };
    auto start = [&](Run& run, const std::string& args, int tabsToDevice, bool keysBack) {
        run.window = StartQuinel(run.quinel, log, args);
        ASSERT_FALSE(run.window.empty()) << StateOf(run.quinel) << "; " << Slurp(log);
        // Inside the focus frame the keyboard draws while it has the focus.
        const int frame = 2;
        const QImage inside = KeysImage::PictureImage().copy(frame, frame, kKeyboardWidth - 2 * frame, kKeyboardHeight - 2 * frame);
        run.origin = FindImage(Screenshot(TempPath("e2e-exprshot") + ".png"), inside);
        ASSERT_TRUE(run.origin) << "no keyboard picture on the screen";
        *run.origin -= QPoint(frame, frame);
        const size_t before = jack.dump.Messages().size();
        for (int i = 0; i < tabsToDevice; ++i) keys({"key Tab"});
        keys({"key Down"});
        ASSERT_EQ(jack.dump.WaitFor(before + 19).size(), before + 19) << Slurp(log);
        if (keysBack)
            for (int i = 0; i < 3; ++i) keys({"key Tab"});  // About, Exit, the keyboard
    };
    auto click = [&](const Run& run, int x, int y) {
        Xdo({"mousemove", "--sync", std::to_string(run.origin->x() + x), std::to_string(run.origin->y() + y), "click", "1"});
    };
    // What arrived since from, once nothing more comes for a moment (a
    // quarter of a second: a sanitized build beside other tests once took
    // more than a tenth between a key's press and its release).
    auto since = [&](size_t from) {
        std::vector<std::string> got;
        size_t last = ~size_t(0);
        for (int i = 0; i < 24 && got.size() != last; ++i) {
            last = got.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto all = jack.dump.Messages();
            got.assign(all.begin() + long(std::min(from, all.size())), all.end());
        }
        return got;
    };
    auto only = [](const Lines& all, std::function<bool(const std::string&)> keep) {
        Lines out;
        for (const auto& m : all)
            if (keep(m)) out.push_back(m);
        return out;
    };
    auto notesAndPedal = [&](const Lines& all) {
        return only(all, [](const std::string& m) { return m[0] == '8' || m[0] == '9' || m.rfind("B0 40", 0) == 0; });
    };
    auto bendValue = [](const std::string& m) {
        return std::stoi(m.substr(3, 2), nullptr, 16) | std::stoi(m.substr(6, 2), nullptr, 16) << 7;
    };
    struct Case {
        const char* what;
        std::function<void()> play;
        std::function<void(const Lines&)> check;  // what arrived
    };
    auto run = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const size_t from = jack.dump.Messages().size();
            c.play();
            c.check(since(from));
        }
    };

    Child other;  // another program's window
    {
        Run keysAt80;
        ASSERT_NO_FATAL_FAILURE(start(keysAt80, " --computer-keyboard --velocity 80", 11, true));
        run({
            {"--velocity 80: a click", [&] { click(keysAt80, 5, 50); },
             [](const Lines& got) {
                 EXPECT_EQ(got, (Lines{"B0 00 00", "B0 20 00", "C0 00", "B0 01 00", "B0 0A 40", "B0 40 00", "90 24 50",
                                       "B0 40 00", "80 24 40"}));
             }},
            {"--velocity 80: a key", [&] { keys({"key a"}); },
             [](const Lines& got) { EXPECT_EQ(NotesOf(got), (Lines{"90 30 50", "80 30 40"})); }},
            {"digit 5, then a: velocity 71", [&] { keys({"key 5", "key a"}); },
             [](const Lines& got) { EXPECT_EQ(NotesOf(got), (Lines{"90 30 47", "80 30 40"})); }},
            {"Space down, a chord, the keys up, then Space up",
             [&] {
                 keys({"keydown space", "keydown a", "keydown s", "keydown d", "keyup a", "keyup s", "keyup d"});
                 std::this_thread::sleep_for(std::chrono::seconds(1));  // past X's repeat delay: Space repeats meanwhile
                 keys({"keyup space"});
             },
             [&](const Lines& got) {
                 EXPECT_EQ(notesAndPedal(got), (Lines{"B0 40 7F", "B0 40 7F", "90 30 47", "B0 40 7F", "90 28 47", "B0 40 7F",
                                                      "90 33 47", "80 30 40", "80 28 40", "80 33 40", "B0 40 00"}));
             }},
            {"Space held while the focus moves to another window",
             [&] {
                 keys({"keydown space"});
                 ASSERT_TRUE(other.Start({"xmessage", "-name", "quinel-other", "another program"}));
                 const std::string w = FindWindow("quinel-other");
                 ASSERT_FALSE(w.empty());
                 Xdo({"windowfocus", "--sync", w});
                 EXPECT_EQ(notesAndPedal(since(jack.dump.Messages().size() - 2)).back(), "B0 40 00")
                     << "lifted at the move, Space still down";
                 keys({"keyup space"});
                 other.Stop();
                 Xdo({"windowfocus", "--sync", keysAt80.window});
             },
             [&](const Lines& got) { EXPECT_EQ(notesAndPedal(got), (Lines{"B0 40 7F", "B0 40 00"})); }},
            {"Up held for half a second",
             [&] {
                 keys({"keydown Up"});
                 std::this_thread::sleep_for(std::chrono::milliseconds(500));
                 keys({"keyup Up"});
             },
             [&](const Lines& got) {
                 ASSERT_GE(got.size(), 3u);
                 for (const auto& m : got) EXPECT_EQ(m[0], 'E') << m;
                 EXPECT_EQ(got.back(), "E0 00 40") << "the centre at the release";
                 EXPECT_EQ(got[got.size() - 2], "E0 7F 7F");
                 for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_GT(bendValue(got[i]), bendValue(got[i - 1])) << got[i];
             }},
            {"Right, then a: one octave up", [&] { keys({"key Right", "key a", "key Left"}); },
             [](const Lines& got) { EXPECT_EQ(NotesOf(got), (Lines{"90 3C 47", "80 3C 40"})); }},
            {"Left at octave 0 changes nothing",
             [&] { keys({"key Left", "key Left", "key Left", "key Left", "key a", "key Right", "key Right", "key Right"}); },
             [](const Lines& got) { EXPECT_EQ(NotesOf(got), (Lines{"90 0C 47", "80 0C 40"})); }},
            {"Page Down, then a: Program Change 1 in the press", [&] { keys({"key Next", "key a"}); },
             [](const Lines& got) {
                 ASSERT_GE(got.size(), 3u);
                 EXPECT_EQ(got[2], "C0 01");
                 EXPECT_EQ(NotesOf(got), (Lines{"90 30 47", "80 30 40"}));
             }},
        });
        keysAt80.quinel.Stop();
    }
    {
        Run byHeight;
        ASSERT_NO_FATAL_FAILURE(start(byHeight, " --velocity-by-height", 10, false));
        struct Point {
            int x, y;
            const char* noteOn;
        };
        const Point points[] = {{5, 69, "90 24 7F"}, {5, 35, "90 24 48"}, {5, 0, "90 24 10"}, {15, 35, "90 25 7F"}, {15, 0, "90 25 10"},
                                 {25, 36, "90 26 10"}, {25, 69, "90 26 7F"}};
        for (const Point& p : points) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            const size_t from = jack.dump.Messages().size();
            click(byHeight, p.x, p.y);
            const auto got = NotesOf(since(from));
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], p.noteOn);
        }
        byHeight.quinel.Stop();
    }
    {
        // The row is added under the keyboard: down to the keyboard's edge,
        // the dialog is the plain one, pixel for pixel.
        auto windowShot = [&](const std::string& args) {
            Child quinel;
            const std::string window = StartQuinel(quinel, log, args);
            EXPECT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
            const Geometry g = WindowGeometry(window);
            const QImage shot = Screenshot(TempPath("e2e-exprshot") + ".png").copy(g.x, g.y, g.width, g.height);
            quinel.Stop();
            return shot;
        };
        const QImage plain = windowShot(""), withRow = windowShot(" --performance");
        ASSERT_FALSE(plain.isNull());
        EXPECT_EQ(withRow.width(), plain.width());
        EXPECT_GT(withRow.height(), plain.height());
        // Down to the keyboard's lower edge, 188 of the plain dialog's 199 units.
        const int rows = plain.height() * 189 / 199;
        const QImage above = withRow.copy(0, 0, plain.width(), rows);
        EXPECT_TRUE(above == plain.copy(0, 0, plain.width(), rows)) << "differs from the plain dialog: see " << TempPath("e2e-plain") << ".png and "
                                    << TempPath("e2e-withrow") << ".png";
        if (above != plain.copy(0, 0, plain.width(), rows)) {
            plain.save(QString::fromStdString(TempPath("e2e-plain") + ".png"));
            withRow.save(QString::fromStdString(TempPath("e2e-withrow") + ".png"));
        }
    }
    {
        // Moduration dragged while a key is held: its values arrive while
        // the note sounds, and the note ends at its key's release.
        Run live;
        ASSERT_NO_FATAL_FAILURE(start(live, " --performance --computer-keyboard", 15, true));
        const Geometry g = WindowGeometry(live.window);
        const double sx = g.width / 338.0, sy = g.height / 215.0;  // dialog units
        const int y = g.y + int(50 * sy), left = g.x + int(240 * sx) + 4, right = g.x + int(324 * sx);
        const size_t from = jack.dump.Messages().size();
        keys({"keydown a"});
        Xdo({"mousemove", "--sync", std::to_string(left), std::to_string(y), "mousedown", "1"});
        for (int x = left; x <= right; x += 12) Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        Xdo({"mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        keys({"keyup a"});
        const auto got = only(since(from), [](const std::string& m) { return m[0] == '8' || m[0] == '9' || m.rfind("B0 01", 0) == 0; });
        ASSERT_GE(got.size(), 5u) << Slurp(log);
        EXPECT_EQ(got[0], "B0 01 00") << "the press's own Moduration row";
        EXPECT_EQ(got[1], "90 30 7F");
        EXPECT_EQ(got.back(), "80 30 40");
        for (size_t i = 2; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].substr(0, 5), "B0 01") << got[i];
        EXPECT_GE(got.size(), 5u) << "several values as it moves";
        EXPECT_EQ(got[got.size() - 2], "B0 01 7F");
        live.quinel.Stop();
    }
    jack.dump.Stop();
    jack.server.Stop();
    xvfb.Stop();
}

// pw-jack quinel, as on a desktop whose sound server is PipeWire: its JACK
// makes a link after jack_connect returns, which must not read as the peer
// gone, and the reset and a click reach the peer.
TEST(EndToEnd, PlayThroughPipeWiresJack) {
    PipeWireServer pw;
    ASSERT_TRUE(pw.Start());
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    unsetenv("JACK_DEFAULT_SERVER");  // a jackd test's; PipeWire's JACK would take it for a remote's name
    MidiDump dump(TempPath("e2e-pwdump"), {"pw-jack"});
    ASSERT_TRUE(dump.Start()) << "jack_midi_dump under pw-jack did not come up";

    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-pwlog");
    ASSERT_TRUE(quinel.Start({"sh", "-c", "exec pw-jack " QUINEL_BINARY " 2>" + log}));
    // Given time: a window manager under a loaded machine has been seen to
    // map the window late.
    const std::string window = FindWindow("QUINEL ver1.0", 30);
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    Xdo({"windowfocus", "--sync", window});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-pwshot") + ".png"));
    ASSERT_TRUE(origin);

    // Tab from Octave to Device, then the monitor's port by its name.
    for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});
    Xdo({"type", "--window", window, MidiDump::kPort});
    // A loaded machine can drop the list's search between two keys: once
    // more from the list's first item.
    if (dump.WaitFor(19, 10).size() < 19) {
        Xdo({"key", "--window", window, "Home"});
        Xdo({"type", "--window", window, MidiDump::kPort});
    }
    ASSERT_EQ(dump.WaitFor(19, 10).size(), 19u) << Slurp(log);
    // Each typed key chooses the item again; a key the list took after a
    // pause opens the port once more when its settle ends. The list rests
    // first, so the click is not followed by another reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string x = std::to_string(origin->x() + 65), y = std::to_string(origin->y() + 50);
    Xdo({"mousemove", "--sync", x, y, "click", "1"});
    // From the last reset on: the list's search may choose the same item
    // twice when the machine is slow between two keys, and each choice resets.
    std::vector<std::string> got;
    PollUntil(
        5,
        [&] {
            const auto all = dump.Messages();
            const auto last = std::find(all.rbegin(), all.rend(), "F0 7E 7F 09 01 F7");
            got.assign(last == all.rend() ? all.begin() : last.base() - 1, all.end());
            return got.size() >= 19 + 9;
        },
        std::chrono::milliseconds(50));
    auto listed = [&] {
        std::string all;
        for (const auto& m : dump.Messages()) all += m + "\n";
        return all;
    };
    ASSERT_EQ(got.size(), 19u + 9) << Slurp(log) << "all the peer got:\n" << listed();
    EXPECT_EQ(got[0], "F0 7E 7F 09 01 F7");
    EXPECT_EQ(got[25], "90 29 7F");
    EXPECT_EQ(got[27], "80 29 40");
    EXPECT_EQ(Slurp(log).find("went away"), std::string::npos) << Slurp(log);
    quinel.Stop();
    dump.Stop();
}

// The pitch of a held note in a recording at 48 kHz: 0.4 s around its
// loudest sample, wherever in the recording the note fell.
double HeldPitch(const std::vector<float>& heard) {
    size_t loudest = 0;
    for (size_t i = 0; i < heard.size(); ++i)
        if (std::fabs(heard[i]) > std::fabs(heard[loudest])) loudest = i;
    const size_t from = loudest > 9600 ? loudest - 9600 : 0;
    const std::vector<float> held(heard.begin() + long(from), heard.begin() + long(std::min(heard.size(), from + 19200)));
    return Fundamental(held, 48000);
}

// The user's own SoundFont through the real binary: named on the command
// line it plays its own sound at the sink, and the start-up line names it;
// the keyboard's menu opens the file dialog, and the file chosen there
// loads while the program runs; so does one dropped from another client.
TEST(EndToEnd, YourOwnSoundfont) {
    PipeWireServer pw;
    ASSERT_TRUE(pw.Start());
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    const std::string square = WriteTestSoundfont("e2e-square.sf2", {{0, 0, "Square Lead"}});
    const std::string other = WriteTestSoundfont("e2e-other.sf2", {{0, 0, "Other Square"}});
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-sflog");
    const std::string window = StartQuinel(quinel, log, " --soundfont " + square, "env QUINEL_AUDIO=pipewire ");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    EXPECT_TRUE(PollUntil(5, [&] { return Slurp(log).find(", the soundfont " + square) != std::string::npos; }))
        << Slurp(log);
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-sfshot") + ".png"));
    ASSERT_TRUE(origin);

    // A held at the sink: 480 Hz, the test sample's own pitch, not 440.
    SinkCapture capture(pw.RuntimeDir() + "/e2e-square.wav");
    ASSERT_TRUE(capture.Start());
    Xdo({"mousemove", "--sync", std::to_string(origin->x() + 390), std::to_string(origin->y() + 60), "mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<float> heard = capture.StopAndRead();
    ASSERT_GT(Peak(heard), 0.01) << "nothing at the sink; " << Slurp(log);
    EXPECT_NEAR(HeldPitch(heard), kSquareHz, 5) << "the test sample's own pitch, not 440 Hz";

    // The keyboard's menu, its third item, then the file typed into the dialog.
    Xdo({"mousemove", "--sync", std::to_string(origin->x() + 100), std::to_string(origin->y() + 20), "click", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char* key : {"Down", "Down", "Down", "Return"}) Xdo({"key", key});
    const std::string files = FindWindow("Open a SoundFont", 5);
    ASSERT_FALSE(files.empty()) << "no file dialog; " << Slurp(log) << "; the screen: "
                                << (Screenshot(TempPath("e2e-sfmenu") + ".png"), TempPath("e2e-sfmenu") + ".png");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdo({"type", "--delay", "20", other});
    Xdo({"key", "Return"});
    EXPECT_TRUE(PollUntil(5, [&] { return Slurp(log).find("built-in synthesizer plays the soundfont " + other) != std::string::npos; }))
        << Slurp(log);

    // Dropped from another X client, as a file manager drops it (XDND):
    // a SoundFont loads, another file is refused.
    const std::string dropped = WriteTestSoundfont("e2e-dropped.sf2", {{0, 0, "Dropped Square"}});
    const int dropX = origin->x() + 280, dropY = origin->y() + 35;
    EXPECT_EQ(XdndDropFile(std::stoul(window), dropX, dropY, "/etc/hostname"), "the window refused the drop");
    EXPECT_EQ(XdndDropFile(std::stoul(window), dropX, dropY, dropped), "");
    EXPECT_TRUE(PollUntil(5, [&] { return Slurp(log).find("built-in synthesizer plays the soundfont " + dropped) != std::string::npos; }))
        << Slurp(log);
    quinel.Stop();
    xvfb.Stop();
}

// --device: the JACK peer opens at start with its reset, shown in the
// Device list, and the built-in synthesizer never starts: its library and
// FluidSynth are not even loaded.
TEST(EndToEnd, StartOnAChosenOutput) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-devdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-devlog");
    const std::string window = StartQuinel(quinel, log, " --device midi-monitor");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    EXPECT_EQ(jack.dump.WaitFor(19).size(), 19u) << Slurp(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Slurp(log).find("built-in synthesizer"), std::string::npos) << Slurp(log);
    const std::string maps = Slurp("/proc/" + std::to_string(quinel.Pid()) + "/maps");
    ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << "the maps of quinel itself";
    EXPECT_EQ(maps.find("libfluidsynth"), std::string::npos);
    EXPECT_EQ(maps.find("quinel-synth.so"), std::string::npos);
    // Exit (Return on the dialog) ends it as usual.
    Xdo({"key", "Return"});
    EXPECT_EQ(WaitExit(quinel), 0);
    xvfb.Stop();
}

// A copy of the binary alone, without the synthesizer's library beside it:
// one line says so, the window comes up, and the other devices play.
TEST(EndToEnd, WithoutTheSynthesizersLibraryOneLineAndTheOtherDevicesPlay) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-lonedump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::filesystem::path dir = TempPath("e2e-lone");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(QUINEL_BINARY, dir / "quinel", std::filesystem::copy_options::overwrite_existing);
    Child quinel;
    const std::string log = TempPath("e2e-lonelog");
    const std::string window = StartQuinel(quinel, log, "", "", (dir / "quinel").string());
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    const std::string line = "quinel: cannot open \"Built-in Synthesizer (FluidSynth)\": the built-in synthesizer "
                             "cannot load: quinel-synth.so is not installed beside quinel\n";
    // QUINEL's own lines, not Qt's.
    auto ours = [&] {
        std::istringstream in(Slurp(log));
        std::string all;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("quinel: ", 0) == 0) all += l + "\n";
        return all;
    };
    EXPECT_TRUE(PollUntil(5, [&] { return !ours().empty(); }));
    EXPECT_EQ(ours(), line);
    // The Device list's JACK port: chosen, it opens with its reset.
    for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});
    Xdo({"key", "--window", window, "Down"});
    const auto reset = jack.dump.WaitFor(19);
    ASSERT_EQ(reset.size(), 19u) << Slurp(log);
    EXPECT_EQ(reset[0], "F0 7E 7F 09 01 F7");
    EXPECT_EQ(ours(), line) << "and nothing more";
    Xdo({"key", "Return"});
    EXPECT_EQ(WaitExit(quinel), 0);
    std::filesystem::remove_all(dir);
    xvfb.Stop();
}

// A JACK synthesizer started after QUINEL: the Device list, opened, shows it
// at its end, and choosing it resets it and plays there.
TEST(EndToEnd, AnOutputStartedLaterIsInTheDeviceListWhenItOpens) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-laterdump"));
    ASSERT_TRUE(jack.server.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-laterlog");
    const std::string window = StartQuinel(quinel, log);
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    ASSERT_TRUE(jack.dump.Start());
    ASSERT_TRUE(WaitForPort(MidiDump::kPort));
    // Tab from Octave to Device; open it (Alt+Down), let it list, the next item.
    for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});
    Xdo({"key", "--window", window, "alt+Down"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Xdo({"key", "Down"});
    Xdo({"key", "Return"});
    const auto reset = jack.dump.WaitFor(19);
    ASSERT_EQ(reset.size(), 19u) << Slurp(log);
    EXPECT_EQ(reset[0], "F0 7E 7F 09 01 F7");
    quinel.Signal(SIGTERM);
    EXPECT_EQ(WaitExit(quinel), 0);
    jack.dump.Stop();
    jack.server.Stop();
    xvfb.Stop();
}

// What the user sets is kept between runs, through the window as a user
// sets it; the command line beats it for its run; --fresh keeps nothing.
TEST(EndToEnd, TheSetupIsKeptBetweenRuns) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-keptdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string config = TempPath("e2e-kept");
    const std::string file = config + "/quinel/quinel.conf";
    std::filesystem::remove_all(config);
    const std::string log = TempPath("e2e-keptlog");
    const std::string kept = "env XDG_CONFIG_HOME=" + config + " ";

    // Notes since from, once both of a key's have come.
    auto notesSince = [&](size_t from) {
        Lines notes;
        PollUntil(10, [&] {
            const auto all = jack.dump.Messages();
            notes = NotesOf({all.begin() + long(std::min(from, all.size())), all.end()});
            return notes.size() >= 2;
        }, std::chrono::milliseconds(50));
        return notes;
    };
    // Starts it on the JACK peer; the reset has arrived when it returns.
    auto start = [&](Child& quinel, const std::string& args) {
        const size_t before = jack.dump.Messages().size();
        const std::string window = StartQuinel(quinel, log, " --device midi-monitor" + args, kept);
        EXPECT_EQ(jack.dump.WaitFor(before + 19).size(), before + 19) << Slurp(log);
        return window;
    };
    auto stop = [&](Child& quinel) {
        quinel.Signal(SIGTERM);
        EXPECT_EQ(WaitExit(quinel), 0) << Slurp(log);
    };
    // Where the keyboard is, found before it has the focus (and its frame).
    std::optional<QPoint> at;
    auto findKeyboard = [&] {
        at = FindKeyboard(Screenshot(TempPath("e2e-keptshot") + ".png"));
        ASSERT_TRUE(at) << "no keyboard picture on the screen";
    };
    // The n-th item of the keyboard's menu, chosen from the keys as a user may.
    auto menuItem = [&](int n) {
        ASSERT_TRUE(at);
        // Not --sync: that waits for a move, and the pointer may be there already.
        Xdo({"mousemove", std::to_string(at->x() + 100), std::to_string(at->y() + 20)});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const QImage before = Screenshot(TempPath("e2e-keptmenu0") + ".png");
        Xdo({"click", "3"});
        // The menu shows (a sanitized build takes its time), then closes.
        QImage open;
        ASSERT_TRUE(PollUntil(10, [&] { return (open = Screenshot(TempPath("e2e-keptmenu1") + ".png")) != before; },
                              std::chrono::milliseconds(100)))
            << "no menu";
        for (int i = 0; i < n; ++i) Xdo({"key", "Down"});
        Xdo({"key", "Return"});
        ASSERT_TRUE(PollUntil(10, [&] { return Screenshot(TempPath("e2e-keptmenu2") + ".png") != open; },
                              std::chrono::milliseconds(100)))
            << "the menu stayed";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the item's queued action
    };

    Geometry first;
    {
        Child quinel;
        const std::string window = start(quinel, "");
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        first = WindowGeometry(window);
        ASSERT_NO_FATAL_FAILURE(findKeyboard());
        ASSERT_NO_FATAL_FAILURE(menuItem(1));  // Play from the computer keyboard
        Xdo({"key", "5"});                     // velocity 71
        ASSERT_NO_FATAL_FAILURE(menuItem(2));  // Show the performance controls
        const size_t from = jack.dump.Messages().size();
        Xdo({"key", "a"});
        EXPECT_EQ(notesSince(from), (Lines{"90 30 47", "80 30 40"}));
        stop(quinel);
    }
    const std::string written = Slurp(file);
    for (const char* line : {"computerKeyboard=true", "performance=true", "velocity=71"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    EXPECT_EQ(written.find("device"), std::string::npos) << "the command line's choice is not kept\n" << written;

    {
        SCOPED_TRACE("the next run: all of it back");
        Child quinel;
        const std::string window = start(quinel, "");
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        const Geometry g = WindowGeometry(window);
        EXPECT_EQ(std::pair(g.x, g.y), std::pair(first.x, first.y));
        EXPECT_GT(g.height, first.height) << "the performance row shows";
        // The computer keyboard plays, at the kept velocity, at Octave 3.
        const size_t from = jack.dump.Messages().size();
        Xdo({"key", "a"});
        EXPECT_EQ(notesSince(from), (Lines{"90 30 47", "80 30 40"}));
        stop(quinel);
    }
    {
        SCOPED_TRACE("--velocity beats the kept velocity, for its run only");
        Child quinel;
        ASSERT_FALSE(start(quinel, " --velocity 100").empty()) << StateOf(quinel) << "; " << Slurp(log);
        const size_t from = jack.dump.Messages().size();
        Xdo({"key", "a"});
        EXPECT_EQ(notesSince(from), (Lines{"90 30 64", "80 30 40"}));
        stop(quinel);
        EXPECT_EQ(Slurp(file), written);
    }
    {
        SCOPED_TRACE("--fresh: the defaults, and nothing kept");
        Child quinel;
        const std::string window = start(quinel, " --fresh");
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        EXPECT_EQ(WindowGeometry(window).height, first.height) << "no performance row";
        ASSERT_NO_FATAL_FAILURE(findKeyboard());
        ASSERT_NO_FATAL_FAILURE(menuItem(2));  // the performance row shown, and not kept
        Xdo({"windowmove", window, "40", "30"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop(quinel);
        EXPECT_EQ(Slurp(file), written);
    }
    xvfb.Stop();
}

// What was just played, from the computer keyboard through XTEST and from
// another keyboard into the JACK input, saved with Ctrl+S and the file
// dialog, read back by mido: what arrived at the peer, at its times.
// One run of it. A server that missed cycles (xruns) while the phrase was
// played has put its messages on the wire late, and the times cannot be
// held to it: then, unless it is the last try, retry says to run it again.
void PlayAndSaveAPhrase(bool lastTry, bool& retry) {
    retry = false;
    JackServer jack;
    // Short periods: where a message lands on the wire is only as exact as they are.
    ASSERT_TRUE(jack.Start(64));
    JackMidiClient peer;
    ASSERT_TRUE(peer.Open("peer", true, true));
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-takelog");
    const std::string window =
        StartQuinel(quinel, log, " --computer-keyboard --device peer:in --midi-in peer:out", "env QUINEL_AUDIO=jack ");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    ASSERT_EQ(peer.WaitFor(19).size(), 19u) << Slurp(log);
    ASSERT_TRUE(PollUntil(5, [&] { return peer.IsConnected(peer.OutPort(), "QUINEL:midi_in"); })) << Slurp(log);

    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const int xrunsBefore = peer.Xruns();
    XdoSteps({"keydown a"});
    pause(150);
    XdoSteps({"keyup a"});
    pause(300);
    peer.Send({0x90, 67, 90});  // another keyboard's G, thru to the output
    pause(100);
    XdoSteps({"key 5", "keydown s"});  // velocity 71
    pause(80);
    peer.Send({0x80, 67, 64});
    pause(40);
    XdoSteps({"keyup s"});
    const auto arrived = peer.WaitFor(19 + 18, 10);
    const int xruns = peer.Xruns() - xrunsBefore;

    const std::string dir = TempPath("e2e-takedir");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/phrase.mid";
    XdoSteps({"key ctrl+s"});
    ASSERT_FALSE(FindWindow("Save what I played").empty()) << Slurp(log);
    pause(300);
    Xdo({"type", path});
    XdoSteps({"key Return"});
    ASSERT_TRUE(PollUntil(5, [&] { return std::filesystem::exists(path); })) << Slurp(log);

    const std::string out = TempPath("e2e-takeread");
    ASSERT_EQ(RunCommand({QUINEL_SOURCE_DIR "/tests/read-midi-file", path}, out), 0) << Slurp(out);
    Lines file;
    std::istringstream lines(Slurp(out));
    for (std::string l; std::getline(lines, l);) file.push_back(l);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], "type 0 tracks 1 ticks 1000");
    // The state of channel 1 as the reset left it, then everything that went out after the reset.
    const Lines lead = {"B0 00 00", "B0 20 00", "C0 00", "B0 07 7F", "B0 0A 40", "B0 01 00", "B0 0B 7F", "E0 00 40"};
    ASSERT_EQ(file.size(), 1 + lead.size() + arrived.size() - 19) << Slurp(out);
    for (size_t i = 0; i < lead.size(); ++i) EXPECT_EQ(file[1 + i], "0.000 " + lead[i]);
    // Each at its time on the wire: the file's times less the wire's are
    // the same throughout, give or take what the wire's own placement is
    // worth. A key's message lands by the server's estimate of the frame it
    // was sent at, which a dummy server beside other tests has been seen to
    // miss by 2.4 ms; the file against the sending port's own clock is held
    // to 1 ms in the dialog's test. The wire's time is its frame (48 kHz),
    // or, where a loaded dummy server's frames fell behind its own wall
    // clock (a late cycle), its time on that clock: one of the two holds.
    // The first press is left out: the first after the start may reach the
    // wire some milliseconds later than the rest (its time in the file is
    // when it was played).
    Lines notes;
    std::vector<double> byFrame, byClock;
    const size_t firstPress = 7;
    for (size_t i = 19; i < arrived.size(); ++i) {
        const std::string& line = file[1 + lead.size() + i - 19];
        EXPECT_EQ(line.substr(line.find(' ') + 1), Hex(arrived[i].bytes));
        if (i >= 19 + firstPress) {
            byFrame.push_back(std::stod(line) - double(arrived[i].frameTime - arrived[19].frameTime) / 48.0);
            byClock.push_back(std::stod(line) - double(arrived[i].usecs - arrived[19].usecs) / 1000.0);
        }
        if ((arrived[i].bytes[0] & 0xE0) == 0x80) notes.push_back(Hex(arrived[i].bytes));
    }
    auto fromMedian = [](std::vector<double> offsets) {
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        for (double& o : offsets) o -= sorted[sorted.size() / 2];
        return offsets;
    };
    const std::vector<double> frameOff = fromMedian(byFrame), clockOff = fromMedian(byClock);
    auto all = [](const std::vector<double>& v) {
        std::string text;
        for (double o : v) text += std::to_string(o) + " ";
        return text;
    };
    bool timesHeld = true;
    for (size_t i = 0; i < frameOff.size(); ++i)
        timesHeld = timesHeld && std::min(std::abs(frameOff[i]), std::abs(clockOff[i])) <= 3.0;
    if (!timesHeld && xruns > 0 && !lastTry) {
        std::printf("the server missed %d cycles while the phrase was played, and its times on the wire were "
                    "off; once more\n", xruns);
        retry = true;
    } else {
        for (size_t i = 0; i < frameOff.size(); ++i)
            EXPECT_LE(std::min(std::abs(frameOff[i]), std::abs(clockOff[i])), 3.0)
                << file[1 + lead.size() + firstPress + i] << " (from the median, by frame: " << all(frameOff)
                << "; by the server's clock: " << all(clockOff) << "; " << xruns << " xruns)";
    }
    EXPECT_EQ(notes, (Lines{"90 30 7F", "80 30 40", "90 43 5A", "90 28 47", "80 43 40", "80 28 40"}));
    quinel.Stop();
    xvfb.Stop();
    peer.Close();
    jack.Stop();
}

TEST(EndToEnd, WhatWasJustPlayedIsSavedAsAMidiFile) {
    bool retry = true;
    for (int run = 1; run <= 3 && retry; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(PlayAndSaveAPhrase(run == 3, retry));
    }
}

// A stray Escape after playing: the take not saved is kept in the state
// folder, read back by mido, and one line says where; --fresh keeps nothing.
TEST(EndToEnd, ATakeNotSavedIsKeptAtEscape) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string state = TempPath("e2e-state");
    const std::string takes = state + "/quinel/takes";
    auto playThenEscape = [&](const std::string& args) {
        Child quinel;
        const std::string log = TempPath("e2e-keptlog");
        const std::string window = StartQuinel(quinel, log, args, "env XDG_STATE_HOME=" + state + " ");
        EXPECT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        const auto origin = FindKeyboard(Screenshot(TempPath("e2e-keptshot") + ".png"));
        EXPECT_TRUE(origin);
        if (!origin) return std::string();
        Xdo({"mousemove", "--sync", std::to_string(origin->x() + 5), std::to_string(origin->y() + 50)});
        Xdo({"click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Xdo({"key", "--window", window, "Escape"});
        EXPECT_EQ(WaitExit(quinel), 0);
        return Slurp(log);
    };
    const std::string said = playThenEscape("");
    const std::string lead = "quinel: what you played was not saved: it is kept in ";
    const size_t at = said.find(lead);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string path = said.substr(at + lead.size(), said.find('\n', at) - at - lead.size());
    EXPECT_EQ(path.rfind(takes + "/", 0), 0u) << path;
    const std::string read = TempPath("e2e-keptread");
    ASSERT_EQ(RunCommand({QUINEL_SOURCE_DIR "/tests/read-midi-file", path}, read), 0) << Slurp(read);
    const std::string file = Slurp(read);
    const size_t on = file.find(" 90 24 7F\n");
    EXPECT_NE(on, std::string::npos) << file;
    EXPECT_NE(file.find(" 80 24 40\n", on), std::string::npos) << file;

    EXPECT_EQ(playThenEscape(" --fresh").find(lead), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(takes), std::filesystem::directory_iterator()), 1);
    xvfb.Stop();
}

// Ctrl+S after playing, and Return in the file dialog as it opens: the take
// goes to the music folder that user-dirs.dirs names, under the dated name
// suggested; saved, nothing is kept at the exit.
TEST(EndToEnd, TheSaveDialogStartsInTheMusicFolderWithADatedName) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string home = TempPath("e2e-home");
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/Sounds of mine");
    std::ofstream(home + "/config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Sounds of mine\"\n";
    Child quinel;
    const std::string log = TempPath("e2e-savelog");
    const std::string window = StartQuinel(quinel, log, "",
                                           "env HOME=" + home + " XDG_CONFIG_HOME=" + home + "/config XDG_STATE_HOME=" +
                                               home + "/state ");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-saveshot") + ".png"));
    ASSERT_TRUE(origin);
    Xdo({"mousemove", "--sync", std::to_string(origin->x() + 5), std::to_string(origin->y() + 50)});
    Xdo({"click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdo({"key", "--window", window, "ctrl+s"});
    ASSERT_FALSE(FindWindow("Save what I played", 10).empty()) << "no file dialog; " << Slurp(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Xdo({"key", "Return"});
    std::vector<std::filesystem::path> saved;
    PollUntil(5, [&] {
        saved.clear();
        for (const auto& e : std::filesystem::directory_iterator(home + "/Sounds of mine")) saved.push_back(e.path());
        return !saved.empty();
    });
    ASSERT_EQ(saved.size(), 1u) << Slurp(log);
    const std::string name = saved[0].filename().string();
    EXPECT_EQ(name.rfind("QUINEL 20", 0), 0u) << name;  // "QUINEL 2027-01-03 05.12.mid"
    EXPECT_EQ(name.size(), std::string("QUINEL 2027-01-03 05.12.mid").size()) << name;
    const std::string read = TempPath("e2e-saveread");
    ASSERT_EQ(RunCommand({QUINEL_SOURCE_DIR "/tests/read-midi-file", saved[0].string()}, read), 0) << Slurp(read);
    EXPECT_NE(Slurp(read).find(" 90 24 7F\n"), std::string::npos) << Slurp(read);
    Xdo({"key", "--window", window, "Escape"});
    EXPECT_EQ(WaitExit(quinel), 0);
    EXPECT_EQ(Slurp(log).find("not saved"), std::string::npos) << Slurp(log);
    xvfb.Stop();
}

// A kept SoundFont that has gone since: the one line a --soundfont that has
// gone gives, and the synthesizer plays the next one found.
TEST(EndToEnd, AKeptSoundfontThatHasGone) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string gone = TempPath("e2e-gone") + ".sf2";
    const std::string config = TempPath("e2e-keptsf");
    std::filesystem::create_directories(config + "/quinel");
    std::ofstream(config + "/quinel/quinel.conf") << "[Sound]\nsoundfont=" << gone << "\n";
    // The line about it, once the synth has looked.
    auto lineAbout = [&](const std::string& args, const std::string& before) {
        Child quinel;
        const std::string log = TempPath("e2e-keptsflog");
        EXPECT_FALSE(StartQuinel(quinel, log, args, before).empty()) << StateOf(quinel) << "; " << Slurp(log);
        std::string line;
        PollUntil(10, [&] {
            std::istringstream lines(Slurp(log));
            for (std::string l; std::getline(lines, l);)
                if (l.find(gone) != std::string::npos) line = l;
            return !line.empty();
        }, std::chrono::milliseconds(50));
        quinel.Signal(SIGTERM);
        EXPECT_EQ(WaitExit(quinel), 0);
        return line;
    };
    const std::string kept = lineAbout("", "env XDG_CONFIG_HOME=" + config + " ");
    EXPECT_NE(kept.find("; using /usr/share/sounds/"), std::string::npos) << kept;
    EXPECT_EQ(kept, lineAbout(" --soundfont " + gone, ""));
    xvfb.Stop();
}

// Another keyboard played into QUINEL's JACK input, connected at start
// (--midi-in): heard on the built-in synthesizer, shown on the keys in the
// input's own colour, and gone from them once it ends.
TEST(EndToEnd, AnotherKeyboardIsHeardAndShownThroughJack) {
    JackServer jack;
    ASSERT_TRUE(jack.Start());
    JackMidiClient keyboard;
    ASSERT_TRUE(keyboard.Open("hwkbd", true, false));
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-inlog");
    const std::string window = StartQuinel(quinel, log, " --midi-in hwkbd --midi-in no-such-source", "env QUINEL_AUDIO=jack ");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    ASSERT_TRUE(PollUntil(5, [&] { return Slurp(log).find("plays through JACK") != std::string::npos; })) << Slurp(log);
    ASSERT_TRUE(PollUntil(5, [&] { return keyboard.IsConnected(keyboard.OutPort(), "QUINEL:midi_in"); })) << Slurp(log);
    EXPECT_NE(Slurp(log).find("MIDI input: no source matches \"no-such-source\""), std::string::npos) << Slurp(log);
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-inshot0") + ".png"));
    ASSERT_TRUE(origin);

    const std::string wav = TempPath("e2e-in") + ".wav";
    Child record;
    ASSERT_TRUE(record.Start({"jack_rec", "-f", wav, "-d", "2", "-b", "16", "QUINEL-synth:left"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keyboard.Send({0x90, 69, 100});  // A4: picture key 33 at Octave 3
    keyboard.Send({0x90, 20, 100});  // below the picture: its low edge
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const QImage held = Screenshot(TempPath("e2e-inheld") + ".png");
    auto amber = [&](const QImage& shot) {
        int n = 0;
        for (int y = origin->y(); y < origin->y() + 70; ++y)
            for (int x = origin->x(); x < origin->x() + 560; ++x) n += shot.pixel(x, y) == qRgb(0xF6, 0xC2, 0x6B);
        return n;
    };
    EXPECT_GT(amber(held), 200) << "the held A is not marked";
    EXPECT_EQ(held.pixel(origin->x() + 1, origin->y() + 35), qRgb(0xB0, 0x5A, 0x00)) << "no mark at the low edge";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keyboard.Send({0x80, 69, 64});
    keyboard.Send({0x90, 20, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage after = Screenshot(TempPath("e2e-inafter") + ".png");
    EXPECT_EQ(amber(after), 0) << "a mark stayed";
    EXPECT_NE(after.pixel(origin->x() + 1, origin->y() + 35), qRgb(0xB0, 0x5A, 0x00));
    EXPECT_TRUE(PollUntil(5, [&] { return waitpid(record.Pid(), nullptr, WNOHANG) == record.Pid(); }));
    record.Forget();
    const std::vector<float> heard = FirstChannelOfWav(wav);
    EXPECT_GT(Peak(heard), 0.01) << "nothing heard from the input's note; " << Slurp(log);
    quinel.Stop();
    xvfb.Stop();
    keyboard.Close();
    jack.Stop();
}

// The same through a JACK server: the test SoundFont's A recorded from the
// built-in synthesizer's own JACK ports.
TEST(EndToEnd, YourOwnSoundfontThroughJack) {
    JackServer jack;
    ASSERT_TRUE(jack.Start());
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    const std::string square = WriteTestSoundfont("e2e-jack-square.sf2", {{0, 0, "Square Lead"}});
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-sfjacklog");
    const std::string window = StartQuinel(quinel, log, " --soundfont " + square, "env QUINEL_AUDIO=jack ");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    ASSERT_TRUE(PollUntil(5, [&] { return Slurp(log).find("plays through JACK") != std::string::npos; })) << Slurp(log);
    EXPECT_NE(Slurp(log).find(", the soundfont " + square), std::string::npos) << Slurp(log);
    const auto origin = FindKeyboard(Screenshot(TempPath("e2e-sfjackshot") + ".png"));
    ASSERT_TRUE(origin);

    // The synthesizer's output ports, as the JACK server lists them.
    const std::string ports = TempPath("e2e-sfjackports");
    RunCommand({"jack_lsp"}, ports);
    std::vector<std::string> synthPorts;
    std::istringstream listed(Slurp(ports));
    for (std::string line; std::getline(listed, line);)
        if (line.rfind("QUINEL", 0) == 0 && line.find("midi") == std::string::npos) synthPorts.push_back(line);
    ASSERT_FALSE(synthPorts.empty()) << Slurp(ports);
    const std::string wav = TempPath("e2e-sfjack") + ".wav";
    Child record;
    ASSERT_TRUE(record.Start({"jack_rec", "-f", wav, "-d", "2", "-b", "16", synthPorts[0]}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Xdo({"mousemove", "--sync", std::to_string(origin->x() + 390), std::to_string(origin->y() + 60), "mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Xdo({"mouseup", "1"});
    EXPECT_TRUE(PollUntil(5, [&] { return waitpid(record.Pid(), nullptr, WNOHANG) == record.Pid(); }));
    record.Forget();
    const std::vector<float> heard = FirstChannelOfWav(wav);
    ASSERT_GT(Peak(heard), 0.01) << "nothing recorded from " << synthPorts[0] << "; " << Slurp(log);
    EXPECT_NEAR(HeldPitch(heard), kSquareHz, 5) << "the test sample's own pitch, not 440 Hz";
    quinel.Stop();
    xvfb.Stop();
    jack.Stop();
    unlink(wav.c_str());
    unlink(ports.c_str());
}

// On a high-DPI screen, through the real X path: a click on either device
// pixel of a picture pixel on a key's edge plays the key drawn there.
TEST(EndToEnd, AtEveryScaleAClickPlaysTheKeyDrawnUnderIt) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start("1600x900x24")) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-dpidump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Picture pixels on both sides of key edges, in both zones.
    const QPoint edges[] = {{19, 50}, {20, 50}, {25, 35}, {25, 36}, {9, 20}, {10, 20},
                            {30, 20}, {50, 20}, {51, 20}, {139, 50}, {140, 50}, {300, 35}};
    const std::string log = TempPath("e2e-dpilog");
    for (double scale : {1.25, 1.5, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Child quinel;
        const std::string window = StartQuinel(quinel, log, "", "env QT_SCALE_FACTOR=" + std::to_string(scale) + " ");
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        const size_t before = jack.dump.Messages().size();
        for (int i = 0; i < 10; ++i) Xdo({"key", "Tab"});  // Octave to Device: the JACK port
        Xdo({"key", "Down"});
        ASSERT_EQ(jack.dump.WaitFor(before + 19).size(), before + 19);
        const QImage shown = KeysImage::AtDeviceResolution(KeysImage::PictureImage(), scale);
        const auto origin = FindImage(Screenshot(TempPath("e2e-dpishot") + ".png"), shown);
        ASSERT_TRUE(origin) << "the picture at device resolution is not on the screen";

        std::vector<std::string> expected;
        const size_t start = jack.dump.Messages().size();
        int clicks = 0;
        for (const QPoint& p : edges) {
            // The device pixels that show picture pixel p, the first and the last.
            std::vector<QPoint> shows;
            for (int dy = 0; dy < shown.height(); ++dy)
                for (int dx = 0; dx < shown.width(); ++dx)
                    if (KeysImage::PicturePixel(QPointF(dx / scale, dy / scale), scale) == p) shows.push_back({dx, dy});
            ASSERT_FALSE(shows.empty());
            const auto hit = HitTest(p.x(), p.y());
            ASSERT_TRUE(hit);
            char note[16];
            std::snprintf(note, sizeof note, "90 %02X 7F", hit->semitone + 12 * (3 + hit->octaveIndex));
            std::vector<QPoint> ends{shows.front()};
            if (shows.back() != shows.front()) ends.push_back(shows.back());
            for (const QPoint& d : ends) {
                Xdo({"mousemove", "--sync", std::to_string(origin->x() + d.x()), std::to_string(origin->y() + d.y()),
                     "click", "1"});
                expected.push_back(std::string(note) + " at device pixel " + std::to_string(d.x()) + "," +
                                   std::to_string(d.y()));
                ++clicks;
            }
        }
        const auto got = jack.dump.WaitFor(start + 9 * size_t(clicks));
        std::vector<std::string> played;
        for (size_t i = start, k = 0; i < got.size(); ++i)
            if (got[i][0] == '9') played.push_back(got[i] + expected[std::min(k++, expected.size() - 1)].substr(8));
        EXPECT_EQ(played, expected);
        quinel.Stop();
    }
}

// The pixels of two images whose colours differ; -1 when their sizes do.
int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return differ;
}

// The keyboard's frame in a window on the screen: its top line is the
// longest run of black there; its left line runs down from the run's start.
// Empty if none.
std::optional<QRect> FindKeysFrame(const QImage& shot, const std::string& window) {
    const Geometry at = WindowGeometry(window);
    const QImage screen = shot.copy(at.x, at.y, at.width, at.height);
    const QRgb black = qRgb(0, 0, 0);
    QRect best;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0, run = 0; x <= screen.width(); ++x) {
            if (x < screen.width() && screen.pixel(x, y) == black) {
                ++run;
                continue;
            }
            if (run > best.width()) best = QRect(x - run, y, run, 1);
            run = 0;
        }
    if (best.width() < 300) return std::nullopt;
    int bottom = best.top();
    while (bottom + 1 < screen.height() && screen.pixel(best.left(), bottom + 1) == black) ++bottom;
    return QRect(at.x + best.left(), at.y + best.top(), best.width(), bottom - best.top() + 1);
}

// 88 keys made larger by the window's edge, at scales 1, 1.5 and 2: what
// shows is the keys' shapes at the screen's pixels, a click at each key's
// edges plays the key drawn there, on the JACK peer; the range and the size
// come back in the next run.
TEST(EndToEnd, TheKeysGrowWithTheWindowAndPlayWhereDrawnAtEveryScale) {
    // The shapes drawn here as the program draws them, with its fonts.
    static char name[] = "e2e_test", platform[] = "-platform", offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    static int argc = 3;
    static QGuiApplication* fonts = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)fonts;
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start("2800x1200x24")) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-growdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string log = TempPath("e2e-growlog");
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string config = TempPath("e2e-grow") + std::to_string(int(scale * 10));
        std::filesystem::remove_all(config);
        const std::string env = "env XDG_CONFIG_HOME=" + config + " QT_SCALE_FACTOR=" + std::to_string(scale) + " ";
        auto start = [&](Child& quinel, const std::string& args) {
            const size_t before = jack.dump.Messages().size();
            const std::string window = StartQuinel(quinel, log, " --device midi-monitor" + args, env);
            EXPECT_EQ(jack.dump.WaitFor(before + 19).size(), before + 19) << Slurp(log);
            return window;
        };
        std::optional<QRect> frame;
        {
            Child quinel;
            const std::string window = start(quinel, " --keys 88");
            ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
            frame = FindKeysFrame(Screenshot(TempPath("e2e-growshot") + ".png"), window);
            ASSERT_TRUE(frame);
            // At the picture's key size: 20 px a white key, at the scale.
            EXPECT_EQ(frame->width(), int(std::lround(1040 * scale)));
            // Whole on the screen, as it grows to the right and down.
            Xdo({"windowmove", "--sync", window, "0", "0"});
            const Geometry first = WindowGeometry(window);
            const int wider = std::min(1100, 2750 - first.width), taller = 300;
            Xdo({"windowsize", "--sync", window, std::to_string(first.width + wider),
                 std::to_string(first.height + taller)});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const QImage screen = Screenshot(TempPath("e2e-growshot") + ".png");
            const auto grown = FindKeysFrame(screen, window);
            ASSERT_TRUE(grown);
            // Every pixel the window grew by, across and down.
            EXPECT_NEAR(grown->width(), frame->width() + wider, 2);
            EXPECT_NEAR(grown->height(), frame->height() + taller, 2);
            frame = grown;
            const KeyboardGeometry g(frame->width(), frame->height(), std::max(1, int(std::floor(scale + 0.01))),
                                     *KeyRange::OfKeys(88));
            KeysImage::Look look;
            look.keyZeroNote = 36;
            const QImage shapes = KeysImage::ShapesImage(g, scale, look);
            const int differ = DifferingPixels(screen.copy(*frame), shapes);
            const bool same = differ == 0;
            if (!same) shapes.save(QString::fromStdString(TempPath("e2e-growkeys") + ".png"));
            EXPECT_TRUE(same) << differ << " pixels differ from " << TempPath("e2e-growkeys") << ".png; see "
                              << TempPath("e2e-growshot") << ".png at " << frame->x() << "," << frame->y();

            // Both sides of white edges and of black keys' edges, low and high.
            std::vector<QPoint> points;
            for (int w = 1; w < g.Whites(); w += 5)
                for (int dx : {-1, 0})
                    points.push_back({g.WhiteLeft(w) + dx, g.Height() - 3});
            for (size_t b = 0; b < g.Blacks().size(); b += 4) {
                const auto& k = g.Blacks()[b];
                for (int x : {k.from - 1, k.from, k.to, k.to + 1}) points.push_back({x, g.BlackBottom() / 2});
                points.push_back({(k.from + k.to) / 2, g.BlackBottom()});
                points.push_back({(k.from + k.to) / 2, g.BlackBottom() + 1});
            }
            std::vector<std::string> expected;
            const size_t from = jack.dump.Messages().size();
            for (const QPoint& p : points) {
                const auto hit = g.Hit(p.x(), p.y());
                ASSERT_TRUE(hit);
                char note[16];
                std::snprintf(note, sizeof note, "90 %02X 7F", 36 + PictureKey(*hit));
                Xdo({"mousemove", "--sync", std::to_string(frame->x() + p.x()), std::to_string(frame->y() + p.y()),
                     "click", "1"});
                expected.push_back(std::string(note) + " at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
            }
            const auto got = jack.dump.WaitFor(from + 9 * points.size());
            std::vector<std::string> played;
            for (size_t i = from, k = 0; i < got.size(); ++i)
                if (got[i][0] == '9') played.push_back(got[i] + expected[std::min(k++, expected.size() - 1)].substr(8));
            EXPECT_EQ(played, expected);
            quinel.Signal(SIGTERM);
            EXPECT_EQ(WaitExit(quinel), 0) << Slurp(log);
        }
        // The next run, with no option: 88 keys at the size left.
        Child again;
        const std::string window = start(again, "");
        ASSERT_FALSE(window.empty()) << StateOf(again) << "; " << Slurp(log);
        const auto back = FindKeysFrame(Screenshot(TempPath("e2e-growback") + ".png"), window);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), frame->size());
        again.Stop();
    }
}

// The piano rows through real key events, by the keys' places: Z plays
// note 48 and Q 60 at the default Octave, F1 sets the velocity; after the
// X server's layout becomes French (AZERTY), the same places play the same.
TEST(EndToEnd, ThePianoRowsPlayByThePlaceOfTheKeyOnAnyLayout) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-rowsdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child quinel;
    const std::string log = TempPath("e2e-rowslog");
    const size_t reset = jack.dump.Messages().size() + 19;
    const std::string window =
        StartQuinel(quinel, log, " --computer-keyboard --key-layout piano --device midi-monitor");
    ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
    ASSERT_EQ(jack.dump.WaitFor(reset).size(), reset) << Slurp(log);
    // The keys' own X keycodes, as the hardware sends them.
    auto strike = [&](unsigned code) {
        XTestKey(code, true);
        XTestKey(code, false);
    };
    auto notesOf = [&](const std::vector<unsigned>& codes) {
        const size_t from = jack.dump.Messages().size();
        size_t notes = 0;
        for (unsigned c : codes) {
            strike(c);
            notes += c < 67 || c > 75;  // F1 to F9 play nothing
        }
        Lines got;
        PollUntil(10, [&] {
            const auto all = jack.dump.Messages();
            got = NotesOf({all.begin() + long(std::min(from, all.size())), all.end()});
            return got.size() >= 2 * notes;
        }, std::chrono::milliseconds(50));
        return got;
    };
    // Z, S, M, the comma past B, Q, 2, U; then F1 and Z again.
    const Lines expected = {"90 30 7F", "80 30 40", "90 31 7F", "80 31 40", "90 3B 7F", "80 3B 40",
                            "90 3C 7F", "80 3C 40", "90 3C 7F", "80 3C 40", "90 3D 7F", "80 3D 40",
                            "90 47 7F", "80 47 40", "90 30 0E", "80 30 40"};
    EXPECT_EQ(notesOf({52, 39, 58, 59, 24, 11, 30, 67, 52}), expected);
    ASSERT_EQ(RunCommand({"setxkbmap", "fr"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Lines again = expected;
    for (std::string& n : again)  // still at F1's velocity
        if (n.rfind("90", 0) == 0) n = n.substr(0, 6) + "0E";
    EXPECT_EQ(notesOf({52, 39, 58, 59, 24, 11, 30, 67, 52}), again) << "on the French layout";
    quinel.Stop();
}

// A signal while a box or a menu is open over the dialog still ends the
// program normally: what runs its own event loop closes first.
TEST(EndToEnd, ASignalQuitsWhateverIsOpen) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    struct Case {
        const char* what;
        std::function<void(const std::string& window)> open;
        bool showsWindow;  // a window of its own to wait for
    };
    const Case cases[] = {
        {"the About box",
         [](const std::string& window) {
             for (int i = 0; i < 11; ++i) Xdo({"key", "--window", window, "Tab"});  // Octave to About
             Xdo({"key", "--window", window, "Return"});
         },
         true},
        {"a context menu",
         [](const std::string& window) {
             const Geometry g = WindowGeometry(window);
             Xdo({"mousemove", "--sync", std::to_string(g.x + g.width - 8), std::to_string(g.y + 8), "click", "3"});
         },
         false},
    };
    const std::string log = TempPath("e2e-signallog");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child quinel;
        const std::string window = StartQuinel(quinel, log);
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        c.open(window);
        if (c.showsWindow) {
            EXPECT_FALSE(FindWindow("バージョン情報", 5).empty()) << "no About box";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        quinel.Signal(SIGTERM);
        const int status = WaitExit(quinel);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; " << Slurp(log);
    }
    unlink(log.c_str());
}

// Qt's X11 options name the display and the icon: the display given there
// is the one opened, whatever DISPLAY says.
TEST(EndToEnd, TheDisplayOnTheCommandLineIsTheOneOpened) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    const std::string display = getenv("DISPLAY");
    const std::string icon = std::string(QUINEL_SOURCE_DIR) + "/resources/icons/quinel-48.png";
    const std::string log = TempPath("e2e-displaylog");
    for (const char* before : {"unset DISPLAY; ", "DISPLAY=:97 "}) {
        SCOPED_TRACE(before);
        Child quinel;
        ASSERT_TRUE(quinel.Start({"sh", "-c", std::string(before) + "QT_QPA_PLATFORM= exec " QUINEL_BINARY " -display " +
                                                  display + " -icon " + icon + " 2>&1"},
                                 log));
        EXPECT_FALSE(FindWindow("QUINEL ver1.0").empty()) << StateOf(quinel) << "; " << Slurp(log);
        quinel.Signal(SIGTERM);
        const int status = WaitExit(quinel);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; " << Slurp(log);
    }
    unlink(log.c_str());
}

// The command line as a user of a terminal expects it, and the signals that
// end a program from outside.
TEST(EndToEnd, CommandLineAndSignals) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // in what it prints, on either stream
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: quinel"},
        {{"-h"}, 0, "--version"},
        {{"--help"}, 0, "--computer-keyboard"},
        {{"--help"}, 0, "--soundfont <FILE>"},
        {{"--soundfont"}, 2, "Missing value after '--soundfont'"},
        {{"--version"}, 0, "quinel 1.0.0.1"},
        {{"--help"}, 0, "--velocity-by-height"},
        {{"--help"}, 0, "the kept velocity, or 127"},  // a kept velocity applies when none is given
        {{"--help"}, 0, "--performance"},
        {{"--velocity", "0"}, 2, "--velocity takes a whole number from 1 to 127, not \"0\""},
        {{"--velocity", "128"}, 2, "not \"128\""},
        {{"--velocity", "loud"}, 2, "not \"loud\""},
        {{"--velocity", "12.5"}, 2, "not \"12.5\""},
        {{"--velocity"}, 2, "Missing value after '--velocity'"},
        {{"--velocity", "1", "--version"}, 0, "quinel 1.0.0.1"},
        {{"--no-such-option"}, 2, "Unknown option"},
        {{"one.sf2", "two.sf2"}, 2, "unexpected argument \"two.sf2\""},
        {{"--soundfont", "one.sf2", "two.sf2"}, 2, "unexpected argument \"two.sf2\""},
        {{"--help"}, 0, "[FILE]"},
        {{"--split", "H9"}, 2, "--split takes a note, 0 to 127 or a name such as C4 or F#3, not \"H9\""},
        {{"--split", "G#9"}, 2, "not \"G#9\""},  // note 127 is G9
        {{"--split", "C4", "--layer"}, 2, "--split and --layer: give one or the other"},
        {{"--second-channel", "0"}, 2, "--second-channel takes a whole number from 1 to 16, not \"0\""},
        {{"--second-program", "128"}, 2, "--second-program takes a whole number from 0 to 127, not \"128\""},
        {{"--split", "F#3", "--second-channel", "16", "--latch", "--version"}, 0, "quinel 1.0.0.1"},
        // Qt's own options, each with its own arity.
        {{"-widgetcount", "-style", "fusion", "--version"}, 0, "quinel 1.0.0.1"},
        {{"-visual", "default", "--version"}, 0, "quinel 1.0.0.1"},
        {{"-qmljsdebugger=port:3768", "--version"}, 0, "quinel 1.0.0.1"},
    };
    const std::string out = TempPath("e2e-cli");
    for (const Case& c : cases) {
        std::string cmd = "unset DISPLAY; " QUINEL_BINARY;
        for (const auto& a : c.args) cmd += " " + a;
        cmd += " >" + out + " 2>&1";
        EXPECT_EQ(RunCommand({"sh", "-c", cmd}), c.status) << cmd;
        const std::string said = Slurp(out);
        EXPECT_NE(said.find(c.says), std::string::npos) << cmd << ": " << said;
        if (c.status == 2) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
    // Qt's own options still work, and each signal closes the program as
    // its close box does.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Child quinel;
        ASSERT_TRUE(quinel.Start({QUINEL_BINARY, "-platform", "offscreen"}, out));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        quinel.Signal(sig);
        const int status = WaitExit(quinel);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig << ", status " << status;
    }
    // A soundfont named on the command line that is not there, by the
    // option or alone (as "Open with" names it): one line, and it plays on
    // the one it finds itself.
    for (const char* named : {"--soundfont /nonexistent/mine.sf2", "/nonexistent/mine.sf2"}) {
        SCOPED_TRACE(named);
        Child quinel;
        ASSERT_TRUE(quinel.Start({"sh", "-c",
                                  std::string("unset QUINEL_SOUNDFONT; exec " QUINEL_BINARY " -platform offscreen ") +
                                      named + " 2>&1"},
                                 out));
        EXPECT_TRUE(PollUntil(10, [&] { return Slurp(out).find("built-in synthesizer") != std::string::npos; }))
            << Slurp(out);
        quinel.Signal(SIGTERM);
        const int status = WaitExit(quinel);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string said = Slurp(out);
        EXPECT_NE(said.find("soundfont /nonexistent/mine.sf2 not found; using /usr/share/sounds/sf2/"), std::string::npos)
            << said;
    }
    unlink(out.c_str());
}

}  // namespace

// The JACK server killed mid-glide while every core is kept busy, for each
// way QUINEL uses JACK: it lives on, says once what went, answers, and
// plays again through the Device chosen next, on a server started anew.
TEST(EndToEnd, TheJackServerKilledMidGlideCostsOnlyTheOutput) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    struct Case {
        const char* what;
        std::string args, before;
        const char* lost;     // the line that says what went
        const char* choose;   // keys on the Device list, from where it stands, to the JACK port
    };
    const Case cases[] = {
        {"output only", " --device midi-monitor", "", "\"midi-monitor:input\" went away", "Up Down"},
        {"input connected", " --device midi-monitor --midi-in Sequencer", "", "\"midi-monitor:input\" went away",
         "Up Down"},
        {"the built-in synthesizer on JACK", "", "env QUINEL_AUDIO=jack ", "the JACK server has gone", "Down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JackPeer jack(TempPath("e2e-death-dump"));
        ASSERT_TRUE(jack.Start());
        // A source that plays on its own: a note every half second.
        Child sequencer;
        ASSERT_TRUE(sequencer.Start({"jack_midiseq", "Sequencer", "24000", "0", "60", "8000"}));
        ASSERT_TRUE(WaitForPort("Sequencer:out"));
        Child quinel;
        const std::string log = TempPath("e2e-death-log");
        const std::string window = StartQuinel(quinel, log, c.args, c.before);
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        const auto origin = FindKeyboard(Screenshot(TempPath("e2e-death-shot") + ".png"));
        ASSERT_TRUE(origin);
        auto move = [&](int x) {
            Xdo({"mousemove", "--sync", std::to_string(origin->x() + x), std::to_string(origin->y() + 50)});
        };
        if (c.args.find("--midi-in") != std::string::npos) {
            ASSERT_TRUE(PollUntil(5, [&] { return Slurp(TempPath("e2e-death-dump")).find("90 3c") != std::string::npos; }))
                << "the source's notes do not come through; " << Slurp(log);
        }

        std::vector<Child> busy(std::max(2u, std::thread::hardware_concurrency()));
        for (Child& b : busy) ASSERT_TRUE(b.Start({"sh", "-c", "while :; do :; done"}));
        move(5);
        Xdo({"mousedown", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        jack.server.Kill();  // its peer left as it was: nothing told us before
        // The note held on for a moment, then a glide over the keys. One
        // xdotool for the whole glide: under this load each start takes 150 ms.
        std::vector<std::string> glide{"sleep", "1.5"};
        for (int i = 0; i < 100; ++i)
            glide.insert(glide.end(), {"mousemove", std::to_string(origin->x() + 5 + 10 * (i % 50)),
                                       std::to_string(origin->y() + 50), "sleep", "0.03"});
        glide.insert(glide.end(), {"mouseup", "1"});
        Xdo(glide);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (Child& b : busy) b.Stop();
        sequencer.Stop();
        jack.dump.Stop();
        if (waitpid(quinel.Pid(), nullptr, WNOHANG) != 0) {
            ADD_FAILURE() << "quinel ended; " << Slurp(log);
            quinel.Forget();
            continue;
        }
        const std::string said = Slurp(log);
        size_t lines = 0;
        for (size_t at = said.find(c.lost); at != std::string::npos; at = said.find(c.lost, at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << said;

        // A server anew, and the JACK port chosen again from the keyboard.
        JackPeer again(TempPath("e2e-death-again"));
        ASSERT_TRUE(again.Start());
        for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});  // Octave to Device
        std::istringstream keys(c.choose);
        for (std::string key; keys >> key;) {
            Xdo({"key", "--window", window, key});
            std::this_thread::sleep_for(std::chrono::milliseconds(700));  // each step settles
        }
        ASSERT_GE(again.dump.WaitFor(19).size(), 19u) << "no reset on the server started anew; " << Slurp(log);
        move(25);
        Xdo({"click", "1"});
        const auto got = again.dump.WaitFor(19 + 9);
        EXPECT_NE(std::find(got.begin(), got.end(), "90 26 7F"), got.end()) << Slurp(log);
        quinel.Signal(SIGTERM);
        const int status = WaitExit(quinel);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; " << Slurp(log);
        again.dump.Stop();
        again.server.Stop();
    }
}

// The two parts and Latch as a player meets them, read at a JACK peer: a
// split on a black key gives each side its own part and press sequence; a
// layered key plays and ends both; a latched key keeps sounding, ends when
// pressed again, and ends on the old port at a Device switch.
TEST(EndToEnd, SplitLayerAndLatchPlayAtAJackPeer) {
    XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not come up";
    JackPeer jack(TempPath("e2e-partsdump"));
    ASSERT_TRUE(jack.Start());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string log = TempPath("e2e-partslog");
    using Lines = std::vector<std::string>;
    auto press = [](int ch, int program, int note) {
        char b[7][16];
        std::snprintf(b[0], 16, "B%X 00 00", ch), std::snprintf(b[1], 16, "B%X 20 00", ch);
        std::snprintf(b[2], 16, "C%X %02X", ch, program), std::snprintf(b[3], 16, "B%X 01 00", ch);
        std::snprintf(b[4], 16, "B%X 0A 40", ch), std::snprintf(b[5], 16, "B%X 40 00", ch);
        std::snprintf(b[6], 16, "9%X %02X 7F", ch, note);
        return Lines{b[0], b[1], b[2], b[3], b[4], b[5], b[6]};
    };
    auto join = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Click {
        int x, y;             // on the picture
        Lines sent;           // at the peer, the press's and the release's
    };
    struct Case {
        const char* what;
        std::string args;
        std::vector<Click> clicks;
    };
    // F#3 is note 54: at the default Octave the picture's second F# (a black
    // key) and the F beside it.
    const Case cases[] = {
        {"a split on a black key", " --split F#3 --second-channel 3 --second-program 32",
         {{220, 20, join({press(0, 0, 54), {"B0 40 00", "80 36 40"}})},
          {205, 50, join({press(2, 32, 53), {"B2 40 00", "82 35 40"}})}}},
        {"a layered key", " --layer --second-channel 3 --second-program 48",
         {{45, 50, join({press(0, 0, 40), press(2, 48, 40), {"B0 40 00", "80 28 40", "B2 40 00", "82 28 40"}})}}},
        {"a latched key, pressed again", " --latch",
         {{5, 50, join({press(0, 0, 36), {"B0 40 00"}})}, {5, 50, {"80 24 40"}}, {45, 50, join({press(0, 0, 40), {"B0 40 00"}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t seen = jack.dump.Messages().size();
        Child quinel;
        const std::string window = StartQuinel(quinel, log, " --device midi-monitor" + c.args);
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log);
        seen += 19;  // the reset
        ASSERT_EQ(jack.dump.WaitFor(seen).size(), seen) << Slurp(log);
        // The split's line is drawn over the keys.
        const auto origin = FindKeyboardUnder(Screenshot(TempPath("e2e-partsshot") + ".png"), KeysImage::kSecondPart);
        ASSERT_TRUE(origin) << "the keys are not where a player would click";
        for (const Click& k : c.clicks) {
            Xdo({"mousemove", "--sync", std::to_string(origin->x() + k.x), std::to_string(origin->y() + k.y)});
            Xdo({"click", "1"});
            const auto got = jack.dump.WaitFor(seen + k.sent.size());
            ASSERT_GE(got.size(), seen + k.sent.size()) << Slurp(log);
            EXPECT_EQ(Lines(got.begin() + long(seen), got.begin() + long(seen + k.sent.size())), k.sent);
            seen += k.sent.size();
        }
        if (c.args == " --latch") {
            // E is latched: a Device switch ends it on the port it sounds on.
            for (int i = 0; i < 10; ++i) Xdo({"key", "--window", window, "Tab"});
            Xdo({"key", "--window", window, "Up"});
            const auto got = jack.dump.WaitFor(seen + 1);
            ASSERT_EQ(got.size(), seen + 1) << Slurp(log);
            EXPECT_EQ(got[seen], "80 28 40");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(jack.dump.Messages().size(), seen + (c.args == " --latch" ? 1 : 0)) << "more than the notes' ends";
        seen = jack.dump.Messages().size();
        quinel.Signal(SIGTERM);
        EXPECT_EQ(WaitExit(quinel), 0) << Slurp(log);
    }
}

// Under a window manager that frames windows (openbox), each start puts the
// window back exactly where it was left, also after a run at another scale:
// it crept by the frame's border and title at every start, and a run at
// scale 2 kept half its position.
TEST(EndToEnd, TheWindowComesBackWhereItWasLeftUnderAWindowManagerAtAnyScale) {
    XvfbDisplay xvfb;
    // Room for the window at scale 2: one that does not fit is placed anew.
    ASSERT_TRUE(xvfb.Start("2560x1600x24")) << "Xvfb did not come up";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Child wm;
    const std::string wmLog = TempPath("e2e-openbox");
    ASSERT_TRUE(wm.Start({"sh", "-c", "exec openbox --sm-disable 2>&1"}, wmLog));
    // Running once it frames a window: it takes the root window early in its
    // start, and a window mapped before it is fully up was seen never to be
    // shown.
    ASSERT_TRUE(WindowManagerFrames(20)) << Slurp(wmLog);
    const std::string config = TempPath("e2e-creep");
    std::filesystem::remove_all(config);
    const std::string log = TempPath("e2e-creeplog");
    auto run = [&](const std::string& scale, const std::function<void(const std::string&)>& then) {
        Child quinel;
        const std::string window =
            StartQuinel(quinel, log, "", "env XDG_CONFIG_HOME=" + config + " QT_SCALE_FACTOR=" + scale + " ");
        ASSERT_FALSE(window.empty()) << StateOf(quinel) << "; " << Slurp(log) << "; openbox: " << Slurp(wmLog);
        then(window);
        quinel.Signal(SIGTERM);
        EXPECT_EQ(WaitExit(quinel), 0) << Slurp(log);
    };
    Geometry left;
    ASSERT_NO_FATAL_FAILURE(run("1", [&](const std::string& window) {
        Xdo({"windowmove", "--sync", window, "230", "170"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        left = WindowGeometry(window);
    }));
    for (const char* scale : {"1", "1", "2", "1"}) {
        SCOPED_TRACE(std::string("the next start, at scale ") + scale);
        ASSERT_NO_FATAL_FAILURE(run(scale, [&](const std::string& window) {
            const Geometry g = WindowGeometry(window);
            EXPECT_EQ(std::pair(g.x, g.y), std::pair(left.x, left.y)) << Slurp(config + "/quinel/quinel.conf");
        }));
    }
}
