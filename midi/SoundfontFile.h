#pragma once

#include <string>

// What keeps a file from being read as a soundfont before its contents are
// looked at: "not found", "is a directory", "is not a regular file" (a pipe,
// a device), "cannot be read (Permission denied)", "is empty". Empty when
// nothing does. Never blocks (a pipe is not opened).
std::string SoundfontFileProblem(const std::string& path);
