// Developer tool: the keyboard window alone, with the initial settings, on
// the built-in synthesizer (or the output given as the first argument).
#include <QApplication>

#include "CKeyWnd.h"
#include "SystemBackends.h"
#include "TimerPause.h"

namespace {
struct InitialSettings : SettingsSource {
    DialogEntries ReadForPress() override { return {}; }
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InitialSettings settings;
    auto report = MidiOutput::StderrReport();
    auto output = std::make_unique<MidiOutput>(SystemBackends(report), TimerPause(), report);
    CKeyWnd keyboard(settings, std::move(output));
    if (argc > 1) {
        const auto& table = keyboard.Output().PortCapsTable();
        for (int i = 0; i < kPortRecords; ++i)
            if (table[i].name == argv[1]) keyboard.Output().OpenPort(i);
    }
    keyboard.setWindowTitle("Keyboard");
    keyboard.show();
    return app.exec();
}
