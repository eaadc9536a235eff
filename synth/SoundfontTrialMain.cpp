// quinel-soundfont-trial FILE SECONDS BYTES: loads FILE with FluidSynth,
// every sample, within SECONDS of CPU time and BYTES of address space; the
// exit status says how it went (see SoundfontTrial.h). Run by QUINEL before
// it loads a soundfont from outside, so that whatever the file does to the
// reader happens here.
#include <fluidsynth.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "SoundfontTrial.h"

namespace {
// AddressSanitizer's shadow takes terabytes of address space: under it, the
// limit on that would stop the trial before it starts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

bool g_outOfMemory = false;
void Log(int, const char* message, void*) {
    if (message && std::strstr(message, "Out of memory")) g_outOfMemory = true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return kTrialNotUsable;
    const rlim_t seconds = std::strtoull(argv[2], nullptr, 10), bytes = std::strtoull(argv[3], nullptr, 10);
    const rlimit cpu{seconds, seconds + 1}, memory{bytes, bytes};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0 || (kLimitAddressSpace && setrlimit(RLIMIT_AS, &memory) != 0))
        return kTrialNotUsable;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, &Log, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return kTrialOutOfMemory;
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) return kTrialOutOfMemory;
    const int id = fluid_synth_sfload(synth, argv[1], 1);
    // Every preset read, as the Program list reads their names.
    if (fluid_sfont_t* font = id >= 0 ? fluid_synth_get_sfont_by_id(synth, id) : nullptr) {
        fluid_sfont_iteration_start(font);
        while (fluid_preset_t* preset = fluid_sfont_iteration_next(font)) fluid_preset_get_name(preset);
    }
    // Out at once: what FluidSynth holds goes with the process (and a leak
    // check at exit, under a sanitizer, is not the trial's verdict).
    _exit(g_outOfMemory ? kTrialOutOfMemory : id >= 0 ? kTrialLoaded : kTrialNotUsable);
}
