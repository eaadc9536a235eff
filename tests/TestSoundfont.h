#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A SoundFont 2 file the tests make themselves: one instrument playing one
// looped sample, a square wave of kSquareHz at its root key 69 (so note 69
// sounds at kSquareHz, not at 440 Hz as a General MIDI A does), under each
// preset given.
struct TestPreset {
    int bank, program;
    std::string name;
};
inline constexpr int kSquareRate = 48000, kSquarePeriod = 100;
inline constexpr double kSquareHz = double(kSquareRate) / kSquarePeriod;  // 480 Hz

// The file's bytes. presetZones: the zones of each preset, each on the one
// instrument; instrumentZones: the instrument's, each on the sample. More
// than one of each makes FluidSynth's reader build presetZones times
// instrumentZones zones for every preset (a file crafted to exhaust it).
std::string TestSoundfontBytes(const std::vector<TestPreset>& presets, uint32_t presetZones = 1,
                               uint32_t instrumentZones = 1);
// Writes it to a file named name in a scratch folder of its own; its path.
std::string WriteTestSoundfont(const std::string& name, const std::vector<TestPreset>& presets,
                               uint32_t presetZones = 1, uint32_t instrumentZones = 1);
