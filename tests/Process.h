#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A child process started by the test and always stopped by its PID.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }
    bool Start(const std::vector<std::string>& argv, const std::string& stdoutPath = "/dev/null");
    // SIGTERM, then SIGKILL if it has not gone within a second.
    void Stop();
    void Kill();  // SIGKILL at once
    void Signal(int sig) const;
    pid_t Pid() const { return pid_; }
    void Forget();  // it has been reaped elsewhere

private:
    pid_t pid_ = -1;
};

// A child started otherwise (fork): what Child does for its own, so that it
// is stopped when the test ends however it ends. StartWatching before the
// fork; Watch once it has started, Unwatch once it has been reaped.
void StartWatching();
void Watch(pid_t pid);
void Unwatch(pid_t pid);

// Runs a command to its end; its exit status, or -1 if it could not start
// or outran the timeout (then it is killed).
int RunCommand(const std::vector<std::string>& argv, const std::string& stdoutPath = "/dev/null",
               double timeoutSeconds = 20);
