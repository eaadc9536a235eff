#pragma once

#include <functional>
#include <string>

// Takes one line of diagnostics for the user. Callers say from which thread
// they report; the function must be safe to call from any of them.
using ReportFn = std::function<void(const std::string& line)>;
