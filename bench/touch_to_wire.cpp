// Touch to wire against click to wire, through one compositor: KWin's
// virtual backend, its fake input giving a finger's touch and the pointer's
// click on the same key of QUINEL's window (Qt's Wayland platform), the
// Note On at a JACK sink on a dummy server at 64 frames and 48 kHz. Each
// press is stamped on CLOCK_MONOTONIC just before its request goes to the
// compositor; the Note On at the time its period woke the sink, plus its
// offset (see click_to_wire). Touches and clicks alternate.
//
//   touch_to_wire QUINEL_BINARY KWIN_TOUCH_BINARY [PRESSES]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "KWinFixture.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "SwayFixture.h"
#include "TestSupport.h"
#include "WireSink.h"

namespace {

using namespace std::chrono_literals;

void Print(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-6s no Note On reached the sink\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-6s %zu presses: median %.2f ms, min %.2f, max %.2f\n", what, ms.size(), ms[ms.size() / 2],
                ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: touch_to_wire QUINEL_BINARY KWIN_TOUCH_BINARY [PRESSES]\\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int presses = argc > 3 ? std::atoi(argv[3]) : 20;
    // Where the keys sit in the window: the dialog's own layout.
    QPoint keys;
    {
        auto log = std::make_shared<RecordingLog>();
        CQuinelDlg dlg(OutputOver(
            Backends(std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"A"}, log)), NoReport()));
        keys = dlg.Keyboard()->mapTo(&dlg, QPoint(0, 0));
    }
    JackServer server;
    if (!server.Start(64)) return std::fprintf(stderr, "no JACK server\\n"), 1;
    Sink sink;
    if (!sink.Start()) return std::fprintf(stderr, "no JACK sink\\n"), 1;
    KWinDesktop desktop;
    if (!desktop.Start()) return std::fprintf(stderr, "%s\\n", desktop.Failure().c_str()), 1;
    std::vector<std::string> run = desktop.Env();
    for (const std::string& v : {"XDG_CONFIG_HOME=" + TempPath("touch-config"), "XDG_STATE_HOME=" + TempPath("touch-state"),
                                 std::string(argv[1]), std::string("--fresh"), std::string("--device"),
                                 std::string("click-sink")})
        run.push_back(v);
    Child quinel;
    const std::string log = TempPath("touch-quinel");
    if (!quinel.Start(run, log)) return std::fprintf(stderr, "QUINEL did not start\\n"), 1;
    std::vector<std::string> client = desktop.Env();
    client.push_back(argv[2]);
    PipedChild input;
    if (!input.Start(client) || input.ReadLine() != "ready") return std::fprintf(stderr, "no fake input\\n"), 1;
    auto say = [&](const std::string& line) { return input.WriteLine(line) && input.ReadLine() == "ok"; };
    const std::string x = std::to_string(keys.x() + 5), y = std::to_string(keys.y() + 50);
    // The window is up once a touch on it plays.
    const bool up = PollUntil(10, [&] {
        sink.Arm();
        say("down 1 " + x + " " + y);
        say("up 1");
        return PollUntil(0.3, [&] { return sink.noteOnUs.load() != 0; });
    });
    if (!up) return std::fprintf(stderr, "no touch reaches the window: %s\\n", Slurp(log).c_str()), 1;
    say("point " + x + " " + y);
    std::vector<double> touch, click;
    for (int i = 0; i < 2 * presses; ++i) {
        const bool finger = i % 2 == 0;
        std::this_thread::sleep_for(std::chrono::microseconds(120000 + 317 * i));  // not locked to the cycle
        sink.Arm();
        const int64_t offset = sink.ClockOffsetUs();
        const int64_t t0 = wire_sink::NowUs();
        say(finger ? "down 1 " + x + " " + y : "press");
        PollUntil(0.2, [&] { return sink.noteOnUs.load() != 0; }, 200us);
        if (sink.noteOnUs.load()) (finger ? touch : click).push_back(double(sink.wakeUs.load() - offset - t0) / 1000.0);
        std::this_thread::sleep_for(60ms);
        say(finger ? "up 1" : "release");
    }
    Print("touch", touch);
    Print("click", click);
    input.WriteLine("quit");
    return 0;
}
