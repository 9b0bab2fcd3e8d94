#include "measure/ToneAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "measure/Fft.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr size_t kMinSamples = 64;
constexpr double kSearchBins = 8.0;   // the window's main lobe reaches 7 bins out
constexpr int kFitRounds = 6;

// 7-term Blackman-Harris.
constexpr std::array<double, 7> kWindow = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                           0.06592544638803, 0.01081174209837, 0.00077658482522,
                                           0.00001388721735};

double WindowAt(size_t n, size_t size)
{
    const double t = 2.0 * kPi * static_cast<double>(n) / static_cast<double>(size - 1);
    double w = 0.0;
    for (size_t k = 0; k < kWindow.size(); ++k)
        w += (k % 2 == 0 ? 1.0 : -1.0) * kWindow[k] * std::cos(static_cast<double>(k) * t);
    return w;
}

double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-15)); }

// Solves the n x n system a x = b in place by Gaussian elimination with
// partial pivoting; false when it is singular.
template <size_t N>
bool Solve(std::array<std::array<double, N>, N>& a, std::array<double, N>& b)
{
    for (size_t col = 0; col < N; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < N; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 0.0))
            return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (size_t r = col + 1; r < N; ++r) {
            const double f = a[r][col] / a[col][col];
            for (size_t k = col; k < N; ++k)
                a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    for (size_t col = N; col-- > 0;) {
        for (size_t k = col + 1; k < N; ++k)
            b[col] -= a[col][k] * b[k];
        b[col] /= a[col][col];
    }
    return true;
}

// A sine, DC and (with withFrequency) the change of frequency fitted to x by
// least squares about the stretch's middle.
struct SineFit {
    double Omega = 0.0;  // radians per sample
    double A = 0.0, B = 0.0, C = 0.0;  // x ~ A cos(omega m) + B sin(omega m) + C, m from the middle
    double Centre = 0.0;
};

template <size_t N>
bool FitRound(const std::vector<double>& x, SineFit& f)
{
    std::array<std::array<double, N>, N> m{};
    std::array<double, N> v{};
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) - f.Centre;
        const double c = std::cos(f.Omega * t), s = std::sin(f.Omega * t);
        std::array<double, 4> col = {c, s, 1.0, t * (f.B * c - f.A * s)};
        for (size_t i = 0; i < N; ++i) {
            v[i] += col[i] * x[n];
            for (size_t j = 0; j <= i; ++j)
                m[i][j] += col[i] * col[j];
        }
    }
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            m[i][j] = m[j][i];
    if (!Solve(m, v))
        return false;
    f.A = v[0];
    f.B = v[1];
    f.C = v[2];
    if constexpr (N == 4)
        f.Omega += v[3];
    return true;
}

// The four-parameter fit (sine, DC and frequency) from a close start.
std::optional<SineFit> FitSine(const std::vector<double>& x, double omega)
{
    SineFit f;
    f.Omega = omega;
    f.Centre = static_cast<double>(x.size() - 1) / 2.0;
    if (!FitRound<3>(x, f))
        return std::nullopt;
    for (int round = 0; round < kFitRounds; ++round) {
        const double before = f.Omega;
        if (!FitRound<4>(x, f))
            return std::nullopt;
        if (std::fabs(f.Omega - before) < 1e-15 * std::fabs(before))
            break;
    }
    return f;
}

// The power of x within the band, Hann-windowed, optionally A-weighted:
// the bins' powers scaled so that a sine of amplitude A gives A^2 / 2.
double BandPower(const std::vector<double>& x, int32_t rate, bool aWeighting)
{
    const size_t n = FastSize(x.size());
    std::vector<double> w(x.size());
    double sumSquares = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(x.size()));
        w[i] = h * x[i];
        sumSquares += h * h;
    }
    const Spectrum X = Forward(w, n);
    const Band band = AudioBand(rate);
    double power = 0.0;
    for (size_t k = 1; k < X.size(); ++k) {
        const double hz = static_cast<double>(k) * rate / static_cast<double>(n);
        if (hz < band.LowHz || hz > band.HighHz)
            continue;
        const double weight = aWeighting ? AWeight(hz) : 1.0;
        power += 2.0 * std::norm(X[k]) * weight * weight;
    }
    return power / (static_cast<double>(n) * sumSquares);
}

std::vector<double> WithoutMean(std::vector<double> x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v;
    const double mean = x.empty() ? 0.0 : sum / static_cast<double>(x.size());
    for (double& v : x)
        v -= mean;
    return x;
}

}  // namespace

double AWeight(double hz)
{
    const double f2 = hz * hz;
    const double r = 12194.0 * 12194.0 * f2 * f2
        / ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    // 2.00 dB puts 1 kHz at 0 dB.
    return r * std::pow(10.0, 2.0 / 20.0);
}

Band AudioBand(int32_t rate)
{
    Band b;
    b.HighHz = std::min(20000.0, 0.475 * rate);
    return b;
}

WindowedStretch::WindowedStretch(const std::vector<double>& x, int32_t rate) : windowed_(x.size()), rate_(rate)
{
    double sum = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double w = WindowAt(n, x.size());
        windowed_[n] = w * x[n];
        sum += w;
    }
    gain_ = sum / 2.0;
}

std::complex<double> WindowedStretch::At(double hz) const
{
    if (!(gain_ > 0.0))
        return 0.0;
    // The rotation is written out, and made exact again every 1024 samples
    // so that rounding cannot pile up over a long stretch.
    const double step = -2.0 * kPi * hz / rate_;
    const double tc = std::cos(step), ts = std::sin(step);
    double re = 0.0, im = 0.0, wc = 1.0, ws = 0.0;
    for (size_t n = 0; n < windowed_.size(); ++n) {
        if (n % 1024 == 0) {
            wc = std::cos(step * static_cast<double>(n));
            ws = std::sin(step * static_cast<double>(n));
        }
        re += windowed_[n] * wc;
        im += windowed_[n] * ws;
        const double c = wc * tc - ws * ts;
        ws = wc * ts + ws * tc;
        wc = c;
    }
    return std::complex<double>(re, im) / gain_;
}

std::optional<double> WindowedStretch::PeakHz(double fromHz, double toHz) const
{
    if (windowed_.size() < kMinSamples || !(toHz > fromHz))
        return std::nullopt;
    const size_t n = FastSize(2 * windowed_.size());
    const Spectrum X = Forward(windowed_, n);
    const double fine = static_cast<double>(rate_) / static_cast<double>(n);
    size_t best = 0;
    for (size_t k = 1; k + 1 < X.size(); ++k) {
        const double hz = static_cast<double>(k) * fine;
        if (hz >= fromHz && hz <= toHz && (best == 0 || std::norm(X[k]) > std::norm(X[best])))
            best = k;
    }
    if (best == 0 || !(std::norm(X[best]) > 0.0))
        return std::nullopt;
    // Golden-section search for the top of the main lobe.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = (static_cast<double>(best) - 1.0) * fine, b = (static_cast<double>(best) + 1.0) * fine;
    double c = b - g * (b - a), e = a + g * (b - a);
    double fc = AmplitudeAt(c), fe = AmplitudeAt(e);
    while (b - a > 1e-6 * BinHz()) {
        if (fc > fe) {
            b = e;
            e = c;
            fe = fc;
            c = b - g * (b - a);
            fc = AmplitudeAt(c);
        } else {
            a = c;
            c = e;
            fc = fe;
            e = a + g * (b - a);
            fe = AmplitudeAt(e);
        }
    }
    return (a + b) / 2.0;
}

double WindowedStretch::NoiseAmplitudeNear(double hz, const std::vector<double>& othersHz) const
{
    const double bin = BinHz();
    double sum = 0.0;
    int count = 0;
    for (int side : {-1, 1}) {
        for (int k = 12; k <= 40; k += 2) {
            const double f = hz + side * k * bin;
            if (f < kSearchBins * bin || f > rate_ / 2.0 - kSearchBins * bin)
                continue;
            const bool clear = std::none_of(othersHz.begin(), othersHz.end(),
                                            [&](double o) { return std::fabs(o - f) < kSearchBins * bin; });
            if (!clear)
                continue;
            sum += std::norm(At(f));
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

std::optional<Tone> FitTone(const std::vector<double>& x, int32_t rate, double nearHz)
{
    if (x.size() < kMinSamples)
        return std::nullopt;
    const WindowedStretch w(x, rate);
    const Band band = AudioBand(rate);
    const double edge = kSearchBins * w.BinHz();
    const double from = nearHz > 0.0 ? nearHz * 0.95 : std::max(band.LowHz, edge);
    const double to = nearHz > 0.0 ? nearHz * 1.05 : std::min(band.HighHz, rate / 2.0 - edge);
    const auto peak = w.PeakHz(from, to);
    if (!peak)
        return std::nullopt;
    const auto fit = FitSine(x, 2.0 * kPi * *peak / rate);
    if (!fit)
        return std::nullopt;
    Tone t;
    t.Hz = fit->Omega * rate / (2.0 * kPi);
    t.Amplitude = std::hypot(fit->A, fit->B);
    if (!(t.Amplitude > 0.0))
        return std::nullopt;
    t.LevelDbfs = Db(t.Amplitude);
    // A cos(w m) + B sin(w m) = amplitude cos(w m - atan2(B, A)), m = n - centre.
    const double phase = -std::atan2(fit->B, fit->A) - fit->Omega * fit->Centre;
    t.PhaseDeg = std::remainder(phase, 2.0 * kPi) * 180.0 / kPi;
    return t;
}

std::optional<ToneDistortion> MeasureDistortion(const std::vector<double>& x, int32_t rate, bool aWeighting,
                                                double nearHz)
{
    const auto tone = FitTone(x, rate, nearHz);
    if (!tone)
        return std::nullopt;
    ToneDistortion d;
    d.Fundamental = *tone;
    const Band band = AudioBand(rate);
    const WindowedStretch w(x, rate);
    double harmonics = 0.0;
    for (int k = 2; k <= kLastCountedHarmonic; ++k) {
        const double hz = k * tone->Hz;
        if (hz > band.HighHz)
            break;
        const double a = w.AmplitudeAt(hz);
        d.HarmonicsDb.emplace_back(k, Db(a / tone->Amplitude));
        harmonics += a * a;
    }
    if (!d.HarmonicsDb.empty()) {
        const double ratio = std::sqrt(harmonics) / tone->Amplitude;
        d.ThdDb = Db(ratio);
        d.ThdPercent = 100.0 * ratio;
    }
    // The notch: the fitted fundamental and DC subtracted.
    const auto fit = FitSine(x, 2.0 * kPi * tone->Hz / rate);
    std::vector<double> rest(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) - fit->Centre;
        rest[n] = x[n] - fit->A * std::cos(fit->Omega * t) - fit->B * std::sin(fit->Omega * t) - fit->C;
    }
    const double ratio = std::sqrt(BandPower(rest, rate, aWeighting)) / (tone->Amplitude / std::numbers::sqrt2);
    d.ThdNDb = Db(ratio);
    d.ThdNPercent = 100.0 * ratio;
    return d;
}

NoiseLevel MeasureNoise(const std::vector<double>& x, int32_t rate)
{
    const std::vector<double> centred = WithoutMean(x);
    NoiseLevel n;
    n.Dbfs = 10.0 * std::log10(std::max(BandPower(centred, rate, false), 1e-30));
    n.DbfsA = 10.0 * std::log10(std::max(BandPower(centred, rate, true), 1e-30));
    return n;
}

std::vector<SpectrumPoint> ToneSpectrum(const std::vector<double>& x, int32_t rate)
{
    if (x.size() < kMinSamples)
        return {};
    std::vector<double> windowed(x.size());
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = WindowAt(i, x.size());
        windowed[i] = v * x[i];
        sum += v;
    }
    const size_t n = FastSize(x.size());
    const Spectrum X = Forward(windowed, n);
    std::vector<SpectrumPoint> out;
    out.reserve(X.size());
    for (size_t k = 1; k < X.size(); ++k)
        out.push_back({static_cast<double>(k) * rate / static_cast<double>(n), Db(2.0 * std::abs(X[k]) / sum)});
    return out;
}

std::vector<SpectrumPoint> NoiseSpectrum(const std::vector<double>& x, int32_t rate, size_t block)
{
    if (block < kMinSamples || x.size() < block)
        return {};
    std::vector<double> window(block);
    double sumSquares = 0.0;
    for (size_t i = 0; i < block; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(block));
        sumSquares += window[i] * window[i];
    }
    const std::vector<double> centred = WithoutMean(x);
    std::vector<double> power(block / 2 + 1, 0.0);
    int blocks = 0;
    for (size_t at = 0; at + block <= centred.size(); at += block / 2) {
        std::vector<double> part(block);
        for (size_t i = 0; i < block; ++i)
            part[i] = window[i] * centred[at + i];
        const Spectrum X = Forward(part, block);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(X[k]);
        ++blocks;
    }
    std::vector<SpectrumPoint> out;
    for (size_t k = 1; k < power.size(); ++k) {
        // Both halves of the transform count, and the window's power is taken out.
        const double meanSquare = 2.0 * power[k] / blocks / (static_cast<double>(block) * sumSquares);
        out.push_back({static_cast<double>(k) * rate / static_cast<double>(block),
                       10.0 * std::log10(std::max(meanSquare, 1e-30))});
    }
    return out;
}

bool SmpteFits(int32_t rate) { return kSmpteHighHz + 2.0 * kSmpteLowHz <= AudioBand(rate).HighHz; }

bool CcifFits(int32_t rate) { return 2.0 * kCcifHighHz - kCcifLowHz < 0.49 * rate; }

std::optional<double> ImdSmptePercent(const std::vector<double>& x, int32_t rate, double scale)
{
    if (!SmpteFits(rate) || x.size() < kMinSamples)
        return std::nullopt;
    const WindowedStretch w(x, rate);
    const double carrier = kSmpteHighHz * scale, side = kSmpteLowHz * scale;
    const double a = w.AmplitudeAt(carrier);
    if (!(a > 0.0))
        return std::nullopt;
    double products = 0.0;
    for (const double k : {-2.0, -1.0, 1.0, 2.0})
        products += std::norm(w.At(carrier + k * side));
    return 100.0 * std::sqrt(products) / a;
}

std::optional<double> ImdCcifDb(const std::vector<double>& x, int32_t rate, double scale)
{
    if (!CcifFits(rate) || x.size() < kMinSamples)
        return std::nullopt;
    const WindowedStretch w(x, rate);
    const double low = kCcifLowHz * scale, high = kCcifHighHz * scale;
    const double tones = std::norm(w.At(low)) + std::norm(w.At(high));
    if (!(tones > 0.0))
        return std::nullopt;
    const double products = std::norm(w.At(high - low)) + std::norm(w.At(2.0 * low - high))
        + std::norm(w.At(2.0 * high - low));
    return 10.0 * std::log10(std::max(products / tones, 1e-30));
}

double FrequencyErrorPpm(double measuredHz, double nominalHz) { return (measuredHz - nominalHz) / nominalHz * 1e6; }

}  // namespace orv::measure
