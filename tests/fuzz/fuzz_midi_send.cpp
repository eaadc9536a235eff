// Arbitrary bytes and counts into SendMidi on the built-in synthesizer: no
// crash, no hang, and only well-formed messages are taken; a well-formed one
// is refused only while the synth's queue is full, never once it has drained.
#include <cstdint>
#include <cstdlib>

#include "MidiMessage.h"
#include "MidiOutput.h"
#include "OfflineSynthPort.h"

namespace {
MidiOutput& Output() {
    static MidiOutput* output = [] {
        std::vector<std::unique_ptr<PortBackend>> b;
        b.push_back(OfflineSynthBackend(SynthOptions::Defaults(), [](const std::string&) {}));
        auto* out = new MidiOutput(std::move(b), MidiOutput::NoPause(), [](const std::string&) {});
        out->StartOutput();
        return out;
    }();
    return *output;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiOutput& out = Output();
    auto* port = static_cast<OfflineSynthPort*>(out.OpenedPort());
    // Each message: one byte for the count (0..15, so too-long ones occur), then its bytes.
    size_t i = 0;
    while (i < size) {
        const uint32_t count = data[i++] & 0x0F;
        const uint32_t avail = uint32_t(std::min<size_t>(count, size - i));
        const MidiStatus expected = CheckMessage(avail, data + i);
        MidiStatus got = out.SendMidi(avail, data + i);
        if (expected == MidiStatus::Ok && got == MidiStatus::Dropped) {
            // The pace lets so many Note Ons in a period; inputs full of them fill the queue.
            port->RenderUntilPlayed();
            got = out.SendMidi(avail, data + i);
        }
        if ((expected == MidiStatus::Ok) != (got == MidiStatus::Ok)) std::abort();
        i += avail;
    }
    // Let the synth run a little on what it took.
    float l[64], r[64];
    port->Render(l, r, 64);
    return 0;
}
