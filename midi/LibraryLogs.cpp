/*
 * Installs empty handlers in both libraries, process-wide, on the first call only.
 */
#include "LibraryLogs.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <mutex>

namespace {
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJack(const char*) {}
}  // namespace

void QuietLibraryLogs() {
    static std::once_flag once;
    // A second thread arriving meanwhile waits here, so it returns with the handlers set.
    std::call_once(once, [] {
        jack_set_error_function(&IgnoreJack);
        jack_set_info_function(&IgnoreJack);
        snd_lib_error_set_handler(&IgnoreAlsaError);
    });
}
