// What the grown keys cost: drawing their shapes at a size (the whole
// keyboard, as a change of marks redraws it), a full repaint of the window
// (offscreen), and a pointer's hit test. Against a frame at 60 Hz, 16.7 ms.
//
//   keys_paint_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "FakeSettings.h"
#include "KeyboardGeometry.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

// width, height in device pixels, line, keys.
void BM_Shapes(benchmark::State& state) {
    const KeyboardGeometry g(int(state.range(0)), int(state.range(1)), int(state.range(2)),
                             *KeyRange::OfKeys(int(state.range(3))));
    KeysImage::Look look;
    int key = 0;
    for (auto _ : state) {
        look.keys = {key++ % 48};  // a change of marks: all of it again
        benchmark::DoNotOptimize(KeysImage::ShapesImage(g, double(state.range(2)), look));
    }
}
BENCHMARK(BM_Shapes)
    ->Args({560, 72, 1, 48})
    ->Args({1040, 72, 1, 88})
    ->Args({1920, 300, 1, 88})
    ->Args({3840, 400, 2, 88})
    ->Args({3840, 1000, 2, 88})
    ->Unit(benchmark::kMillisecond);

// The window, logical size width x height, marks changing at each repaint;
// 0 x 0: the picture at its size, as before it grew.
void BM_Repaint(benchmark::State& state) {
    auto log = std::make_shared<RecordingLog>();
    FakeSettings source;
    auto output = RecordingOutput(log);
    output->StartOutput();
    QWidget host;
    auto* keys = new CKeyWnd(source, output->Sender(), &host);
    const bool grown = state.range(0) > 0;
    const QSize size = grown ? QSize(int(state.range(0)), int(state.range(1))) : QSize(560, 72);
    keys->SetGrowsFrom({560, 72});
    if (grown) keys->SetRange(*KeyRange::OfKeys(88));
    keys->setGeometry(QRect(QPoint(0, 0), size));
    host.resize(size);
    host.show();
    QApplication::processEvents();
    int key = 0;
    for (auto _ : state) {
        keys->SetInputMarks({key++ % 48}, 0);
        keys->repaint();
    }
    output->StopOutput();
}
BENCHMARK(BM_Repaint)->Args({0, 0})->Args({1920, 300})->Args({3840, 400})->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
    const KeyboardGeometry g(3840, 400, 1, *KeyRange::OfKeys(88));
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.Hit(x, (x * 7) % 400));
        x = (x + 37) % 3840;
    }
}
BENCHMARK(BM_HitTest);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
