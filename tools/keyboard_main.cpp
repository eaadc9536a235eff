// Developer tool: the keyboard window alone, with the initial settings, on
// the built-in synthesizer (or the output given as the first argument).
#include <QApplication>

#include "CKeyWnd.h"
#include "StderrReport.h"
#include "SystemBackends.h"
#include "TimerPause.h"

namespace {
struct InitialSettings : SettingsSource {
    DialogEntries ReadForPress() override { return {}; }
    int32_t TrackIndex() const override { return 0; }
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitialSettings settings;
    const ReportFn report = StderrReport();
    MidiOutput output(SystemBackends(report), TimerPause(), report);
    CKeyWnd keyboard(settings, output.Sender());
    output.SetBeforePortClose([&keyboard] { keyboard.EndAllNotes(); });
    output.StartOutput();
    if (argc > 1) {
        const auto& table = output.PortCapsTable();
        for (int i = 0; i < kPortRecords; ++i)
            if (table[i].name == argv[1]) output.OpenPort(i);
    }
    keyboard.setWindowTitle("Keyboard");
    keyboard.show();
    const int status = app.exec();
    output.StopOutput();
    return status;
}
