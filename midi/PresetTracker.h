#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Follows, from the bytes alone, what each channel of the built-in synth
// will have selected once the queued messages are played, to tell which
// messages may make FluidSynth load or free a preset's samples (slow: disk
// reads, milliseconds). It errs on the side of "may": only a Program Change
// that selects again what its channel already has is known to be free.
// Used on the sending thread only.
class PresetTracker {
public:
    // count and bytes: one message that CheckMessage accepts.
    bool MayLoad(uint32_t count, const uint8_t* bytes) const;
    // Takes the message into account; call once it is on its way.
    void Apply(uint32_t count, const uint8_t* bytes);

private:
    struct Selection {
        uint8_t bankMsb, bankLsb, program;
        bool operator==(const Selection&) const = default;
    };
    std::optional<Selection> NextSelection(uint32_t count, const uint8_t* bytes) const;

    std::array<uint8_t, 16> bankMsb_{};  // bank the next Program Change selects from
    std::array<uint8_t, 16> bankLsb_{};
    // What the channel plays now; unknown until a Program Change we saw.
    std::array<std::optional<Selection>, 16> selected_{};
};
