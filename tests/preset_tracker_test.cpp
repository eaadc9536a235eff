/*
 * Replays short MIDI sequences through PresetTracker and checks which messages it says may load
 * samples. Each case starts with a fresh tracker, and the expected answers build on the steps
 * before them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PresetTracker.h"

namespace {

using Msg = std::vector<uint8_t>;

// Each step: a message, and whether it may make the synth load samples.
struct Step {
    Msg msg;
    bool mayLoad;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

// General MIDI System On as a SysEx to all devices; it may load samples itself.
const Msg kGmOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

TEST(PresetTracker, OnlyReselectingWhatTheChannelHasIsFree) {
    // A bank change is free but counts at the next program change: program 4, bank LSB 8, then
    // program 4 again may load. In "a reset clears the bank", the last program 4 would be free had
    // bank 8 outlived the reset.
    const Case cases[] = {
        {"first program on a channel", {{{0xC0, 40}, true}, {{0xC0, 40}, false}}},
        {"the press after its hint", {{{0xB0, 0, 0}, false}, {{0xB0, 32, 0}, false}, {{0xC0, 48}, true},
                                      {{0xB0, 0, 0}, false}, {{0xB0, 32, 0}, false}, {{0xC0, 48}, false},
                                      {{0x90, 60, 127}, false}}},
        {"a typed bank", {{{0xC0, 4}, true}, {{0xB0, 32, 8}, false}, {{0xC0, 4}, true}, {{0xC0, 4}, false}}},
        {"bank MSB", {{{0xC0, 4}, true}, {{0xB0, 0, 127}, false}, {{0xC0, 4}, true}}},
        {"channels apart", {{{0xC0, 40}, true}, {{0xC1, 40}, true}, {{0xC0, 40}, false}, {{0xC1, 40}, false}}},
        {"a reset forgets", {{{0xC0, 40}, true}, {kGmOn, true}, {{0xC0, 40}, true}}},
        {"a reset clears the bank", {{{0xB0, 32, 8}, false}, {{0xC0, 4}, true}, {kGmOn, true},
                                     {{0xC0, 4}, true}, {{0xB0, 32, 8}, false}, {{0xC0, 4}, true}}},
        {"system reset", {{{0xC0, 40}, true}, {{0xFF}, true}, {{0xC0, 40}, true}}},
        {"notes and controllers are free", {{{0x95, 60, 127}, false}, {{0xB5, 7, 100}, false},
                                            {{0xE5, 0, 64}, false}, {{0x85, 60, 64}, false}}},
    };
    for (const Case& c : cases) {
        PresetTracker t;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Msg& m = c.steps[i].msg;
            // Ask before Apply: once applied, a first program 40 would already be the channel's
            // own and look free.
            EXPECT_EQ(t.MayLoad(uint32_t(m.size()), m.data()), c.steps[i].mayLoad) << c.what << ", step " << i;
            t.Apply(uint32_t(m.size()), m.data());
        }
    }
}

}  // namespace
