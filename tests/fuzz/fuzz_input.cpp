// Arbitrary events from each kind of input into the input, with Device
// switches, Thru, the Track's channel and sources going in between: nothing
// the input started is left sounding, held or bent on either output once
// the last switch has ended it, and the synthesizer it played into is
// silent; the queues neither run over nor under (the sanitizers watch).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "MidiInput.h"
#include "OfflineSynthPort.h"

namespace {

// What a port was left with once everything it took has played.
class Tracker final : public MidiPort {
public:
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override {
        Take(count, bytes);
        return MidiStatus::Ok;
    }
    bool Thru(InputKind, uint32_t count, const uint8_t* bytes, uint32_t) override {
        Take(count, bytes);
        return true;
    }
    bool Clean() const { return notes_.empty() && pedals_.empty() && bent_.empty(); }

private:
    void Take(uint32_t count, const uint8_t* b) {
        if (count != 3) return;
        const int kind = b[0] & 0xF0, ch = b[0] & 0x0F;
        if (kind == 0x90 && b[2] > 0) notes_.insert(ch * 128 + b[1]);
        if (kind == 0x80 || (kind == 0x90 && b[2] == 0)) notes_.erase(ch * 128 + b[1]);
        if (kind == 0xB0 && b[1] == 64) b[2] >= 64 ? void(pedals_.insert(ch)) : void(pedals_.erase(ch));
        if (kind == 0xB0 && (b[1] == 120 || b[1] == 123))
            for (int n = 0; n < 128; ++n) notes_.erase(ch * 128 + n);
        if (kind == 0xE0) b[1] != 0 || b[2] != 0x40 ? void(bent_.insert(ch)) : void(bent_.erase(ch));
    }
    std::set<int> notes_, pedals_, bent_;
};

OfflineSynthPort& Synth() {
    static OfflineSynthPort* synth = new OfflineSynthPort(SynthOptions::Defaults(), [](const std::string&) {});
    return *synth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiInput input([](const std::string&) {});
    Tracker tracker;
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
                // An event of up to 15 bytes from one kind: whatever its bytes
                // (running status, a cut SysEx, real-time bytes inside).
                const uint32_t count = std::min<uint32_t>(op & 0x0F, uint32_t(size - i));
                input.Take(InputKind((op >> 4) % kInputKinds), count, data + i);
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
            default:
                input.SourceGone(InputKind(op % kInputKinds));
                input.Poll(sendTo(at));
                break;
        }
    }
    input.SetTarget(nullptr);
    input.EndAll(sendTo(at));
    if (!tracker.Clean()) std::abort();
    synth.RenderUntilPlayed();
    // A few periods more: a voice that All Sound Off stopped counts as
    // gone once a rendered period has reported it.
    float l[256], r[256];
    synth.Render(l, r, 256);
    if (synth.Engine().KeyedVoices() != 0) std::abort();
    return 0;
}
