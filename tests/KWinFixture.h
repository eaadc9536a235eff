#pragma once

#include <string>
#include <vector>

#include "Process.h"

// A Wayland desktop with a touch screen, for one test: KWin's virtual
// backend under a D-Bus session of its own, each started and stopped by
// PID, with a runtime folder of its own (mode 0700). Touch comes from KWin's
// fake input (KWIN_WAYLAND_NO_PERMISSION_CHECKS lets our client use it).
// kwin_wayland has a file capability, which drops the environment it is
// given: a copy without it runs. A window rule puts QUINEL's window, with
// no frame, at the layout's top left, so its own pixels are the layout's.
class KWinDesktop {
public:
    KWinDesktop() = default;
    KWinDesktop(const KWinDesktop&) = delete;
    KWinDesktop& operator=(const KWinDesktop&) = delete;
    ~KWinDesktop() { Stop(); }
    // False, with the reason in Failure(), when KWin does not come up.
    bool Start(int width = 1280, int height = 800);
    void Stop();
    const std::string& Failure() const { return failure_; }
    // Words for env that put a program on this desktop (Wayland, Qt's
    // Wayland platform, the runtime folder).
    std::vector<std::string> Env() const;

private:
    std::string dir_, failure_;
    Child dbus_, kwin_;
};
