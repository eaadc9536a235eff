// The one function the synthesizer's library exports (SynthModule.h).
#include "SynthModule.h"
#include "SynthPort.h"

extern "C" __attribute__((visibility("default"))) MidiPort* quinel_synth_make_port_v1(const SynthOptions& options,
                                                                                       const ReportFn& report) {
    // MakePort's unique_ptr takes ownership of it.
    return new SynthPort(options, report);
}

// MakePort casts dlsym's pointer to this type unchecked, so a changed signature has to fail here,
// at compile time.
static_assert(std::is_same_v<decltype(&quinel_synth_make_port_v1), synth_module::MakePortFn>);
