// How soon a note that comes in shows on the keys: the real dialog
// (offscreen) with its JACK input on a JACK dummy server the benchmark
// starts; a source client sends a Note On, and the figure runs from the
// start of the JACK period it went in (the server's clock, which is the
// monotonic clock) to the keyboard window's next paint, which draws the mark.
// Against one frame at 60 Hz, 16.7 ms.
//
//   marks_bench [NOTES] [PERIOD_FRAMES]
#include <QApplication>
#include <QEvent>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "JackInput.h"
#include "MidiInput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

int64_t NowUsecs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The time of each paint of the keyboard window.
class PaintClock : public QObject {
public:
    std::atomic<int64_t> last{0};

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) last.store(NowUsecs());
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::atoi(argv[1]) : 50, period = argc > 2 ? std::atoi(argv[2]) : 256;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    JackServer server;
    if (!server.Start(period)) {
        std::fprintf(stderr, "cannot start the JACK dummy server\n");
        return 1;
    }
    QApplication app(argc, argv);
    JackMidiClient source;
    if (!source.Open("bench-src", true, false)) return 1;
    // A client of the benchmark's own, to read the server's clock.
    jack_status_t status;
    jack_client_t* clock = jack_client_open("bench-clock", JackNoStartServer, &status);
    if (!clock || jack_activate(clock) != 0) return 1;

    const ReportFn report = [](const std::string& l) { std::fprintf(stderr, "quinel: %s\n", l.c_str()); };
    auto log = std::make_shared<RecordingLog>();
    CQuinelDlg dlg(OutputOver(
        Backends(std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"rec"}, log)), report));
    auto input = std::make_unique<MidiInput>(report);
    input->AddBackend(std::make_unique<JackInput>(*input, report));
    dlg.SetMidiInput(std::move(input));
    dlg.show();
    PaintClock paints;
    dlg.Keyboard()->installEventFilter(&paints);
    for (int i = 0; i < 200; ++i) app.processEvents(QEventLoop::AllEvents, 5);
    if (!dlg.Input()->Connect(InputKind::Jack, source.OutPort(), true)) {
        std::fprintf(stderr, "cannot connect the source\n");
        return 1;
    }
    auto settle = [&](int ms) {
        const int64_t end = NowUsecs() + ms * 1000;
        while (NowUsecs() < end) app.processEvents(QEventLoop::AllEvents, 1);
    };
    settle(500);

    std::vector<double> shown, bound;  // from the period's start; from the send asked for (a bound)
    int missed = 0;
    for (int i = 0; i < notes; ++i) {
        const uint8_t key = uint8_t(48 + (i * 7) % 36);
        paints.last.store(0);
        const int64_t asked = NowUsecs();
        const uint32_t frame = source.Send({0x90, key, 100});
        // The server's clock, on ours: the dummy server's need not be the same.
        const int64_t offset = int64_t(jack_get_time()) - NowUsecs();
        const int64_t sent = frame ? std::max(asked, int64_t(jack_frames_to_time(clock, frame)) - offset) : 0;
        const int64_t end = NowUsecs() + 500'000;
        // The first paint after the period it went in, once the input has it.
        auto held = [&] { return (dlg.Input()->HeldNotes()[0][key / 64] & (uint64_t(1) << (key % 64))) != 0; };
        int64_t painted = 0;
        while (NowUsecs() < end && !painted) {
            app.processEvents(QEventLoop::AllEvents, 1);
            if (held() && paints.last.load() > asked) painted = paints.last.load();
        }
        // The server's estimate of the period's start can run a little ahead
        // of our clock: never after the paint, never before the send was asked.
        if (sent && painted) {
            shown.push_back(double(painted - std::min(sent, painted)) / 1000.0);
            bound.push_back(double(painted - asked) / 1000.0);
        }
        else {
            ++missed;
            std::fprintf(stderr, "note %d (key %d) not seen: %s\n", i, key, !frame ? "the source did not send it" : "no paint with its mark");
        }
        source.Send({0x80, key, 64});
        settle(60);
    }
    std::printf("JACK dummy, %d frames at 48000 Hz; %d notes, %d not seen\n", period, notes, missed);
    for (auto* v : {&shown, &bound}) {
        std::sort(v->begin(), v->end());
        auto at = [&](double q) { return v->empty() ? 0.0 : (*v)[size_t(std::lround(q * double(v->size() - 1)))]; };
        std::printf("%s: median %.2f ms, p10 %.2f, p90 %.2f, max %.2f\n",
                    v == &shown ? "from the period it came in to its mark painted" : "from the send asked for (a bound)",
                    at(0.5), at(0.1), at(0.9), v->empty() ? 0.0 : v->back());
    }
    jack_client_close(clock);
    return 0;
}
