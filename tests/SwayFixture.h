#pragma once

#include <QImage>

#include <sys/types.h>

#include <string>
#include <vector>

#include "Process.h"

// A Wayland desktop for one test, as a user runs one: headless sway
// (WLR_BACKENDS=headless, no input devices of its own), run as an
// unprivileged user with a runtime folder of its own (mode 0700). When the
// tests run as root, that user is "quinel-test", made if missing. All that
// the test starts on the desktop runs as that user too (As): the program,
// its JACK server and peer, the input client, the screenshots.
class SwayDesktop {
public:
    static constexpr const char* kUser = "quinel-test";
    static constexpr const char* kJackServer = "quinel-test";
    SwayDesktop() = default;
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;
    ~SwayDesktop();
    // One output of width x height logical pixels at scale 1; false, with
    // the reason in Failure(), when sway does not come up.
    bool Start(int width = 1280, int height = 720);
    const std::string& Failure() const { return failure_; }
    // argv as the desktop's user, in its environment: XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY, SWAYSOCK, HOME (the runtime folder), XDG_CONFIG_HOME
    // (its config folder), the JACK
    // server's name; no DISPLAY.
    std::vector<std::string> As(std::vector<std::string> argv) const;
    // swaymsg with these words; its exit status, what it printed in out.
    int Msg(const std::vector<std::string>& words, std::string* out = nullptr) const;
    // The whole layout now, taken with grim (at the output's scale).
    QImage Screenshot(const std::string& name) const;
    // A program of the build's, where the desktop's user can run it: the
    // build tree itself may sit in a folder only its owner can enter (a
    // checkout in a 0700 folder, root's home), so for another user it is
    // copied into the runtime folder first, with the helpers beside it.
    std::string Runnable(const std::string& binary) const;
    // A file of the user's, in the runtime folder.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The desktop's user: an ordinary one, whoever runs the test.
    uid_t Uid() const { return uid_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    std::string dir_;
    std::string failure_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int width_ = 0, height_ = 0;
    Child sway_;
};

// A child whose stdin and stdout are pipes of ours, stopped by its PID.
class PipedChild {
public:
    PipedChild() = default;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    ~PipedChild() { Stop(); }
    bool Start(const std::vector<std::string>& argv);
    bool WriteLine(const std::string& line);
    // The next line it prints, without its newline; empty once it has said
    // nothing for that long, or ended.
    std::string ReadLine(double seconds = 5);
    // Its stdin closed, then SIGKILL if it has not ended within two seconds.
    void Stop();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

// Our own pointer and keyboard on the desktop (tests/wayland/wayland_input):
// each command waits until the compositor has taken it.
class WaylandInput {
public:
    ~WaylandInput() { Stop(); }
    bool Start(const SwayDesktop& desktop, const std::string& layout = "us");
    // The layout's size in logical pixels, once the output's scale has changed.
    void SetLayout(int width, int height) {
        extent_ = std::to_string(kSub * width) + " " + std::to_string(kSub * height);
    }
    // "move X Y", "press left", "keydown 30", ...; false when it failed.
    bool Do(const std::string& command);
    // The pointer to pixel x, y of the layout, in logical pixels, an eighth
    // of one in: the compositor scales an absolute position in floating
    // point, and the pixel's own corner may come out a hair short of it.
    bool Move(int x, int y) {
        return Do("move " + std::to_string(kSub * x + 1) + " " + std::to_string(kSub * y + 1) + " " + extent_);
    }
    bool Click(int x, int y, const std::string& button = "left") {
        return Move(x, y) && Do("press " + button) && Do("release " + button);
    }
    bool Key(int code) { return Do("keydown " + std::to_string(code)) && Do("keyup " + std::to_string(code)); }
    void Stop();

private:
    static constexpr int kSub = 8;  // steps of a logical pixel in a position
    PipedChild client_;
    std::string extent_;
};

// A JACK dummy server of the desktop's user, which that user's clients
// reach (a server's sockets are its user's own).
class UserJack {
public:
    ~UserJack() { jackd_.Stop(); }
    bool Start(const SwayDesktop& desktop);
    // jack_lsp as the user lists port.
    bool HasPort(const std::string& port) const;

private:
    const SwayDesktop* desktop_ = nullptr;
    Child jackd_;
};
