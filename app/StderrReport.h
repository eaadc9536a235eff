#pragma once

#include "Report.h"

// The program's one-line diagnostics, on stderr as "quinel: <line>".
ReportFn StderrReport();
