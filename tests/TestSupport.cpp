/*
 * Small helpers over the standard streams and POSIX calls for files, temporary names and time.
 */
#include "TestSupport.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TempPath(const std::string& tag) {
    return std::string(P_tmpdir) + "/quinel-" + tag + "-" + std::to_string(getpid());
}

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying, so the product is computed in 64 bits.
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
