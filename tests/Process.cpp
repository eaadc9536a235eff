/*
 * Starts child processes, signals them and reaps them by PID. A positive pid_ means a child not
 * yet reaped, and -1 means none, which turns Stop, Kill and Signal into no-ops. RunCommand builds
 * on this by polling for the exit itself and then making the Child forget the PID.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "TestSupport.h"

extern char** environ;

bool Child::Start(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

void Child::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // waitpid also reaps the child here, so the blocking wait below is only for one that had to be
    // killed.
    const bool gone = PollUntil(1.0, [&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
    if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void Child::Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

void Child::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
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
