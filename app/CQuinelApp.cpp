#include "CQuinelApp.h"

#include <QApplication>
#include <QTimer>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "AppIcon.h"
#include "CommandLine.h"
#include "CQuinelDlg.h"
#include "KeptSetup.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "SetupKeeper.h"
#include "TakeSaver.h"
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

// Whether a Wayland compositor answers where Qt's Wayland platform will
// look: WAYLAND_DISPLAY (wayland-0 if unset) in XDG_RUNTIME_DIR, or a path.
bool WaylandReachable() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;  // handed over by a launcher
    const QByteArray name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QByteArray("wayland-0") : qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!name.startsWith('/') && runtime.isEmpty()) {
        std::fprintf(stderr, "quinel: cannot reach a Wayland compositor: XDG_RUNTIME_DIR is not set\n");
        return false;
    }
    const QByteArray path = name.startsWith('/') ? name : runtime + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool ok = size_t(path.size()) < sizeof address.sun_path;
    if (ok) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
    }
    if (!ok) std::fprintf(stderr, "quinel: cannot reach the Wayland compositor \"%s\"\n", name.constData());
    return ok;
}

// Qt aborts (and dumps core) when its platform cannot start; say so in one
// line instead. The X11 platform and Wayland's alone are checked (a list of
// platforms falls back by itself; the others report well).
// display: the one Qt's X11 platform will open (-display NAME, else DISPLAY).
bool DisplayReachable(const QByteArray& platform, const QByteArray& display, XConnection& held) {
    if (platform.startsWith("wayland") && !platform.contains(';')) return WaylandReachable();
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
    // What was kept, with the command line over it.
    KeptSetup kept(choices.fresh ? QString() : KeptSetup::DefaultPath(), report);
    KeptValues start = kept.Read();
    SoundfontChoice soundfont = choices.soundfont;
    if (soundfont.path.empty() && !start.soundfont.empty()) soundfont = {start.soundfont, SoundfontFrom::Kept};
    start.computerKeyboard |= choices.computerKeyboard;
    start.performance |= choices.performance;
    start.velocity = choices.velocity.value_or(start.velocity);
    start.velocityByHeight |= choices.velocityByHeight;
    start.keys = choices.keys.value_or(start.keys);
    start.keyLayout = choices.keyLayout.value_or(start.keyLayout);
    if (choices.noteNames && start.naming.keys == NoteNaming::Keys::Off) start.naming.keys = NoteNaming::Keys::C;
    start.second.mode = choices.partsMode.value_or(start.second.mode);
    start.second.splitNote = choices.splitNote.value_or(start.second.splitNote);
    start.second.channel = choices.secondChannel.value_or(start.second.channel);
    start.second.program = choices.secondProgram.value_or(start.second.program);
    start.latch |= choices.latch;
    auto output = std::make_unique<MidiOutput>(SystemBackends(report, soundfont), TimerPause(), report);
    output->SetStartPort(choices.device);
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
    dialog.Takes().SetKeptTakes(KeptTakes(choices.fresh ? QString() : KeptTakes::DefaultFolder()));
    auto* keeper = new SetupKeeper(dialog, kept, start);
    keeper->Apply();
    CloseOnSignals(dialog);
    // MIDI input comes up once the window shows: its JACK client's opening
    // costs tens of milliseconds.
    QTimer::singleShot(0, &dialog, [&dialog, &choices, keeper, report] {
        auto input = std::make_unique<MidiInput>(report);
        AddSystemInputs(*input, report);
        MidiInput& in = *input;
        dialog.SetMidiInput(std::move(input));
        keeper->ApplyInput(!choices.midiIn.empty(), report);
        for (const std::string& name : choices.midiIn) in.ConnectMatching(name);
    });
    dialog.exec();
    dialog.Takes().KeepAtExit(report);
    keeper->Flush();
    return 0;
}
