/*
 * Measures the level and pitch of mono float samples and extracts such samples from a WAV file.
 * Fundamental finds the shortest repeat in time by sliding the signal over itself, while
 * SpectralPeak tries one frequency after another and keeps the loudest. FirstChannelOfWav returns
 * a vector that the measuring functions can take. Nothing is kept between calls.
 */
#include "AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "TestSupport.h"

double Rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

double Peak(const std::vector<float>& s) {
    double peak = 0;
    for (float v : s) peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

double Fundamental(const std::vector<float>& s, int rate, double lo, double hi) {
    const int minLag = int(rate / hi), maxLag = int(rate / lo);
    // Two of the longest periods are needed, so that s[i + lag] stays inside the block for each
    // lag tried. At 48000 Hz and lo = 60, maxLag is 800 and a block under 1600 samples gives 0.
    if (int(s.size()) < 2 * maxLag) return 0;
    const int n = int(s.size()) - maxLag;
    std::vector<double> r(maxLag + 1, 0.0);
    double energy = 0;
    for (int i = 0; i < n; ++i) energy += double(s[i]) * s[i];
    if (energy <= 0) return 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += double(s[i]) * s[i + lag];
        r[lag] = sum / energy;
    }
    // The first lag whose correlation comes close to the best is the period;
    // taking the first avoids octave errors at twice the period.
    const double best = *std::max_element(r.begin() + minLag, r.end());
    if (best < 0.3) return 0;
    // Both end lags are left out because a peak is judged, and refined, by its two neighbours.
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // Parabolic interpolation for a sub-sample period.
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denom = a - 2 * b + c;
            // With a = 0.8, b = 1.0 and c = 0.9 the shift is 0.5 * -0.1 / -0.3 = 0.17 of a sample,
            // towards the higher neighbour.
            const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0;
            return rate / (lag + shift);
        }
    }
    return 0;
}

double SpectralPeak(const std::vector<float>& s, int rate, double lo, double hi, double step) {
    // Starting below zero lets the first candidate win even in silence, which therefore gives lo,
    // not 0.
    double bestF = 0, bestMag = -1;
    const double n = double(s.size());
    for (double f = lo; f <= hi; f += step) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / rate;
        for (size_t i = 0; i < s.size(); ++i) {
            // Hann window keeps neighbouring partials from leaking in.
            const double win = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n);
            re += win * s[i] * std::cos(w * double(i));
            im += win * s[i] * std::sin(w * double(i));
        }
        const double mag = re * re + im * im;
        if (mag > bestMag) bestMag = mag, bestF = f;
    }
    return bestF;
}

std::vector<float> FirstChannelOfWav(const std::string& path) {
    const std::string wav = Slurp(path);
    uint16_t channels = 0, bits = 0;
    std::vector<float> out;
    for (size_t pos = 12; pos + 8 <= wav.size();) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + pos + 4, 4);
        if (wav.compare(pos, 4, "fmt ") == 0 && size >= 16) {
            std::memcpy(&channels, wav.data() + pos + 10, 2);
            std::memcpy(&bits, wav.data() + pos + 22, 2);
        } else if (wav.compare(pos, 4, "data") == 0 && channels && bits == 16) {
            // The size in the header may exceed what the file holds, so the bytes really there set
            // the limit.
            const size_t frames = std::min<size_t>(size, wav.size() - pos - 8) / (2u * channels);
            for (size_t i = 0; i < frames; ++i) {
                int16_t v = 0;
                std::memcpy(&v, wav.data() + pos + 8 + i * 2 * channels, 2);
                out.push_back(float(v) / 32768.0f);
            }
            break;
        }
        // RIFF chunks are padded to an even length: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return out;
}
