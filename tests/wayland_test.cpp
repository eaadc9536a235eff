// The real quinel binary on Wayland, natively (Qt's Wayland platform), on a
// headless sway run by an unprivileged user, played through our own virtual
// pointer and keyboard and heard through that user's JACK server. The cases
// are those whose platform behaviour differs from X11's: Return in an open
// list, a popup over a held note, focus moves and key repeat, scale, and no
// compositor at all.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "AudioAnalysis.h"
#include "DesktopFixture.h"
#include "HitTest.h"
#include "JackFixture.h"
#include "PipeWireFixture.h"
#include "SwayFixture.h"
#include "TestSoundfont.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// The reset an opening sends: 19 messages.
constexpr size_t kReset = 19;

// Where a window of ours is on the layout, as sway's tree has it.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Rect> FindRect(const QJsonObject& node, const QString& appId) {
    if (node.value("app_id").toString() == appId && node.value("visible").toBool()) {
        const QJsonObject r = node.value("rect").toObject();
        return Rect{r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(children).toArray())
            if (auto found = FindRect(child.toObject(), appId)) return found;
    return std::nullopt;
}

std::optional<Rect> QuinelWindow(const SwayDesktop& desktop, double seconds = 10) {
    std::optional<Rect> found;
    PollUntil(seconds, [&] {
        std::string tree;
        if (desktop.Msg({"-t", "get_tree"}, &tree) != 0) return false;
        found = FindRect(QJsonDocument::fromJson(QByteArray::fromStdString(tree)).object(), "quinel");
        return found.has_value();
    }, std::chrono::milliseconds(100));
    return found;
}

// The program on the desktop, natively on Wayland, its lines into log.
struct Quinel {
    Child child;
    std::string log;
    std::string before;  // words before the program on its command line (env, prlimit)
    bool Start(const SwayDesktop& desktop, const std::string& args = "") {
        log = desktop.Path("quinel.log");
        return child.Start(desktop.As({"env", "QT_QPA_PLATFORM=wayland", "sh", "-c",
                                       "exec " + before + desktop.Runnable(QUINEL_BINARY) + " " + args + " 2>&1"}),
                           log);
    }
    bool Running() {
        int status = 0;
        return child.Pid() > 0 && waitpid(child.Pid(), &status, WNOHANG) == 0;
    }
    // The exit status once it has exited within five seconds, else -1.
    int WaitExit() {
        int status = -1;
        if (!PollUntil(5, [&] { return waitpid(child.Pid(), &status, WNOHANG) == child.Pid(); })) return -1;
        child.Forget();
        return status;
    }
};

// The desktop, its user's JACK server with jack_midi_dump as the peer, the
// input client and QUINEL, with its window up, painted and focused, and the
// keyboard picture found on the screen.
struct Rig {
    SwayDesktop desktop;
    UserJack jack;
    std::unique_ptr<MidiDump> dump;
    WaylandInput input;
    Quinel quinel;
    Rect window;
    QPoint keys;  // the keyboard picture's top left, in layout pixels
    QImage shot;  // the screen at the start, in the output's pixels

    // scale: the output's, before QUINEL starts; width x height its pixels.
    bool Start(const std::string& args = "", double scale = 1, int width = 1280, int height = 720) {
        if (!desktop.Start(width, height)) return Fail(desktop.Failure());
        if (scale != 1 && desktop.Msg({"output", "HEADLESS-1", "scale", std::to_string(scale)}) != 0)
            return Fail("the output's scale was not set");
        if (!jack.Start(desktop)) return Fail("the user's JACK server did not come up");
        dump = std::make_unique<MidiDump>(desktop.Path("dump"), desktop.As({}));
        if (!dump->Start()) return Fail("jack_midi_dump did not come up");
        if (!input.Start(desktop)) return Fail("the input client did not start");
        input.SetLayout(int(width / scale), int(height / scale));
        if (beforeQuinel && !beforeQuinel()) return false;
        if (!quinel.Start(desktop, args)) return Fail("quinel did not start");
        if (!QuinelWindow(desktop)) return Fail("no window: " + Slurp(quinel.log));
        // On a whole logical pixel: sway centres a floating window, and half
        // a pixel off, it draws it and aims the pointer at it a device pixel
        // apart.
        if (desktop.Msg({"[app_id=quinel]", "move", "position", "40", "40"}) != 0) return Fail("the window did not move");
        const auto rect = QuinelWindow(desktop);
        if (!rect) return Fail("the window went");
        window = *rect;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // first paint
        // The picture shows as it is unless the keyboard has the focus (its
        // frame); at scale 2, each of its pixels is two by two.
        const QImage picture = KeyboardImage();
        shot = desktop.Screenshot("start");
        if (const auto found = FindImage(shot, picture.scaled(picture.size() * scale)))
            keys = *found / scale;
        else if (args.find("--computer-keyboard") == std::string::npos)
            return Fail("keyboard picture not found on the screen");
        return true;
    }
    bool Fail(const std::string& why) {
        failure = why;
        return false;
    }
    std::function<bool()> beforeQuinel;  // more of the desktop, once its user's JACK runs
    // A point of the keyboard picture, on the layout.
    QPoint Key(int x, int y) const { return keys + QPoint(x, y); }
    bool Move(QPoint p) { return input.Move(p.x(), p.y()); }
    std::string failure;
};

// Opens the focused list (F4), steps down once, chooses with Return.
void ChooseNextInTheOpenList(WaylandInput& input) {
    ASSERT_TRUE(input.Key(KEY_F4));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(input.Key(KEY_DOWN));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(input.Key(KEY_ENTER));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace

// Return in an open list chooses the item and does nothing else: Qt's
// Wayland platform also hands the key to the dialog's default button, Exit.
TEST(Wayland, ReturnInAnOpenListChoosesAndQuitsNothing) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    // Octave has the focus at start: 3, then 4.
    ChooseNextInTheOpenList(rig.input);
    ASSERT_TRUE(rig.quinel.Running()) << "Return in the Octave list quit: " << Slurp(rig.quinel.log);
    // Tab to Device; its next item is the JACK peer.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));
    ChooseNextInTheOpenList(rig.input);
    const Lines reset = rig.dump->WaitFor(kReset);
    // Once seen failing on a fresh clone's first run and never since: what
    // the program said and the ports the server had, for the next time.
    std::string ports;
    if (reset.size() != kReset && RunCommand(rig.desktop.As({"jack_lsp", "-c"}), rig.desktop.Path("ports")) == 0)
        ports = Slurp(rig.desktop.Path("ports"));
    EXPECT_EQ(reset.size(), kReset) << "the whole reset reaches the peer; " << Slurp(rig.quinel.log) << "; ports:\n"
                                    << ports;
    ASSERT_TRUE(rig.quinel.Running()) << "Return in the Device list quit: " << Slurp(rig.quinel.log);
    // A click on the first C plays octave 4's: note 48.
    ASSERT_TRUE(rig.input.Click(rig.Key(5, 50).x(), rig.Key(5, 50).y()));
    const Lines got = rig.dump->WaitFor(kReset + 9);
    ASSERT_EQ(got.size(), kReset + 9);
    EXPECT_EQ(got[kReset + 6], "90 30 7F");
    EXPECT_EQ(got[kReset + 8], "80 30 40");
    // Return on the closed list is the Parts' own: Exit.
    ASSERT_TRUE(rig.input.Key(KEY_ENTER));
    const int status = rig.quinel.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; " << Slurp(rig.quinel.log);
}

// A note held with the mouse ends as the context menu opens, not when it
// closes, whatever the platform says of the focus.
TEST(Wayland, TheContextMenuEndsAHeldNoteAsItOpens) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));  // from Octave to Device
    ChooseNextInTheOpenList(rig.input);
    ASSERT_EQ(rig.dump->WaitFor(kReset).size(), kReset);
    const QPoint e = rig.Key(45, 50);  // E, note 40
    ASSERT_TRUE(rig.Move(e));
    ASSERT_TRUE(rig.input.Do("press left"));
    ASSERT_EQ(rig.dump->WaitFor(kReset + 7).size(), kReset + 7) << "the press did not arrive";
    const QImage closed = rig.desktop.Screenshot("held");
    ASSERT_TRUE(rig.input.Do("press right"));
    ASSERT_TRUE(rig.input.Do("release right"));
    // The menu stays open until Escape, so a long wait (a loaded machine,
    // a sanitized build) still asks for the Note Off while it is open.
    const Lines got = rig.dump->WaitFor(kReset + 9, 10);
    // The Note Off goes out before the menu is drawn: wait for the drawing too.
    const bool menuShows = PollUntil(10, [&] { return rig.desktop.Screenshot("menu") != closed; },
                                     std::chrono::milliseconds(200));
    ASSERT_EQ(got.size(), kReset + 9) << "no Note Off while the menu is open; the menu "
                                      << (menuShows ? "shows" : "does not show") << "\n"
                                      << Slurp(rig.quinel.log);
    EXPECT_EQ(got[kReset + 7], "B0 40 00");
    EXPECT_EQ(got[kReset + 8], "80 28 40");
    EXPECT_TRUE(menuShows) << "the menu shows";
    ASSERT_TRUE(rig.input.Do("release left"));
    ASSERT_TRUE(rig.input.Key(KEY_ESC));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.dump->Messages().size(), kReset + 9) << "nothing more when it closes";
    EXPECT_TRUE(rig.quinel.Running());
}

// Played from the computer keyboard: a held letter plays once however long
// it is held (Qt repeats it on Wayland, at the compositor's rate), and ends
// when the focus moves away, here to another workspace.
TEST(Wayland, AHeldLetterPlaysOnceAndEndsWhenTheFocusMoves) {
    Rig rig;
    ASSERT_TRUE(rig.Start("--computer-keyboard")) << rig.failure;
    // The keyboard has the focus, last in the Tab order: Device is 11 Tabs
    // on, its next item the JACK peer; three more Tabs lead back.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));
    ASSERT_TRUE(rig.input.Key(KEY_DOWN));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));
    ASSERT_EQ(rig.dump->WaitFor(kReset).size(), kReset);
    ASSERT_TRUE(rig.input.Do("keydown " + std::to_string(KEY_A)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well past the repeat delay
    Lines got = rig.dump->Messages();
    ASSERT_EQ(got.size(), kReset + 7) << "one press, however long it is held";
    EXPECT_EQ(got.back(), "90 30 7F");
    ASSERT_EQ(rig.desktop.Msg({"workspace", "2"}), 0);
    got = rig.dump->WaitFor(kReset + 8, 10);
    ASSERT_EQ(got.size(), kReset + 8) << "the held letter did not end as the focus moved\n" << Slurp(rig.quinel.log);
    EXPECT_EQ(got[kReset + 7], "80 30 40");
    ASSERT_TRUE(rig.input.Do("keyup " + std::to_string(KEY_A)));
    ASSERT_EQ(rig.desktop.Msg({"workspace", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.dump->Messages().size(), kReset + 8) << "nothing more once the key is up";
}

// At scale 2 the picture is drawn crisp, each of its pixels two by two in
// pure black or white, and a click on a key plays that key.
TEST(Wayland, AtScaleTwoThePictureIsCrispAndAClickPlaysTheKeyUnderIt) {
    Rig rig;
    ASSERT_TRUE(rig.Start("", 2, 1920, 1080)) << rig.failure;
    const QRect shown(rig.keys * 2, QSize(kKeyboardWidth, kKeyboardHeight) * 2);
    int blurred = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const QRgb c = rig.shot.pixel(x, y) & 0xFFFFFF;
            blurred += c != 0 && c != 0xFFFFFF;
        }
    EXPECT_EQ(blurred, 0) << "grey pixels in the picture: it was resampled";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));
    ChooseNextInTheOpenList(rig.input);
    ASSERT_EQ(rig.dump->WaitFor(kReset).size(), kReset);
    // Key centres, a black key's lowest row and the white row under it,
    // the octaves' edges.
    const QPoint points[] = {{5, 50}, {15, 20}, {15, 35}, {15, 36}, {139, 60}, {140, 60}, {305, 20}, {559, 69}};
    Lines expected, played;
    for (const QPoint& p : points) {
        const auto hit = HitTest(p.x(), p.y());
        ASSERT_TRUE(hit);
        char note[16];
        std::snprintf(note, sizeof note, "90 %02X 7F", hit->semitone + 12 * (3 + hit->octaveIndex));
        expected.push_back(note);
        const QPoint at = rig.Key(p.x(), p.y());
        ASSERT_TRUE(rig.input.Click(at.x(), at.y()));
    }
    const Lines got = rig.dump->WaitFor(kReset + 9 * std::size(points));
    for (size_t i = kReset; i < got.size(); ++i)
        if (got[i][0] == '9') played.push_back(got[i]);
    EXPECT_EQ(played, expected);
}

// A file dragged from another program's window onto the window: a
// SoundFont loads, anything else is refused.
TEST(Wayland, ADroppedSoundfontLoadsAndAnotherFileIsRefused) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    const std::string dropped = WriteTestSoundfont("wayland-dropped.sf2", {{0, 0, "Dropped Square"}});
    const std::string plays = "built-in synthesizer plays the soundfont " + dropped;
    struct Case {
        std::string path;
        const char* ending;
    };
    for (const Case& c : {Case{"/etc/hostname", "cancelled"}, Case{dropped, "finished 1"}}) {
        SCOPED_TRACE(c.path);
        PipedChild source;
        ASSERT_TRUE(source.Start(rig.desktop.As({rig.desktop.Runnable(WAYLAND_DRAG_BINARY), "file://" + c.path})));
        ASSERT_EQ(source.ReadLine(), "ready");
        ASSERT_EQ(rig.desktop.Msg({"[app_id=quinel-drag]", "move", "position", "1000", "500"}), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(rig.input.Move(1060, 560));
        ASSERT_TRUE(rig.input.Do("press left"));
        ASSERT_EQ(source.ReadLine(), "dragging");
        // Across to the keyboard, a step at a time, as a hand would.
        const QPoint to = rig.Key(280, 35);
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(rig.input.Move(1060 + (to.x() - 1060) * step / 10, 560 + (to.y() - 560) * step / 10));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(rig.input.Do("release left"));
        EXPECT_EQ(source.ReadLine(), c.ending);
        const bool loaded = PollUntil(5, [&] { return Slurp(rig.quinel.log).find(plays) != std::string::npos; });
        EXPECT_EQ(loaded, c.path == dropped) << Slurp(rig.quinel.log);
    }
    EXPECT_TRUE(rig.quinel.Running());
}

// An ordinary user (an 8 MiB memory-lock limit, outside the audio group):
// the built-in synthesizer with the default SoundFont plays through that
// user's JACK server, and a JACK MIDI port opens beside it.
TEST(Wayland, TheBuiltInSynthesizerPlaysForAnOrdinaryUser) {
    Rig rig;
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(PollUntil(5, [&] { return Slurp(rig.quinel.log).find("plays through JACK") != std::string::npos; }))
        << Slurp(rig.quinel.log);
    const std::string wav = rig.desktop.Path("synth.wav");
    Child record;
    ASSERT_TRUE(record.Start(rig.desktop.As({"jack_rec", "-f", wav, "-d", "2", "QUINEL-synth:left"})));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QPoint a = rig.Key(95, 50);  // A, note 45
    ASSERT_TRUE(rig.Move(a));
    ASSERT_TRUE(rig.input.Do("press left"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(rig.input.Do("release left"));
    ASSERT_TRUE(PollUntil(5, [&] { return waitpid(record.Pid(), nullptr, WNOHANG) == record.Pid(); }));
    record.Forget();
    EXPECT_GT(Rms(FirstChannelOfWav(wav)), 0.005) << "nothing heard; " << Slurp(rig.quinel.log);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.input.Key(KEY_TAB));
    ChooseNextInTheOpenList(rig.input);
    EXPECT_EQ(rig.dump->WaitFor(kReset).size(), kReset) << "the JACK MIDI port did not open; " << Slurp(rig.quinel.log);
}

// An ordinary user whose sound server is PipeWire (their own daemon and
// session manager, and Debian's memory-lock limit of 8 MiB): the built-in
// synthesizer plays the default General MIDI SoundFont into its own stream,
// heard at the sink.
TEST(Wayland, TheBuiltInSynthesizerPlaysThroughPipeWireForAnOrdinaryUser) {
    Rig rig;
    UserPipeWire pipewire;
    rig.beforeQuinel = [&] {
        if (!pipewire.Start(rig.desktop.Path(""), rig.desktop.As({}))) return rig.Fail("the user's PipeWire did not come up");
        return true;
    };
    rig.quinel.before = "env QUINEL_AUDIO=pipewire prlimit --memlock=8388608 ";
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(PollUntil(5, [&] { return Slurp(rig.quinel.log).find("plays through PipeWire") != std::string::npos; }))
        << Slurp(rig.quinel.log);
    EXPECT_NE(Slurp(rig.quinel.log).find("the soundfont /usr/share/sounds/sf"), std::string::npos) << Slurp(rig.quinel.log);
    SinkCapture sink(rig.desktop.Path("sink.wav"), pipewire.As());
    ASSERT_TRUE(sink.Start());
    const QPoint a = rig.Key(95, 50);  // A, note 45
    ASSERT_TRUE(rig.Move(a));
    ASSERT_TRUE(rig.input.Do("press left"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(rig.input.Do("release left"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_GT(Rms(sink.StopAndRead()), 0.005) << "nothing heard at the sink; " << Slurp(rig.quinel.log);
}

// An ordinary user's setup is kept in their own config folder: the velocity
// set from the keys comes back in the next run. Wayland places the window
// itself, so its place is not kept.
TEST(Wayland, AnOrdinaryUsersSetupIsKeptInTheirConfigFolder) {
    Rig rig;
    const std::string args = "--computer-keyboard --device midi-monitor";
    ASSERT_TRUE(rig.Start(args)) << rig.failure;
    ASSERT_EQ(rig.dump->WaitFor(kReset).size(), kReset) << Slurp(rig.quinel.log);
    ASSERT_TRUE(rig.input.Key(KEY_5));  // velocity 71
    ASSERT_TRUE(rig.input.Key(KEY_A));
    Lines got = rig.dump->WaitFor(kReset + 8);
    ASSERT_EQ(got.size(), kReset + 8);
    EXPECT_EQ(got[kReset + 6], "90 30 47");
    rig.quinel.child.Signal(SIGTERM);
    const int status = rig.quinel.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string file = rig.desktop.Path("config/quinel/quinel.conf");
    const std::string kept = Slurp(file);
    EXPECT_NE(kept.find("velocity=71"), std::string::npos) << kept << Slurp(rig.quinel.log);
    EXPECT_EQ(kept.find("Window"), std::string::npos) << kept;
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, rig.desktop.Uid()) << "the user's own file";

    ASSERT_TRUE(rig.quinel.Start(rig.desktop, args));
    ASSERT_TRUE(QuinelWindow(rig.desktop)) << Slurp(rig.quinel.log);
    ASSERT_EQ(rig.dump->WaitFor(2 * kReset + 8).size(), 2 * kReset + 8) << Slurp(rig.quinel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(rig.input.Key(KEY_A));
    got = rig.dump->WaitFor(2 * kReset + 16);
    ASSERT_EQ(got.size(), 2 * kReset + 16) << Slurp(rig.quinel.log);
    EXPECT_EQ(got[2 * kReset + 8 + 6], "90 30 47") << "the kept velocity";
}

// With no compositor where WAYLAND_DISPLAY says, one line and status 1, as
// with no X display, not Qt's abort.
TEST(Wayland, NoCompositorOneLineAndStatusOne) {
    SwayDesktop desktop;
    ASSERT_TRUE(desktop.Start()) << desktop.Failure();
    const std::string err = desktop.Path("nocompositor");
    for (const char* display : {"WAYLAND_DISPLAY=nothere", "WAYLAND_DISPLAY=/nonexistent/wayland-0"}) {
        SCOPED_TRACE(display);
        const int status = RunCommand(
            desktop.As({"env", display, "QT_QPA_PLATFORM=wayland", "sh", "-c", desktop.Runnable(QUINEL_BINARY) + " 2>&1"}),
            err);
        EXPECT_EQ(status, 1);
        const std::string said = Slurp(err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("cannot reach the Wayland compositor"), std::string::npos) << said;
    }
}
