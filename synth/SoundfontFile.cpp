/*
 * Opens a path once and judges the result through the descriptor, so later checks and reads
 * concern that one file even if the path changes. The constructor leaves either an open descriptor
 * with its size and change time, or a problem text and no descriptor. Moves hand the descriptor
 * on, so one object at a time closes it.
 */
#include "SoundfontFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

SoundfontFile::SoundfontFile(const std::string& path) : path_(path) {
    auto because = [](const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; };
    // Not blocking: a pipe or a device at the path must not hold the opening.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        const int error = errno;
        problem_ = error == ENOENT ? "not found"
                   : error == EACCES ? because("cannot be read", error)
                                     : because("cannot be reached", error);
        return;
    }
    struct stat st{};
    // Asks the descriptor, not the path, so the answer is about the file really opened.
    if (fstat(fd_, &st) != 0) {
        problem_ = because("cannot be reached", errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem_ = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        problem_ = "is not a regular file";
    } else {
        size_ = uint64_t(st.st_size);
        // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
        changed_ = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        char head[4];
        // Opening proves little about reading, so a few bytes are tried; zero bytes means end of
        // file at the start.
        const ssize_t n = pread(fd_, head, sizeof head, 0);
        if (n < 0) problem_ = because("cannot be read", errno);
        else if (n == 0) problem_ = "is empty";
    }
    if (!problem_.empty()) {
        close(fd_);
        fd_ = -1;
    }
}

SoundfontFile::~SoundfontFile() {
    if (fd_ >= 0) close(fd_);
}

SoundfontFile::SoundfontFile(SoundfontFile&& other) noexcept
    : path_(std::move(other.path_)), problem_(std::move(other.problem_)), fd_(std::exchange(other.fd_, -1)),
      size_(other.size_), changed_(other.changed_) {}

SoundfontFile& SoundfontFile::operator=(SoundfontFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        path_ = std::move(other.path_);
        problem_ = std::move(other.problem_);
        // The source is left with -1, so its destructor closes nothing.
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        changed_ = other.changed_;
    }
    return *this;
}

std::string SoundfontFile::ReadPath() const {
    if (fd_ < 0) return path_;
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    return access(own.c_str(), R_OK) == 0 ? own : path_;
}
