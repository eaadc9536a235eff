// Choosing a SoundFont, with the real dialog, the built-in synthesizer and
// its audio through a JACK dummy server started here: how long the load
// takes, how soon a press made right after the choice sounds (on the
// SoundFont that plays, while the new one is read), how long the window goes
// unanswered meanwhile, and the one step in which the synthesizer cannot
// play (the new SoundFont put in place of the old). Each round loads General
// MIDI's FluidR3 (141 MB) and a small SoundFont in turn.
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
#include "SynthBackend.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TimerPause.h"

namespace {

const std::string kGeneralMidi = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Sample {
    double loadMs = 0, noteMs = -1, longestGapMs = 0;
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
    CQuinelDlg dlg(OutputOver(Backends(InProcessSynthBackend(options, NoReport())), NoReport(), TimerPause()));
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
        // Quiet before: the reset after the last load, and a moment more.
        const qint64 quiet = clock.nsecsElapsed();
        while (dlg.Output().Resetting() || clock.nsecsElapsed() - quiet < 300'000'000)
            app.processEvents(QEventLoop::AllEvents, 5);
        const qint64 start = clock.nsecsElapsed();
        lastTick = start;
        longest = 0;
        dlg.LoadSoundfont(QString::fromStdString(font));
        const uint8_t on[3] = {0x90, 69, 100}, off[3] = {0x80, 69, 64};
        dlg.Output().SendMidi(3, on);  // a press right after the choice
        while (clock.nsecsElapsed() - start < 20'000'000'000) {
            app.processEvents(QEventLoop::AllEvents, 1);
            const double ms = double(clock.nsecsElapsed() - start) / 1e6;
            if (s.noteMs < 0 && synth->Engine().KeyedVoices() > 0) s.noteMs = ms;
            if (s.loadMs == 0 && !dlg.Output().LoadingSoundfont()) s.loadMs = ms;
            if (s.loadMs > 0 && (s.noteMs >= 0 || ms > s.loadMs + 500)) break;
        }
        s.longestGapMs = double(longest) / 1e6;
        dlg.Output().SendMidi(3, off);
        return s;
    };

    std::vector<double> load[2], note[2], gap[2];
    for (int r = 0; r < rounds; ++r) {
        int i = 0;
        for (const std::string& font : {kGeneralMidi, small}) {
            const Sample s = measure(font);
            std::printf("round %d %-9s loaded %8.1f ms, the press sounded after %8.1f ms, longest unanswered %5.2f ms\n",
                        r + 1, i == 0 ? "FluidR3" : "small", s.loadMs, s.noteMs, s.longestGapMs);
            load[i].push_back(s.loadMs), note[i].push_back(s.noteMs), gap[i].push_back(s.longestGapMs);
            ++i;
        }
    }
    for (int i : {0, 1})
        std::printf("median %-9s loaded %8.1f ms, the press sounded after %8.1f ms (-1: never), longest unanswered %5.2f ms (max %.2f)\n",
                    i == 0 ? "FluidR3" : "small", Median(load[i]), Median(note[i]), Median(gap[i]),
                    *std::max_element(gap[i].begin(), gap[i].end()));

    // The step in which nothing plays: the read SoundFont put in place of the
    // one that plays (FluidSynth loads the samples of the presets the
    // channels choose), on an engine of its own with no audio.
    SynthOptions bare = WithSoundfonts(JackAudioOptions(), {small}, 0);
    bare.drivers = {};
    SynthEngine engine(bare, NoReport());
    engine.LoadSoundfont();
    std::vector<double> swap[2];
    for (int r = 0; r < std::max(rounds, 5); ++r) {
        int i = 0;
        for (const std::string& font : {kGeneralMidi, small}) {
            SynthEngine::Prepared p = engine.Prepare(font, false, engine.CurrentPresets());
            const auto t0 = std::chrono::steady_clock::now();
            engine.Install(std::move(p));
            swap[i++].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    for (int i : {0, 1})
        std::printf("swap %-9s median %6.2f ms, max %6.2f ms\n", i == 0 ? "FluidR3" : "small", Median(swap[i]),
                    *std::max_element(swap[i].begin(), swap[i].end()));
    return 0;
}
