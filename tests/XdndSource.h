#pragma once

#include <string>

// A drag and drop from another X client, as a file manager makes it: XDND
// version 5, offering one file as text/uri-list, dropped at (x, y) on the
// screen over the top-level window target (its X id). Answers the target's
// requests for the data meanwhile. Empty when the target took the drop,
// else what went wrong.
std::string XdndDropFile(unsigned long target, int x, int y, const std::string& path);
