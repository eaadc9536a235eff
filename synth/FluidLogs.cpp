/*
 * Silences FluidSynth's log and turns the error lines that report a dead driver into calls to
 * registered listeners. Adding a listener installs the handler first; a line that matches the path
 * table then goes to all listeners under one mutex.
 */
#include "FluidLogs.h"

#include <fluidsynth.h>

#include <map>
#include <mutex>

#include "AudioPaths.h"
#include "LibraryLogs.h"

namespace {
std::mutex g_listenersMutex;
std::map<uint64_t, std::function<void(const AudioPath&)>>& Listeners() {
    static std::map<uint64_t, std::function<void(const AudioPath&)>> listeners;
    return listeners;
}
uint64_t g_nextListener = 1;

// FluidSynth's errors stay unprinted; those who listen hear of a driver's
// death. Telling the line apart reads a constant table only.
void FluidError(int, const char* message, void*) {
    const AudioPath* dead = DeadPathOf(message);
    if (!dead) return;
    std::lock_guard lock(g_listenersMutex);
    // The mutex is held during these calls, so a listener must not add or remove one: that would
    // lock it twice on one thread.
    for (auto& [id, listener] : Listeners()) listener(*dead);
}
}  // namespace

void QuietFluidLogs() {
    QuietLibraryLogs();
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
        fluid_set_log_function(FLUID_ERR, &FluidError, nullptr);
    });
}

uint64_t AddDriverDeathListener(std::function<void(const AudioPath&)> listener) {
    QuietFluidLogs();
    std::lock_guard lock(g_listenersMutex);
    // Ids start at 1, so 0 can mean no listener, as in FluidDriverOutput's destructor.
    const uint64_t id = g_nextListener++;
    Listeners()[id] = std::move(listener);
    return id;
}

void RemoveDriverDeathListener(uint64_t id) {
    std::lock_guard lock(g_listenersMutex);
    Listeners().erase(id);
}
