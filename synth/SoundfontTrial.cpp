/*
 * Runs the trial program on a soundfont and turns the way it ends into one line of text, empty for
 * success. Limits are worked out from the file size and passed as arguments; the child applies
 * them to itself, while the parent polls, keeps a deadline of its own and kills when needed. The
 * helper is looked for relative to the running executable.
 */
#include "SoundfontTrial.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

// A 100 MiB file gets 10 s and 1712 MiB; a 1 GiB file gets 20 s and 12.5 GiB.
TrialLimits TrialLimitsFor(uint64_t fileBytes) {
    constexpr uint64_t kMiB = 1 << 20, kGiB = 1 << 30;
    // FluidSynth holds every sample in memory, as 16 bits (an SF3 unpacks to
    // about ten times its size), beside its own tables.
    const uint64_t memory = std::max<uint64_t>(kGiB, 12 * fileBytes + 512 * kMiB);
    const auto time = std::chrono::seconds(std::max<uint64_t>(10, 20 * fileBytes / kGiB));
    return {time, memory};
}

std::string TrySoundfont(const std::string& program, const std::string& path, const TrialLimits& limits, int fd,
                         const std::function<bool()>& stop) {
    const std::string time = std::to_string(limits.time.count()), bytes = std::to_string(limits.memoryBytes);
    // The open file becomes the child's descriptor 3, open across the exec.
    const std::string read = fd >= 0 ? "/proc/self/fd/3" : path;
    const char* argv[] = {program.c_str(), read.c_str(), time.c_str(), bytes.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int std : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, std, "/dev/null", std ? O_WRONLY : O_RDONLY, 0);
    if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, 3);
    // A group of its own, so a kill reaches whatever it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "could not be tried (" + program + " did not start)";
    using namespace std::chrono;
    // The child's own limit counts CPU time, which a blocked child doesn't use, so this one is
    // wall-clock. The extra second lets the child's limit strike first.
    const auto end = steady_clock::now() + limits.time + seconds(1);
    int status = 0;
    bool ended = false, stopped = false;
    // The child is checked first: one that has already ended keeps its result, whatever the
    // deadline or stop would say.
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && steady_clock::now() < end && !(stopped = stop && stop()))
        std::this_thread::sleep_for(milliseconds(10));
    if (!ended) {
        kill(-pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        waitpid(pid, &status, 0);
    }
    // Must come before the time check, as a stopped child also leaves ended false.
    if (stopped) return kTrialStopped;
    const std::string tooLong = "took more than " + time + " s to load";
    if (!ended || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) return tooLong;
    const std::string tooBig = "needs more than " + std::to_string(limits.memoryBytes >> 20) + " MB to load";
    // The parent's own kill was dealt with above, so a SIGKILL here came from elsewhere and is
    // taken as memory running out.
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? tooBig : "crashed the SoundFont reader";
    switch (WEXITSTATUS(status)) {
    case kTrialLoaded: return "";
    case kTrialOutOfMemory: return tooBig;
    default: return "is not a usable soundfont";
    }
}

std::string FindBesideProgram(const char* name, int mode) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path dir = self.parent_path();
    // For /usr/bin/x this tries /usr/bin, /usr, then /usr/libexec/quinel; the first match wins.
    for (const std::filesystem::path& candidate :
         {dir / name, dir.parent_path() / name, dir.parent_path() / "libexec" / "quinel" / name})
        if (access(candidate.c_str(), mode) == 0) return candidate.string();
    return {};
}

std::string FindTrialProgram() { return FindBesideProgram("quinel-soundfont-trial", X_OK); }
