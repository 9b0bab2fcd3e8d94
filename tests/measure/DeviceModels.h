#pragma once
// Simulated devices under test with known properties, applied to one
// channel of the test signal.
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "measure/TestSignal.h"
#include "measure/WaveData.h"

namespace orv::measure::test {

// A device under test: what comes out for what goes in.
using Device = std::function<std::vector<double>(const std::vector<double>&)>;

// A device that only amplifies, by `db`.
Device Gain(double db);

// Delayed by a whole or fractional number of samples, band-limited.
std::vector<double> Delayed(const std::vector<double>& x, double samples);

// An RBJ biquad: the coefficients and their exact response.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    static Biquad LowPass(double hz, double q, int32_t rate);
    static Biquad HighPass(double hz, double q, int32_t rate);
    static Biquad Peaking(double hz, double q, double gainDb, int32_t rate);
    std::vector<double> Apply(const std::vector<double>& x) const;
    std::complex<double> At(double hz, int32_t rate) const;
};

// A memoryless curve giving harmonic k of a sine of the given amplitude at
// levelsDb[k - 2] relative to the fundamental (Chebyshev polynomials).
std::vector<double> Distorted(const std::vector<double>& x, double amplitude,
                              const std::vector<double>& levelsDb);

// White Gaussian noise of the given RMS added, from a fixed seed.
std::vector<double> WithNoise(const std::vector<double>& x, double rms, uint32_t seed);

// As recorded by a clock running ppm faster than the player's.
std::vector<double> Resampled(const std::vector<double>& x, double ppm);

// Through a linear-phase low-pass that passes everything below 0.95 hz and
// nothing above hz, a raised-cosine slope between.
std::vector<double> LowPassed(const std::vector<double>& x, double hz, int32_t rate);

// Through a room: the direct sound and, from 5 ms on, a tail of white noise
// starting `tailDb` below it that decays by 60 dB in rt60 seconds.
std::vector<double> Reverberant(const std::vector<double>& x, double rt60, double tailDb, int32_t rate,
                                uint32_t seed);

// The signal of the settings through one device per channel, as a recording.
Audio Recorded(const SweepSettings& s, const std::vector<Device>& devices, double tail = 0.0);

}  // namespace orv::measure::test
