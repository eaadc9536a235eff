/*
 * Brings up a headless sway desktop in a scratch runtime folder and runs clients on it, as an
 * ordinary user even when the test is root. SwayDesktop::As builds the command prefix that the
 * screenshots, the swaymsg calls, the input helper and the JACK server all go through, so they
 * share one user and environment. PipedChild talks to a helper line by line over its stdin and
 * stdout, and WaylandInput uses it to send commands and wait for each answer.
 */
#include "SwayFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"


SwayDesktop::~SwayDesktop() {
    // Sway goes first, as its sockets and log lie in the folder removed next.
    sway_.Stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool SwayDesktop::Start(int width, int height) {
    width_ = width;
    height_ = height;
    uid_ = getuid();
    gid_ = getgid();
    if (uid_ == 0) {
        // sway will not run as root, and a user's limits are not root's.
        if (!getpwnam(kUser)) RunCommand({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser});
        // Looked up afresh, since useradd's own result is not checked: a null here covers its
        // failure too.
        const passwd* user = getpwnam(kUser);
        if (!user) {
            failure_ = std::string("cannot make the user ") + kUser;
            return false;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
    }
    char scratch[] = "/tmp/quinel-wayland-XXXXXX";
    if (!mkdtemp(scratch)) {
        failure_ = "no runtime folder";
        return false;
    }
    dir_ = scratch;
    const std::string config = Path("sway.conf");
    std::ofstream(config) << "output HEADLESS-1 resolution " << width << "x" << height << " position 0 0\n"
                          << "default_border none\nfocus_follows_mouse no\nxwayland disable\n"
                          // A window that can grow would be tiled: QUINEL's floats, at its own size,
                          // as a user of a tiling desktop sets it.
                          << "for_window [app_id=\"quinel\"] floating enable\n";
    // As root, the folder and configuration were made as root's, and sway under uid_ could not use
    // them. Otherwise the ids are the test's own and the owner stays the same.
    if (chown(dir_.c_str(), uid_, gid_) != 0 || chmod(dir_.c_str(), 0700) != 0 || chown(config.c_str(), uid_, gid_) != 0) {
        failure_ = "cannot hand the runtime folder to the user";
        return false;
    }
    // Its log on stdout, for a test that fails to say why.
    std::vector<std::string> argv = As({"sh", "-c",
                                        "WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman exec sway -c " +
                                            config + " 2>&1"});
    // setpriv, env and sh each exec what follows, so the process started here becomes sway itself
    // and a signal reaches it directly.
    if (!sway_.Start(argv, Path("sway.log"))) {
        failure_ = "sway did not start";
        return false;
    }
    if (!PollUntil(10, [&] { return access(Path("wayland-1").c_str(), F_OK) == 0 && access(Path("sway-ipc.sock").c_str(), F_OK) == 0; })) {
        failure_ = "sway did not come up: " + Slurp(Path("sway.log"));
        return false;
    }
    // The socket files alone do not prove that sway answers, so wait for a request to succeed.
    return PollUntil(5, [&] { return Msg({"-t", "get_outputs"}) == 0; });
}

std::string SwayDesktop::Runnable(const std::string& binary) const {
    if (uid_ == getuid()) return binary;
    namespace fs = std::filesystem;
    const fs::path from(binary), bin = fs::path(dir_) / "bin";
    std::error_code e;
    fs::create_directories(bin, e);
    if (chown(bin.c_str(), uid_, gid_) != 0) return binary;
    // The synthesizer's library and the SoundFont's trial come from beside the program.
    for (const fs::path& f :
         {from, from.parent_path() / "quinel-synth.so", from.parent_path() / "quinel-soundfont-trial"}) {
        if (!fs::exists(f)) continue;
        const fs::path to = bin / f.filename();
        // A copy made by an earlier call is kept, so a program rebuilt since then is not picked
        // up.
        if (!fs::exists(to)) fs::copy_file(f, to, e);
        if (chown(to.c_str(), uid_, gid_) != 0 || chmod(to.c_str(), 0755) != 0) return binary;
    }
    return (bin / from.filename()).string();
}

std::vector<std::string> SwayDesktop::As(std::vector<std::string> argv) const {
    std::vector<std::string> all;
    // Only root has to change user. As({"grim", "a.png"}) then becomes setpriv, env with its
    // variables, grim, a.png; for others it begins at env.
    if (getuid() == 0)
        all = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    for (const std::string& v : std::vector<std::string>{"env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config", "WAYLAND_DISPLAY=wayland-1",
                          "SWAYSOCK=" + Path("sway-ipc.sock"), std::string("JACK_DEFAULT_SERVER=") + kJackServer,
                          "JACK_NO_START_SERVER=1"})
        all.push_back(v);
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

int SwayDesktop::Msg(const std::vector<std::string>& words, std::string* out) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), words.begin(), words.end());
    const std::string said = Path("swaymsg.out");
    const int status = RunCommand(As(argv), said, 5);
    if (out) *out = Slurp(said);
    return status;
}

QImage SwayDesktop::Screenshot(const std::string& name) const {
    const std::string path = Path(name + ".png");
    if (RunCommand(As({"grim", path})) != 0) return {};
    return QImage(QString::fromStdString(path));
}

bool PipedChild::Start(const std::vector<std::string>& argv) {
    StartWatching();  // before the pipes, which it must not hold
    int toChild[2], fromChild[2];
    // Close-on-exec drops all four pipe ends at exec, while the dup2 copies on 0 and 1 stay open.
    // A child that kept toChild[1] would never see its own stdin end.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Start has already succeeded by the parent's view; a program that cannot run shows as an
        // empty ReadLine.
        _exit(127);
    }
    close(toChild[0]);
    // With this write end still open here, read would not report the end of output once the child
    // is gone.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (pid_ > 0) Watch(pid_);
    return pid_ > 0;
}

bool PipedChild::WriteLine(const std::string& line) {
    const std::string all = line + "\n";
    return in_ >= 0 && write(in_, all.data(), all.size()) == ssize_t(all.size());
}

std::string PipedChild::ReadLine(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // One read may bring several lines: of "ok\nmore\n" this call returns "ok" and "more"
        // waits in pending_ for the next.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            const std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        // Worked out again on each pass, so output trickling in without a newline cannot stretch
        // the deadline. Timeout, end of output and error all give an empty string, and a partial
        // line stays in pending_.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return {};
        char buffer[256];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, size_t(n));
    }
}

void PipedChild::Stop() {
    if (pid_ <= 0) return;
    // Closing its stdin is the child's cue to leave; it gets two seconds before SIGKILL.
    for (int* fd : {&in_, &out_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (!PollUntil(2, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Once reaped, the PID may be given to another process, which the watchdog must not kill.
    Unwatch(pid_);
    pid_ = -1;
}

bool WaylandInput::Start(const SwayDesktop& desktop, const std::string& layout) {
    SetLayout(desktop.Width(), desktop.Height());
    return client_.Start(desktop.As({desktop.Runnable(WAYLAND_INPUT_BINARY), layout})) && client_.ReadLine() == "ok";
}

bool WaylandInput::Do(const std::string& command) { return client_.WriteLine(command) && client_.ReadLine() == "ok"; }

void WaylandInput::Stop() {
    // Must come before Stop, which closes the pipe; after that WriteLine finds in_ at -1 and
    // writes nothing.
    client_.WriteLine("quit");
    client_.Stop();
}

bool UserJack::Start(const SwayDesktop& desktop) {
    // Kept as a pointer for HasPort, so the desktop must outlive its use here.
    desktop_ = &desktop;
    if (!jackd_.Start(desktop.As({"jackd", "-n", SwayDesktop::kJackServer, "-d", "dummy", "-r", "48000", "-p", "256"})))
        return false;
    return PollUntil(10, [&] { return HasPort("system:playback_1"); }, std::chrono::milliseconds(100));
}

bool UserJack::HasPort(const std::string& port) const {
    const std::string listed = desktop_->Path("jack_lsp.out");
    // Fails while the server is not up yet, as As forbids clients to start one; Start's polling
    // then looks again.
    if (RunCommand(desktop_->As({"jack_lsp"}), listed) != 0) return false;
    std::ifstream in(listed);
    std::string line;
    // Whole lines are compared, so system:playback_10 does not pass for system:playback_1.
    while (std::getline(in, line))
        if (line == port) return true;
    return false;
}
