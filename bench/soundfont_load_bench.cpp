// From choosing a SoundFont to its first note, and the longest the window
// goes unanswered meanwhile, with the real dialog, the built-in synthesizer
// and its audio through a JACK dummy server started here. Each round loads
// General MIDI's FluidR3 (141 MB) and a small SoundFont in turn; a press is
// made right after each choice, and its note sounds once the load and the
// reset after it are done.
//
//   soundfont_load_bench [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "OutputSupport.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TimerPause.h"

namespace {

const std::string kGeneralMidi = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Sample {
    double loadMs = 0, firstNoteMs = 0, longestGapMs = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    JackServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the JACK dummy server\n");
        return 1;
    }
    QApplication app(argc, argv);
    const std::string small = WriteTestSoundfont("bench-square.sf2", {{0, 0, "Square Lead"}});
    SynthOptions options = WithSoundfonts(JackAudioOptions(), {small}, 1);
    CQuinelDlg dlg(OutputOver(Backends(std::make_unique<SynthBackend>(options, NoReport())), NoReport(), TimerPause()));
    dlg.show();
    auto* synth = dynamic_cast<SynthPort*>(dlg.Output().OpenedPort());
    if (!synth) return 1;
    synth->Engine();

    // A tick every millisecond: the gap between two is how long the window
    // did not answer.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);

    auto measure = [&](const std::string& font) {
        Sample s;
        for (int i = 0; i < 50; ++i) app.processEvents(QEventLoop::AllEvents, 5);  // quiet before
        const qint64 start = clock.nsecsElapsed();
        lastTick = start;
        longest = 0;
        dlg.LoadSoundfont(QString::fromStdString(font));
        const uint8_t on[3] = {0x90, 69, 100};
        while (clock.nsecsElapsed() - start < 20'000'000'000) {
            app.processEvents(QEventLoop::AllEvents, 1);
            if (s.loadMs == 0 && !dlg.Output().LoadingSoundfont()) {
                s.loadMs = double(clock.nsecsElapsed() - start) / 1e6;
                // A press as soon as the load is over (one played during it is
                // dropped, not played late); it waits behind the reset.
                dlg.Output().SendMidi(3, on);
            }
            // FluidSynth's API waits while a soundfont loads: asked only
            // once the load is over, so the asking blocks nothing.
            if (!dlg.Output().LoadingSoundfont() && !dlg.Output().Resetting() && synth->Engine().KeyedVoices() > 0) break;
        }
        s.firstNoteMs = double(clock.nsecsElapsed() - start) / 1e6;
        s.longestGapMs = double(longest) / 1e6;
        const uint8_t off[3] = {0x80, 69, 64};
        dlg.Output().SendMidi(3, off);
        return s;
    };

    std::vector<double> load[2], note[2], gap[2];
    for (int r = 0; r < rounds; ++r) {
        int i = 0;
        for (const std::string& font : {kGeneralMidi, small}) {
            const Sample s = measure(font);
            std::printf("round %d %-9s loaded %8.1f ms, first note %8.1f ms, longest unanswered %5.2f ms\n", r + 1,
                        i == 0 ? "FluidR3" : "small", s.loadMs, s.firstNoteMs, s.longestGapMs);
            load[i].push_back(s.loadMs), note[i].push_back(s.firstNoteMs), gap[i].push_back(s.longestGapMs);
            ++i;
        }
    }
    for (int i : {0, 1})
        std::printf("median %-9s loaded %8.1f ms, first note %8.1f ms, longest unanswered %5.2f ms (max %.2f)\n",
                    i == 0 ? "FluidR3" : "small", Median(load[i]), Median(note[i]), Median(gap[i]),
                    *std::max_element(gap[i].begin(), gap[i].end()));
    return 0;
}
