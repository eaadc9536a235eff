#pragma once

#include <array>
#include <string>
#include <vector>

// The audio paths by name, in order of preference (the order tried when the
// user names none), and what they need of the environment: what the program
// knows of them before the synthesizer's library is in (AudioPaths.h has the
// rest, one entry for each name, in this order).
inline constexpr std::array<const char*, 4> kAudioPathNames = {"jack", "pipewire", "pulseaudio", "alsa"};

std::vector<std::string> AudioPathNames();
// "jack, pipewire, pulseaudio, alsa"
std::string AudioPathList();
// Sets what the paths' audio clients read from the environment, where the
// user has not: call it as the program starts, before any thread that reads
// the environment (setenv beside a getenv on another thread is unsafe).
void SetAudioEnvironment(int sampleRate, int periodSize);
