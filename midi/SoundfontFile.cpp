/*
 * Checks a path in steps, from stat through open to a read of at most four bytes, and returns the
 * first problem met as a phrase, or an empty string.
 */
#include "SoundfontFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string SoundfontFileProblem(const std::string& path) {
    auto because = [](const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; };
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "not found" : because("cannot be reached", errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return because("cannot be read", errno);
    char head[4];
    const ssize_t n = read(fd, head, sizeof head);
    // Kept before close, which may overwrite errno; it means something only when n is negative.
    const int error = errno;
    close(fd);
    if (n < 0) return because("cannot be read", error);
    if (n == 0) return "is empty";
    return "";
}
