/*
 * Hands out a stateless callback that adds the prefix and newline itself.
 */
#include "StderrReport.h"

#include <cstdio>

ReportFn StderrReport() {
    return [](const std::string& line) { std::fprintf(stderr, "quinel: %s\n", line.c_str()); };
}
