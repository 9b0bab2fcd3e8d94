#pragma once
// Known signals for the live analysis tests: tones with harmonics and
// Gaussian noise of known level, interleaved as a capture delivers them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace orv::test {

struct ToneSpec {
    double Hz = 997.0;
    double LevelDbfs = -20.0;         // the fundamental's peak, a full-scale sine at 0
    std::vector<double> HarmonicsDb;  // 2nd, 3rd, ... against the fundamental
    double NoiseRmsDbfs = -400.0;     // white noise's RMS against full scale 1.0
};

inline std::vector<double> Tone(const ToneSpec& s, double rate, size_t frames, double startSeconds = 0.0,
                                unsigned seed = 1)
{
    std::vector<double> x(frames);
    const double a = std::pow(10.0, s.LevelDbfs / 20.0);
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, std::pow(10.0, s.NoiseRmsDbfs / 20.0));
    for (size_t i = 0; i < frames; ++i) {
        const double t = startSeconds + static_cast<double>(i) / rate;
        double v = a * std::sin(2.0 * std::numbers::pi * s.Hz * t + 0.3);
        for (size_t h = 0; h < s.HarmonicsDb.size(); ++h)
            v += a * std::pow(10.0, s.HarmonicsDb[h] / 20.0) *
                 std::sin(2.0 * std::numbers::pi * s.Hz * static_cast<double>(h + 2) * t +
                          0.1 * static_cast<double>(h));
        x[i] = v + (s.NoiseRmsDbfs > -300.0 ? gauss(random) : 0.0);
    }
    return x;
}

// The same samples on every channel, as 32-bit floats.
inline std::vector<float> Interleave(const std::vector<double>& x, int channels)
{
    std::vector<float> out(x.size() * static_cast<size_t>(channels));
    for (size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<float>(x[i]);
    return out;
}

inline std::vector<uint8_t> Bytes(const std::vector<float>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// White noise of RMS r within a band [lo, hi] of a rate: its share of the
// whole spectrum up to half the rate.
inline double BandNoiseDb(double rmsDbfs, double lo, double hi, double rate)
{
    return rmsDbfs + 10.0 * std::log10((hi - lo) / (rate / 2.0));
}

}  // namespace orv::test
