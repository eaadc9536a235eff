/*
 * Brings up a Wayland desktop for a test in steps that depend on each other: folders and a window
 * rule, then a D-Bus daemon, then KWin, which is told where to find both. Each server is taken as
 * ready when its socket appears in the test's folder. A step that fails leaves its reason in
 * failure_ and ends the start.
 */
#include "KWinFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"

namespace {
constexpr const char* kSocket = "wayland-quinel";
}  // namespace

bool KWinDesktop::Start(int width, int height) {
    namespace fs = std::filesystem;
    dir_ = TempPath("kwin");
    fs::create_directories(dir_ + "/run");
    fs::create_directories(dir_ + "/config");
    chmod((dir_ + "/run").c_str(), 0700);
    std::error_code error;
    // With an error code, a missing kwin_wayland becomes a reported failure instead of an
    // exception.
    fs::copy_file("/usr/bin/kwin_wayland", dir_ + "/kwin_wayland", fs::copy_options::overwrite_existing, error);
    if (error) {
        failure_ = "no kwin_wayland to copy: " + error.message();
        return false;
    }
    std::ofstream(dir_ + "/config/kwinrulesrc") << "[General]\ncount=1\nrules=1\n\n[1]\n"
                                                   "Description=QUINEL at the top left\n"
                                                   "noborder=true\nnoborderrule=2\n"
                                                   "position=0,0\npositionrule=2\n"
                                                   "wmclass=quinel\nwmclassmatch=1\n";
    const std::string bus = "unix:path=" + dir_ + "/bus";
    if (!dbus_.Start({"dbus-daemon", "--session", "--address=" + bus, "--nofork", "--nopidfile"})) {
        failure_ = "dbus-daemon did not start";
        return false;
    }
    if (!PollUntil(5, [&] { return fs::exists(dir_ + "/bus"); })) {
        failure_ = "no D-Bus session";
        return false;
    }
    // The variables are set through env for KWin alone, so the test's own environment stays as it
    // was.
    if (!kwin_.Start({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "XDG_RUNTIME_DIR=" + dir_ + "/run",
                      "XDG_CONFIG_HOME=" + dir_ + "/config", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                      "QT_QPA_PLATFORM=offscreen", dir_ + "/kwin_wayland", "--virtual", "--no-lockscreen",
                      "--no-global-shortcuts", "--socket", kSocket, "--width", std::to_string(width), "--height",
                      std::to_string(height)},
                     dir_ + "/kwin.log")) {
        failure_ = "kwin_wayland did not start";
        return false;
    }
    if (!PollUntil(15, [&] { return fs::exists(dir_ + "/run/" + kSocket); })) {
        failure_ = "KWin did not come up: " + Slurp(dir_ + "/kwin.log");
        return false;
    }
    return true;
}

void KWinDesktop::Stop() {
    // KWin goes first, as it is a client of the bus.
    kwin_.Stop();
    dbus_.Stop();
}

std::vector<std::string> KWinDesktop::Env() const {
    // DISPLAY is removed so that the program cannot end up on an X server; the socket and runtime
    // folder must be those KWin was started with.
    return {"env", "-u", "DISPLAY", "WAYLAND_DISPLAY=" + std::string(kSocket), "XDG_RUNTIME_DIR=" + dir_ + "/run",
            "QT_QPA_PLATFORM=wayland"};
}
