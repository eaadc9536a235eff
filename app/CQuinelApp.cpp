#include "CQuinelApp.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include "AppIcon.h"
#include "CommandLine.h"
#include "CQuinelDlg.h"
#include "MidiOutput.h"
#include "SignalQuit.h"
#include "StderrReport.h"
#include "SystemBackends.h"
#include "TimerPause.h"
#include "Texts.h"

namespace {

// Qt's value option -name (or --name) on the command line, else the environment variable.
QByteArray OptionOrEnv(int argc, char** argv, const char* name, const char* env) {
    const QByteArray single = QByteArray("-") + name, dashes = QByteArray("--") + name;
    for (int i = 1; i + 1 < argc; ++i)
        if (single == argv[i] || dashes == argv[i]) return argv[i + 1];
    return qgetenv(env);
}

// The check's own connection to the X server, kept until Qt has its own: an
// X server with no other client resets itself when the last one leaves,
// and Qt would then wait tens of ms for that.
using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Qt aborts (and dumps core) when its platform cannot start; say so in one
// line instead. Only the X11 platform is checked: the others report well.
// display: the one Qt's X11 platform will open (-display NAME, else DISPLAY).
bool DisplayReachable(const QByteArray& platform, const QByteArray& display, XConnection& held) {
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
    if (platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty()) return true;
    if (display.isEmpty()) {
        std::fprintf(stderr, "quinel: cannot open a display: DISPLAY is not set\n");
        return false;
    }
    held.reset(xcb_connect(display.constData(), nullptr));
    const bool ok = held && !xcb_connection_has_error(held.get());
    if (!ok) std::fprintf(stderr, "quinel: cannot open the display \"%s\"\n", display.constData());
    return ok;
}

}  // namespace

int CQuinelApp::Run(int argc, char** argv) {
    CommandLineChoices choices;
    if (const auto status = HandleCommandLine(argc, argv, choices)) return *status;
    XConnection check(nullptr, &xcb_disconnect);
    if (!DisplayReachable(OptionOrEnv(argc, argv, "platform", "QT_QPA_PLATFORM"),
                          OptionOrEnv(argc, argv, "display", "DISPLAY"), check))
        return 1;
    const ReportFn report = StderrReport();
    auto output = std::make_unique<MidiOutput>(SystemBackends(report, choices.soundfont), TimerPause(), report);
    // Listing the ports (a JACK client's opening takes tens of ms) runs
    // beside Qt's own start, unless Qt is about to take a launcher's startup
    // id out of the environment: a getenv on another thread then is unsafe.
    if (!qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID") && !qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        output->BeginEnumeration();
    QApplication app(argc, argv);
    check.reset();
    output->BeginEnumeration();
    QApplication::setApplicationName(texts::kAppName);
    QApplication::setApplicationVersion(texts::kVersion);
    QApplication::setOrganizationName(QString::fromUtf8(texts::kOrganisation));
    QApplication::setWindowIcon(AppIcon());
    QApplication::setDesktopFileName("quinel");

    CQuinelDlg dialog(std::move(output));
    if (choices.computerKeyboard) dialog.SetComputerKeyboard(true);
    if (choices.performance) dialog.SetPerformanceControls(true);
    if (choices.velocity != kMaxVelocity) dialog.SetVelocity(choices.velocity);
    if (choices.velocityByHeight) dialog.SetVelocityByHeight(true);
    CloseOnSignals(dialog);
    dialog.exec();
    return 0;
}
