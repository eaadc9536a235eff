#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "TestSupport.h"

extern char** environ;

namespace {

// A process of its own that outlives the test's: told each child's PID as
// it starts and as it is stopped, it stops those left once the test's end
// of the pipe closes, however the test ended (a crash, an abort, a
// timeout's kill), so nothing the test started stays behind. Forked once,
// before the first child; it does only what is safe after a fork.
int Watchdog() {
    static const int fd = [] {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return -1;
        const pid_t pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            setsid();  // a kill of the test's process group leaves it
            const int devnull = open("/dev/null", O_RDWR);
            for (int std = 0; std < 3; ++std) dup2(devnull, std);
            for (int other = 3; other < 4096; ++other)
                if (other != p[0]) close(other);
            static pid_t alive[4096];
            size_t count = 0;
            int32_t said;
            while (read(p[0], &said, sizeof said) == sizeof said) {
                if (said > 0 && count < 4096) alive[count++] = said;
                for (size_t i = 0; said < 0 && i < count; ++i)
                    if (alive[i] == -said) alive[i--] = alive[--count];
            }
            for (size_t i = 0; i < count; ++i) kill(alive[i], SIGTERM);
            if (count) {
                const timespec second{1, 0};
                nanosleep(&second, nullptr);
                for (size_t i = 0; i < count; ++i) kill(alive[i], SIGKILL);
            }
            _exit(0);
        }
        close(p[0]);
        return p[1];
    }();
    return fd;
}

void Tell(int32_t said) {
    if (Watchdog() >= 0) [[maybe_unused]] const ssize_t n = write(Watchdog(), &said, sizeof said);
}

}  // namespace

bool Child::Start(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Watchdog();  // before the child, which it must not hold a pipe of
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    if (rc == 0) Tell(pid_);
    return rc == 0;
}

void Child::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const bool gone = PollUntil(1.0, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
    if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Tell(-pid_);
    pid_ = -1;
}

void Child::Forget() {
    Tell(-pid_);
    pid_ = -1;
}

void StartWatching() { Watchdog(); }
void Watch(pid_t pid) { Tell(pid); }
void Unwatch(pid_t pid) { Tell(-pid); }

void Child::Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

void Child::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Tell(-pid_);
    pid_ = -1;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& stdoutPath, double timeoutSeconds) {
    Child child;
    if (!child.Start(argv, stdoutPath)) return -1;
    int status = 0;
    const pid_t pid = child.Pid();
    const bool done = PollUntil(timeoutSeconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!done) return -1;  // the Child's destructor kills it
    // The poll has reaped it, and the system may reuse the PID, so the destructor must not signal
    // it.
    child.Forget();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
