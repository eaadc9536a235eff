#pragma once

#include <string>
#include <vector>

// What a listener would notice in a rendered block of mono audio.
double Rms(const std::vector<float>& samples);
double Peak(const std::vector<float>& samples);
// Fundamental frequency by autocorrelation, searched between lo and hi Hz;
// 0 when nothing periodic is found.
double Fundamental(const std::vector<float>& samples, int sampleRate, double lo = 60, double hi = 2000);
// Frequency of the strongest spectral component between lo and hi Hz.
double SpectralPeak(const std::vector<float>& samples, int sampleRate, double lo, double hi, double step = 0.25);

// A WAV file of 16-bit integer samples, as jack_rec writes it: its first
// channel; empty when it is not one.
std::vector<float> FirstChannelOfWav(const std::string& path);
