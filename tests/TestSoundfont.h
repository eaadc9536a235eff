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

// The file's bytes.
std::string TestSoundfontBytes(const std::vector<TestPreset>& presets);
// Writes it to a file named name in a scratch folder of its own; its path.
std::string WriteTestSoundfont(const std::string& name, const std::vector<TestPreset>& presets);
