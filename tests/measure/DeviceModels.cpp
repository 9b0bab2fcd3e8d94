/*
 * Simulated impairments for measurement tests, applied to one channel of samples at a time: gain,
 * fractional delay, biquad filters, Chebyshev-polynomial harmonics, seeded Gaussian noise,
 * clock-rate stretching, a smooth spectral low-pass and convolution with a decaying noise tail.
 * The sample-processing functions return a copy the same length as their input. Recorded builds
 * the sweep with MakeSignal, deinterleaves it per channel with silence appended, runs channel c
 * through devices[c] and interleaves the results into an Audio, so devices needs at least Channels
 * entries.
 */
#include "DeviceModels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "measure/Fft.h"
#include "measure/Resample.h"

namespace orv::measure::test {

// The returned Device captures db by value; -6 dB scales every sample by about 0.501.
Device Gain(double db)
{
    return [db](const std::vector<double>& x) {
        std::vector<double> y(x);
        for (double& v : y)
            v *= std::pow(10.0, db / 20.0);
        return y;
    };
}

namespace {
constexpr double kPi = std::numbers::pi;
}

std::vector<double> Delayed(const std::vector<double>& x, double samples)
{
    // Padding by the delay rounded up plus 1024 keeps the circular shift from wrapping the end of
    // the signal onto its start before the result is cut back to x.size().
    const size_t n = FastSize(x.size() + static_cast<size_t>(std::ceil(samples)) + 1024);
    Spectrum X = Forward(x, n);
    // Multiplying bin k by a phase of -2πk·samples/n shifts the signal by samples, including
    // fractions of a sample.
    for (size_t k = 0; k < X.size(); ++k)
        X[k] *= std::polar(1.0, -2.0 * kPi * static_cast<double>(k) * samples / static_cast<double>(n));
    // The Nyquist bin of a fractional delay has no real value; the sweep has nothing there.
    if (n % 2 == 0)
        X.back() = 0.0;
    std::vector<double> y = Inverse(X, n);
    y.resize(x.size());
    return y;
}

Biquad Biquad::LowPass(double hz, double q, int32_t rate)
{
    // Every coefficient is divided by a0, so Apply and At treat the leading feedback coefficient
    // as 1.
    const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad Biquad::HighPass(double hz, double q, int32_t rate)
{
    const double w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad Biquad::Peaking(double hz, double q, double gainDb, int32_t rate)
{
    // A is the square root of the linear gain, so the response at hz reaches 10^(gainDb/20).
    const double A = std::pow(10.0, gainDb / 40), w = 2 * kPi * hz / rate, alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w), a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

std::vector<double> Biquad::Apply(const std::vector<double>& x) const
{
    std::vector<double> y(x.size());
    // The filter state starts at zero, so each call filters from rest and calls do not affect one
    // another.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i];
    }
    return y;
}

std::complex<double> Biquad::At(double hz, int32_t rate) const
{
    // z1 is z^-1 on the unit circle at hz, giving the same transfer function that Apply runs.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

std::vector<double> Distorted(const std::vector<double>& x, double amplitude,
                              const std::vector<double>& levelsDb)
{
    std::vector<double> gains;
    for (double db : levelsDb)
        gains.push_back(std::pow(10.0, db / 20));
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // For a sinusoid of exactly this amplitude, u = cos θ and T_k(cos θ) = cos kθ, so
        // levelsDb[k-2] sets harmonic k relative to the fundamental; {-40} adds a second harmonic
        // at 1% of amplitude.
        const double u = x[i] / amplitude;
        double t0 = 1, t1 = u, sum = u;
        // The Chebyshev recurrence T_k = 2u·T_(k-1) - T_(k-2) runs from T_2 upward.
        for (size_t k = 2; k < levelsDb.size() + 2; ++k) {
            const double t2 = 2 * u * t1 - t0;
            sum += gains[k - 2] * t2;
            t0 = t1;
            t1 = t2;
        }
        y[i] = amplitude * sum;
    }
    return y;
}

std::vector<double> WithNoise(const std::vector<double>& x, double rms, uint32_t seed)
{
    // A fixed seed makes the noise identical on every run.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, rms);
    std::vector<double> y(x);
    for (double& v : y)
        v += noise(gen);
    return y;
}

std::vector<double> Resampled(const std::vector<double>& x, double ppm)
{
    // The recorder's sample m is the player's time m / (1 + ppm 1e-6).
    return Stretched(x, 0.0, 1.0 / (1.0 + ppm * 1e-6));
}

std::vector<double> LowPassed(const std::vector<double>& x, double hz, int32_t rate)
{
    const size_t n = FastSize(x.size());
    Spectrum X = Forward(x, n);
    for (size_t k = 0; k < X.size(); ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        // The gain falls as a raised cosine from 1 at 0.95·hz to 0 at hz; with hz 20000 it passes
        // below 19000, halves at 19500 and stops above 20000.
        const double t = std::clamp((f - 0.95 * hz) / (0.05 * hz), 0.0, 1.0);
        X[k] *= 0.5 + 0.5 * std::cos(kPi * t);
    }
    std::vector<double> y = Inverse(X, n);
    y.resize(x.size());
    return y;
}

std::vector<double> Reverberant(const std::vector<double>& x, double rt60, double tailDb, int32_t rate,
                                uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, tailDb / 20.0));
    // The response has the direct sound at h[0], a 5 ms gap, then noise starting at tailDb and
    // falling 60 dB over rt60 seconds.
    const auto start = static_cast<size_t>(0.005 * rate), length = static_cast<size_t>(rt60 * rate);
    std::vector<double> h(start + length, 0.0);
    h[0] = 1.0;
    for (size_t i = start; i < h.size(); ++i)
        h[i] =
            noise(gen) * std::pow(10.0, -3.0 * static_cast<double>(i - start) / static_cast<double>(length));
    // n covers x plus h, so the spectral product is a linear convolution without wrap-around.
    const size_t n = FastSize(x.size() + h.size());
    Spectrum X = Forward(x, n);
    const Spectrum H = Forward(h, n);
    for (size_t k = 0; k < X.size(); ++k)
        X[k] *= H[k];
    std::vector<double> y = Inverse(X, n);
    y.resize(x.size());
    return y;
}

Audio Recorded(const SweepSettings& s, const std::vector<Device>& devices, double tail)
{
    const std::vector<float> signal = MakeSignal(s);
    const auto channels = static_cast<size_t>(s.Channels);
    // tail seconds of zeros are appended, rounded to whole frames.
    const auto frames = signal.size() / channels + static_cast<size_t>(std::llround(tail * s.Rate));
    Audio a;
    a.Rate = s.Rate;
    a.Channels = s.Channels;
    a.Samples.resize(frames * channels);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<double> x(frames, 0.0);
        for (size_t i = 0; i < signal.size() / channels; ++i)
            x[i] = signal[i * channels + c];
        const std::vector<double> y = devices[c](x);
        for (size_t i = 0; i < x.size(); ++i)
            a.Samples[i * channels + c] = static_cast<float>(y[i]);
    }
    return a;
}

}  // namespace orv::measure::test
