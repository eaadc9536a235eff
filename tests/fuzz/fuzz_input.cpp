// Arbitrary events from each kind of input into the input, with Device
// switches, Thru, the Track's channel and sources going in between: nothing
// the input started is left sounding, held or bent on either output once
// the last switch has ended it, and the synthesizer it played into is
// silent; the queues neither run over nor under (the sanitizers watch).
#include <cstdint>
#include <cstdlib>

#include "LedgerPort.h"
#include "MidiInput.h"
#include "OfflineSynthPort.h"

namespace {

OfflineSynthPort& Synth() {
    static OfflineSynthPort* synth = new OfflineSynthPort(SynthOptions::Defaults(), [](const std::string&) {});
    return *synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiInput input([](const std::string&) {});
    LedgerPort tracker;
    OfflineSynthPort& synth = Synth();
    // Each input from the synthesizer as a reset leaves it, whatever the one
    // before left (a mode, a controller).
    for (uint8_t ch = 0; ch < 16; ++ch)
        for (const uint8_t cc : {120, 121, 123, 127, 64, 66}) {
            const uint8_t reset[3] = {uint8_t(0xB0 | ch), cc, 0};
            synth.Send(3, reset);
        }
    synth.RenderUntilPlayed();
    MidiPort* ports[2] = {&tracker, &synth};
    int at = 0;
    auto sendTo = [&](int port) {
        return [&, port](uint32_t count, const uint8_t* bytes) { return ports[port]->Send(count, bytes); };
    };
    input.SetTarget(ports[at]);
    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op >> 5) {
            case 0: case 1: case 2: case 3: {
                // An event of up to 15 bytes from one kind and one of its
                // sources: whatever its bytes (running status, a cut SysEx,
                // real-time bytes inside).
                const uint32_t count = std::min<uint32_t>(op & 0x0F, uint32_t(size - i));
                input.Take(InputKind((op >> 4) % kInputKinds), count, data + i, kNoFrame, 0, (op >> 4) / kInputKinds);
                i += count;
                break;
            }
            case 4: {  // a Device switch
                input.SetTarget(nullptr);
                input.EndAll(sendTo(at));
                at = 1 - at;
                input.SetTarget(ports[at]);
                break;
            }
            case 5:
                input.SetThru(op & 1, sendTo(at));
                break;
            case 6:
                input.SetOnTrackChannel(op & 1);
                input.SetTrackChannel(op >> 1 & 0x0F);
                break;
            default:  // a kind's sources gone, or one of them
                if (op & 0x10)
                    input.SourceGone(InputKind(op % kInputKinds), (op >> 2) & 3);
                else
                    input.SourceGone(InputKind(op % kInputKinds));
                input.Poll(sendTo(at));
                break;
        }
    }
    input.SetTarget(nullptr);
    input.EndAll(sendTo(at));
    if (!tracker.Left().empty()) std::abort();
    synth.RenderUntilPlayed();
    // A few periods more: a voice that All Sound Off stopped counts as
    // gone once a rendered period has reported it.
    float l[256], r[256];
    synth.Render(l, r, 256);
    if (synth.Engine().KeyedVoices() != 0) std::abort();
    return 0;
}
