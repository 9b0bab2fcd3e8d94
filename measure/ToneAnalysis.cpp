#include "measure/ToneAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "measure/Fft.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr size_t kMinSamples = 64;
constexpr double kSearchBins = 8.0;  // the window's main lobe reaches 7 bins out
constexpr int kFitRounds = 6;

// 7-term Blackman-Harris.
constexpr std::array<double, 7> kWindow = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                           0.06592544638803, 0.01081174209837, 0.00077658482522,
                                           0.00001388721735};

// A window's points and sums, kept per kind and size on each thread (the
// short ones): the live view measures stretches of the same few sizes over
// and over.
enum class Taper { BlackmanHarris, Hann };

struct Window {
    std::vector<double> Points;
    double Sum = 0.0;
    double SumSquares = 0.0;
};

// The 7-term window is symmetric (its last point equals its first); Hann is
// periodic, as its blocks are cut from a stream.
std::shared_ptr<const Window> MakeWindow(Taper kind, size_t size)
{
    auto w = std::make_shared<Window>();
    w->Points.resize(size);
    for (size_t n = 0; n < size; ++n) {
        double v = 0.0;
        if (kind == Taper::BlackmanHarris) {
            const double t = 2.0 * kPi * static_cast<double>(n) / static_cast<double>(size - 1);
            for (size_t k = 0; k < kWindow.size(); ++k)
                v += (k % 2 == 0 ? 1.0 : -1.0) * kWindow[k] * std::cos(static_cast<double>(k) * t);
        } else {
            v = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n) / static_cast<double>(size));
        }
        w->Points[n] = v;
        w->Sum += v;
        w->SumSquares += v * v;
    }
    return w;
}

std::shared_ptr<const Window> WindowOf(Taper kind, size_t size)
{
    struct Entry {
        Taper Kind;
        std::shared_ptr<const Window> Made;
    };
    // A few short windows are kept; a long one, made for a long recording,
    // would hold its memory for as long as the thread lives.
    constexpr size_t kKept = 6;
    constexpr size_t kKeptSize = 65536;
    if (size > kKeptSize)
        return MakeWindow(kind, size);
    thread_local std::array<Entry, kKept> kept{};
    thread_local size_t next = 0;
    for (const Entry& e : kept)
        if (e.Made && e.Kind == kind && e.Made->Points.size() == size)
            return e.Made;
    Entry& e = kept[next];
    next = (next + 1) % kKept;
    e = {kind, MakeWindow(kind, size)};
    return e.Made;
}

// cos and sin of omega (first + n) for n = 0, 1, 2 ... as a turning phasor,
// made exact again every 1024 steps so that rounding cannot pile up over a
// long stretch: a multiplication where a cosine and a sine would cost far more.
class Phasor {
public:
    Phasor(double omega, double first)
        : omega_(omega), first_(first), tc_(std::cos(omega)), ts_(std::sin(omega))
    {
    }
    double Cos() const { return c_; }
    double Sin() const { return s_; }
    // Moves to step n, which must follow the previous one by one (or be 0).
    void At(size_t n)
    {
        if (n % 1024 == 0) {
            const double angle = omega_ * (first_ + static_cast<double>(n));
            c_ = std::cos(angle);
            s_ = std::sin(angle);
        } else {
            const double c = c_ * tc_ - s_ * ts_;
            s_ = c_ * ts_ + s_ * tc_;
            c_ = c;
        }
    }

private:
    double omega_, first_, tc_, ts_;
    double c_ = 1.0, s_ = 0.0;
};

double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-15));
}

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
    double Omega = 0.0;                // radians per sample
    double A = 0.0, B = 0.0, C = 0.0;  // x ~ A cos(omega m) + B sin(omega m) + C, m from the middle
    double Centre = 0.0;
};

template <size_t N>
bool FitRound(const std::vector<double>& x, SineFit& f)
{
    // The normal equations' sums over the columns cos, sin, 1 and (with the
    // frequency) d = t (B cos - A sin), each its own variable so that they
    // stay in registers.
    double cc = 0.0, sc = 0.0, ss = 0.0, c1 = 0.0, s1 = 0.0, dc = 0.0, ds = 0.0, d1 = 0.0, dd = 0.0;
    double xc = 0.0, xs = 0.0, x1 = 0.0, xd = 0.0;
    Phasor turn(f.Omega, -f.Centre);
    for (size_t n = 0; n < x.size(); ++n) {
        turn.At(n);
        const double c = turn.Cos(), s = turn.Sin(), v = x[n];
        xc += c * v;
        xs += s * v;
        x1 += v;
        cc += c * c;
        sc += s * c;
        ss += s * s;
        c1 += c;
        s1 += s;
        if constexpr (N == 4) {
            const double d = (static_cast<double>(n) - f.Centre) * (f.B * c - f.A * s);
            xd += d * v;
            dc += d * c;
            ds += d * s;
            d1 += d;
            dd += d * d;
        }
    }
    const double count = static_cast<double>(x.size());
    const std::array<std::array<double, 4>, 4> all = {
        {{cc, sc, c1, dc}, {sc, ss, s1, ds}, {c1, s1, count, d1}, {dc, ds, d1, dd}}};
    const std::array<double, 4> rhs = {xc, xs, x1, xd};
    std::array<std::array<double, N>, N> m{};
    std::array<double, N> v{};
    for (size_t i = 0; i < N; ++i) {
        v[i] = rhs[i];
        for (size_t j = 0; j < N; ++j)
            m[i][j] = all[i][j];
    }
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
    const auto hann = WindowOf(Taper::Hann, x.size());
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        w[i] = hann->Points[i] * x[i];
    const double sumSquares = hann->SumSquares;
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
    const double r = 12194.0 * 12194.0 * f2 * f2 /
                     ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                      (f2 + 12194.0 * 12194.0));
    // 2.00 dB puts 1 kHz at 0 dB.
    return r * std::pow(10.0, 2.0 / 20.0);
}

Band AudioBand(int32_t rate)
{
    Band b;
    b.HighHz = std::min(20000.0, 0.475 * rate);
    return b;
}

WindowedStretch::WindowedStretch(const std::vector<double>& x, int32_t rate)
    : windowed_(x.size()), rate_(rate)
{
    if (x.empty())
        return;
    const auto w = WindowOf(Taper::BlackmanHarris, x.size());
    for (size_t n = 0; n < x.size(); ++n)
        windowed_[n] = w->Points[n] * x[n];
    gain_ = w->Sum / 2.0;
}

std::complex<double> WindowedStretch::At(double hz) const
{
    if (!(gain_ > 0.0))
        return 0.0;
    // Four phasors a sample apart, each turned four samples at a time, so
    // that no rotation waits for the one before; made exact again every
    // 1024 samples so that rounding cannot pile up over a long stretch.
    constexpr size_t kWays = 4;
    const double step = -2.0 * kPi * hz / rate_;
    const double oc = std::cos(step), os = std::sin(step);
    const double tc = std::cos(kWays * step), ts = std::sin(kWays * step);
    std::array<double, kWays> re{}, im{}, wc{}, ws{};
    const size_t size = windowed_.size();
    for (size_t block = 0; block < size; block += 1024) {
        wc[0] = std::cos(step * static_cast<double>(block));
        ws[0] = std::sin(step * static_cast<double>(block));
        for (size_t j = 1; j < kWays; ++j) {
            wc[j] = wc[j - 1] * oc - ws[j - 1] * os;
            ws[j] = wc[j - 1] * os + ws[j - 1] * oc;
        }
        const size_t end = std::min(size, block + 1024);
        size_t n = block;
        for (; n + kWays <= end; n += kWays) {
#pragma GCC unroll 4
            for (size_t j = 0; j < kWays; ++j) {
                re[j] += windowed_[n + j] * wc[j];
                im[j] += windowed_[n + j] * ws[j];
                const double c = wc[j] * tc - ws[j] * ts;
                ws[j] = wc[j] * ts + ws[j] * tc;
                wc[j] = c;
            }
        }
        for (size_t j = 0; n + j < end; ++j) {
            re[j] += windowed_[n + j] * wc[j];
            im[j] += windowed_[n + j] * ws[j];
        }
    }
    return std::complex<double>((re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])) / gain_;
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
    // The top of the main lobe from a parabola through the logarithms of the
    // peak and its neighbours: near its top the window's lobe is one.
    const double below = std::log(std::norm(X[best - 1]));
    const double top = std::log(std::norm(X[best]));
    const double above = std::log(std::norm(X[best + 1]));
    const double curve = below - 2.0 * top + above;
    const double offset = curve < 0.0 ? std::clamp(0.5 * (below - above) / curve, -1.0, 1.0) : 0.0;
    return (static_cast<double>(best) + offset) * fine;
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

namespace {

// The strongest tone of x (under the window in w) and the fit it was read
// from, which the notch of THD+N subtracts.
struct FoundTone {
    Tone Found;
    SineFit Fit;
};

std::optional<FoundTone> FindTone(const std::vector<double>& x, const WindowedStretch& w, int32_t rate,
                                  double nearHz)
{
    if (x.size() < kMinSamples)
        return std::nullopt;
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
    return FoundTone{t, *fit};
}

// The notch: the fitted fundamental and DC subtracted.
std::vector<double> Rest(const std::vector<double>& x, const SineFit& fit)
{
    std::vector<double> rest(x.size());
    Phasor turn(fit.Omega, -fit.Centre);
    for (size_t n = 0; n < x.size(); ++n) {
        turn.At(n);
        rest[n] = x[n] - fit.A * turn.Cos() - fit.B * turn.Sin() - fit.C;
    }
    return rest;
}

}  // namespace

std::optional<std::vector<double>> Notched(const std::vector<double>& x, int32_t rate, double nearHz)
{
    if (x.size() < kMinSamples)
        return std::nullopt;
    const auto found = FindTone(x, WindowedStretch(x, rate), rate, nearHz);
    if (!found)
        return std::nullopt;
    return Rest(x, found->Fit);
}

std::optional<Tone> FitTone(const std::vector<double>& x, int32_t rate, double nearHz)
{
    if (x.size() < kMinSamples)
        return std::nullopt;
    const auto found = FindTone(x, WindowedStretch(x, rate), rate, nearHz);
    if (!found)
        return std::nullopt;
    return found->Found;
}

std::optional<ToneDistortion> MeasureDistortion(const std::vector<double>& x, int32_t rate, bool aWeighting,
                                                double nearHz)
{
    if (x.size() < kMinSamples)
        return std::nullopt;
    const WindowedStretch w(x, rate);
    const auto found = FindTone(x, w, rate, nearHz);
    if (!found)
        return std::nullopt;
    const Tone& tone = found->Found;
    ToneDistortion d;
    d.Fundamental = tone;
    const Band band = AudioBand(rate);
    double harmonics = 0.0;
    for (int k = 2; k <= kLastCountedHarmonic; ++k) {
        const double hz = k * tone.Hz;
        if (hz > band.HighHz)
            break;
        const double a = w.AmplitudeAt(hz);
        d.HarmonicsDb.emplace_back(k, Db(a / tone.Amplitude));
        harmonics += a * a;
    }
    if (!d.HarmonicsDb.empty()) {
        const double ratio = std::sqrt(harmonics) / tone.Amplitude;
        d.ThdDb = Db(ratio);
        d.ThdPercent = 100.0 * ratio;
    }
    const double ratio =
        std::sqrt(BandPower(Rest(x, found->Fit), rate, aWeighting)) / (tone.Amplitude / std::numbers::sqrt2);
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
    const auto w = WindowOf(Taper::BlackmanHarris, x.size());
    std::vector<double> windowed(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        windowed[i] = w->Points[i] * x[i];
    const double sum = w->Sum;
    const size_t n = FastSize(x.size());
    const Spectrum X = Forward(windowed, n);
    std::vector<SpectrumPoint> out;
    out.reserve(X.size());
    for (size_t k = 1; k < X.size(); ++k)
        out.push_back(
            {static_cast<double>(k) * rate / static_cast<double>(n), Db(2.0 * std::abs(X[k]) / sum)});
    return out;
}

std::vector<SpectrumPoint> NoiseSpectrum(const std::vector<double>& x, int32_t rate, size_t block)
{
    if (block < kMinSamples || x.size() < block)
        return {};
    const auto hann = WindowOf(Taper::Hann, block);
    const std::vector<double>& window = hann->Points;
    const double sumSquares = hann->SumSquares;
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

bool SmpteFits(int32_t rate)
{
    return kSmpteHighHz + 2.0 * kSmpteLowHz <= AudioBand(rate).HighHz;
}

bool CcifFits(int32_t rate)
{
    return 2.0 * kCcifHighHz - kCcifLowHz < 0.49 * rate;
}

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
    const double products =
        std::norm(w.At(high - low)) + std::norm(w.At(2.0 * low - high)) + std::norm(w.At(2.0 * high - low));
    return 10.0 * std::log10(std::max(products / tones, 1e-30));
}

double FrequencyErrorPpm(double measuredHz, double nominalHz)
{
    return (measuredHz - nominalHz) / nominalHz * 1e6;
}

}  // namespace orv::measure
