#include "SynthModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "SoundfontTrial.h"

namespace synth_module {
namespace {

struct Loaded {
    MakePortFn make = nullptr;
    std::string error;
};

Loaded Load() {
    // Only the file beside the program: no search path, no environment.
    const std::string path = FindBesideProgram(kFileName, R_OK);
    if (path.empty()) return {nullptr, std::string(kFileName) + " is not installed beside quinel"};
    // Kept for the whole run. It finds the rest of our code in the program.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return {nullptr, why ? std::string(why) : "cannot load " + path};
    }
    auto make = reinterpret_cast<MakePortFn>(dlsym(library, kMakePort));
    if (!make) return {nullptr, path + " is not this version's synthesizer"};
    return {make, {}};
}

}  // namespace

std::unique_ptr<MidiPort> MakePort(const SynthOptions& options, const ReportFn& report, std::string& error) {
    static const Loaded l = Load();
    if (!l.make) {
        error = "the built-in synthesizer cannot load: " + l.error;
        return nullptr;
    }
    return std::unique_ptr<MidiPort>(l.make(options, report));
}

}  // namespace synth_module
