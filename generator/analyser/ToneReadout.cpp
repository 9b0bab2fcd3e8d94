#include "generator/analyser/ToneReadout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "generator/analyser/Windows.h"
#include "measure/Fft.h"

namespace orv::analyser {

namespace {

using Complex = std::complex<double>;
constexpr double kBandBottomHz = 20.0;
constexpr int kLastHarmonic = 10;
constexpr int kFitRounds = 8;

double PowerDb(double v) { return 10.0 * std::log10(v); }

// Solves the n x n system m x = v in place (Gaussian elimination with
// pivoting); false when it is singular.
template <size_t N>
bool Solve(std::array<std::array<double, N>, N>& m, std::array<double, N>& v)
{
    for (size_t c = 0; c < N; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        if (m[pivot][c] == 0.0)
            return false;
        std::swap(m[c], m[pivot]);
        std::swap(v[c], v[pivot]);
        for (size_t r = c + 1; r < N; ++r) {
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k < N; ++k)
                m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    for (size_t c = N; c-- > 0;) {
        for (size_t k = c + 1; k < N; ++k)
            v[c] -= m[c][k] * v[k];
        v[c] /= m[c][c];
    }
    return true;
}

// A sine a cos(w t) + b sin(w t) + c, t counted from the block's middle.
struct Sine {
    double A = 0.0, B = 0.0, C = 0.0, W = 0.0;
};

// Weighted least squares: three parameters at a fixed frequency first, then
// Gauss-Newton rounds that also move the frequency. The weights (a
// low-leakage window) keep harmonics and other tones out of the fit.
Sine FitSine(const std::vector<double>& x, const std::vector<double>& w, double radPerSample)
{
    const size_t n = x.size();
    const double middle = static_cast<double>(n - 1) / 2.0;
    Sine s;
    s.W = radPerSample;
    for (int round = 0; round < kFitRounds; ++round) {
        const bool withFrequency = round > 0;
        std::array<std::array<double, 4>, 4> m{};
        std::array<double, 4> v{};
        Complex z = std::polar(1.0, -s.W * middle);
        const Complex step = std::polar(1.0, s.W);
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) - middle;
            const double basis[4] = {z.real(), z.imag(), 1.0,
                                     withFrequency ? t * (-s.A * z.imag() + s.B * z.real()) : 0.0};
            for (size_t r = 0; r < 4; ++r) {
                v[r] += w[i] * basis[r] * x[i];
                for (size_t c = r; c < 4; ++c)
                    m[r][c] += w[i] * basis[r] * basis[c];
            }
            z *= step;
        }
        for (size_t r = 0; r < 4; ++r)
            for (size_t c = 0; c < r; ++c)
                m[r][c] = m[c][r];
        if (!withFrequency) {
            std::array<std::array<double, 3>, 3> m3{};
            std::array<double, 3> v3{};
            for (size_t r = 0; r < 3; ++r) {
                v3[r] = v[r];
                for (size_t c = 0; c < 3; ++c)
                    m3[r][c] = m[r][c];
            }
            if (!Solve(m3, v3))
                return s;
            s.A = v3[0], s.B = v3[1], s.C = v3[2];
            continue;
        }
        if (!Solve(m, v))
            return s;
        s.A = v[0], s.B = v[1], s.C = v[2];
        s.W += v[3];
        if (std::fabs(v[3]) < 1e-13)
            break;
    }
    return s;
}

// The amplitude of the component at radPerSample, through the window.
double AmplitudeAt(const std::vector<double>& x, const std::vector<double>& w, double windowSum, double radPerSample)
{
    Complex sum = 0.0;
    Complex z = 1.0;
    const Complex step = std::polar(1.0, -radPerSample);
    for (size_t i = 0; i < x.size(); ++i) {
        sum += w[i] * x[i] * z;
        z *= step;
    }
    return 2.0 * std::abs(sum) / windowSum;
}

// The mean square of x within the band, from its spectrum (Parseval).
double BandMeanSquare(const std::vector<double>& x, double rateHz)
{
    const size_t n = measure::FastSize(x.size());
    const measure::Spectrum s = measure::Forward(x, n);
    const double binHz = rateHz / static_cast<double>(n);
    const double top = BandTopHz(rateHz);
    double sum = 0.0;
    for (size_t k = 1; k < s.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f >= kBandBottomHz && f <= top)
            sum += std::norm(s[k]);
    }
    return 2.0 * sum / (static_cast<double>(n) * static_cast<double>(x.size()));
}

}  // namespace

double BandTopHz(double rateHz)
{
    return std::min(20000.0, 0.95 * rateHz / 2.0);
}

ToneReadout ReadTone(const std::vector<double>& block, double rateHz)
{
    ToneReadout r;
    const size_t n = block.size();
    if (n < 64 || !(rateHz > 0.0))
        return r;
    double mean = 0.0;
    for (const double v : block)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = block[i] - mean;

    const std::vector<double> w = WindowOf(FftWindow::BlackmanHarris7, n);
    double windowSum = 0.0;
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) {
        windowed[i] = w[i] * x[i];
        windowSum += w[i];
    }
    const size_t fftSize = measure::FastSize(n);
    const measure::Spectrum s = measure::Forward(windowed, fftSize);
    const double binHz = rateHz / static_cast<double>(fftSize);
    const double top = BandTopHz(rateHz);
    std::vector<double> band;
    size_t peak = 0;
    for (size_t k = 1; k + 1 < s.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f < kBandBottomHz || f > top)
            continue;
        band.push_back(std::norm(s[k]));
        if (peak == 0 || std::norm(s[k]) > std::norm(s[peak]))
            peak = k;
    }
    if (band.empty())
        return r;
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2), band.end());
    const double median = band[band.size() / 2];
    const double peakPower = peak == 0 ? 0.0 : std::norm(s[peak]);
    if (peakPower <= 0.0 || PowerDb(peakPower) < PowerDb(median) + kToneProminenceDb) {
        const double noise = BandMeanSquare(x, rateHz);
        if (noise > 0.0)
            r.NoiseDbfs = PowerDb(noise);
        return r;
    }

    // Between bins by a parabola through the logarithms of the peak and its
    // neighbours, then the fit.
    const double l = std::log(std::norm(s[peak - 1]) + 1e-300);
    const double c = std::log(peakPower);
    const double h = std::log(std::norm(s[peak + 1]) + 1e-300);
    const double curve = l - 2.0 * c + h;
    const double offset = curve < 0.0 ? std::clamp(0.5 * (l - h) / curve, -0.5, 0.5) : 0.0;
    const double start = 2.0 * std::numbers::pi * (static_cast<double>(peak) + offset) / static_cast<double>(fftSize);
    const Sine fit = FitSine(x, w, start);
    const double amplitude = std::hypot(fit.A, fit.B);
    if (!(amplitude > 0.0) || !(fit.W > 0.0) || fit.W >= std::numbers::pi)
        return r;
    const double hz = fit.W * rateHz / (2.0 * std::numbers::pi);
    r.FrequencyHz = hz;
    r.LevelDbfs = 20.0 * std::log10(amplitude);

    double harmonics = 0.0;
    bool anyHarmonic = false;
    for (int k = 2; k <= kLastHarmonic && k * hz <= top; ++k) {
        const double a = AmplitudeAt(x, w, windowSum, k * fit.W);
        harmonics += a * a;
        anyHarmonic = true;
    }
    if (anyHarmonic)
        r.ThdDb = harmonics > 0.0 ? PowerDb(harmonics / (amplitude * amplitude)) : -400.0;

    const double middle = static_cast<double>(n - 1) / 2.0;
    std::vector<double> residual(n);
    Complex z = std::polar(1.0, -fit.W * middle);
    const Complex step = std::polar(1.0, fit.W);
    for (size_t i = 0; i < n; ++i) {
        residual[i] = x[i] - fit.C - fit.A * z.real() - fit.B * z.imag();
        z *= step;
    }
    const double rest = BandMeanSquare(residual, rateHz);
    r.ThdNDb = rest > 0.0 ? PowerDb(rest / (amplitude * amplitude / 2.0)) : -400.0;
    return r;
}

}  // namespace orv::analyser
