#include "measure/Transfer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/Report.h"
#include "measure/Resample.h"
#include "measure/ToneAnalysis.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;

// The random error of |H1| a trusted point may have (and of its phase, in
// radians): 0.1 dB and 0.66 degrees at one standard deviation, as
// sqrt(1 - coherence) / (|gamma| sqrt(2 n)) gives it for n averages
// (Bendat and Piersol). It sets how high the coherence must be.
constexpr double kMaxRandomError = 0.0115;
// Below this no number of averages makes a point trustworthy.
constexpr double kMinCoherence = 0.5;
// An envelope peak this far above the RMS of all lags cannot come from
// noise: the largest of a million lags of noise stands some 4 RMS high.
constexpr double kMinPeakStrength = 8.0;
// A bin's reference power below this, against the mean, joins no
// correlation: its phase would be noise.
constexpr double kCorrelationFloor = 1e-6;
// The stretches the delay is found in.
constexpr double kDelayStretchSeconds = 2.0;
constexpr double kMinDelayStretchSeconds = 0.25;
// Shorter stretches for a first look at a drift, which smears less there.
constexpr double kRoughStretchSeconds = 0.5;
constexpr int kFollowPasses = 4;
// A drift that moves the delay by more than this over the files is followed.
constexpr double kFollowedDriftSamples = 0.1;
// The delay in the middle may differ this much from the line through the
// start and the end.
constexpr double kUnevenSamples = 0.5;

bool IsPowerOfTwo(size_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// |sum c_k e^(i 2 pi k tau / n)| over the bins kept, by a turning phasor.
double EnvelopeAt(const std::vector<std::pair<size_t, std::complex<double>>>& kept, size_t n, double tau)
{
    const double step = 2.0 * kPi * tau / static_cast<double>(n);
    std::complex<double> sum;
    size_t at = 0;
    std::complex<double> turn = 1.0;
    const std::complex<double> unit = std::polar(1.0, step);
    // A phasor renewed every 4096 bins keeps its rounding small.
    for (const auto& [k, c] : kept) {
        if (k - at >= 4096) {
            turn = std::polar(1.0, step * static_cast<double>(k));
            at = k;
        }
        while (at < k) {
            turn *= unit;
            ++at;
        }
        sum += c * turn;
    }
    return std::abs(sum);
}

}  // namespace

TransferAccumulator::TransferAccumulator(size_t fftSize, size_t averages)
    : n_(fftSize),
      averages_(averages),
      window_(fftSize),
      plan_(fftSize),
      x_(fftSize / 2 + 1),
      cross_(fftSize / 2 + 1),
      xx_(fftSize / 2 + 1),
      yy_(fftSize / 2 + 1)
{
    for (size_t i = 0; i < n_; ++i)
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n_));
    if (averages_ > 0) {
        ringCross_.resize(averages_ * Bins());
        ringXx_.resize(averages_ * Bins());
        ringYy_.resize(averages_ * Bins());
    }
}

void TransferAccumulator::Add(const double* reference, const double* measured)
{
    double* in = plan_.Input();
    for (size_t i = 0; i < n_; ++i)
        in[i] = reference[i] * window_[i];
    const std::complex<double>* out = plan_.Run();
    std::copy(out, out + Bins(), x_.begin());
    for (size_t i = 0; i < n_; ++i)
        in[i] = measured[i] * window_[i];
    out = plan_.Run();
    const size_t bins = Bins();
    if (averages_ == 0) {
        for (size_t k = 0; k < bins; ++k) {
            cross_[k] += std::conj(x_[k]) * out[k];
            xx_[k] += std::norm(x_[k]);
            yy_[k] += std::norm(out[k]);
        }
        ++added_;
        return;
    }
    const size_t base = (added_ % averages_) * bins;
    const bool full = added_ >= averages_;
    for (size_t k = 0; k < bins; ++k) {
        const std::complex<double> c = std::conj(x_[k]) * out[k];
        const double xx = std::norm(x_[k]), yy = std::norm(out[k]);
        if (full) {
            cross_[k] -= ringCross_[base + k];
            xx_[k] -= ringXx_[base + k];
            yy_[k] -= ringYy_[base + k];
        }
        ringCross_[base + k] = c;
        ringXx_[base + k] = xx;
        ringYy_[base + k] = yy;
        cross_[k] += c;
        xx_[k] += xx;
        yy_[k] += yy;
    }
    ++added_;
    // Sums taken apart and put together again gather rounding; once per
    // round of the ring they are summed afresh.
    if (added_ % averages_ == 0)
        Recount();
}

void TransferAccumulator::Recount()
{
    const size_t bins = Bins();
    std::fill(cross_.begin(), cross_.end(), 0.0);
    std::fill(xx_.begin(), xx_.end(), 0.0);
    std::fill(yy_.begin(), yy_.end(), 0.0);
    for (size_t b = 0; b < Blocks(); ++b)
        for (size_t k = 0; k < bins; ++k) {
            cross_[k] += ringCross_[b * bins + k];
            xx_[k] += ringXx_[b * bins + k];
            yy_[k] += ringYy_[b * bins + k];
        }
}

void TransferAccumulator::Reset()
{
    added_ = 0;
    std::fill(cross_.begin(), cross_.end(), 0.0);
    std::fill(xx_.begin(), xx_.end(), 0.0);
    std::fill(yy_.begin(), yy_.end(), 0.0);
}

size_t TransferAccumulator::Blocks() const
{
    return averages_ == 0 ? added_ : std::min(added_, averages_);
}

double TransferPoint::MagnitudeDb() const
{
    return 20.0 * std::log10(std::abs(Response));
}

double TransferPoint::PhaseDeg() const
{
    return std::arg(Response) * 180.0 / kPi;
}

TransferEstimate EstimateTransfer(const TransferAccumulator& sums, int32_t rate, double fractionalDelay)
{
    const size_t n = sums.FftSize(), bins = sums.Bins();
    TransferEstimate e;
    e.BinHz = static_cast<double>(rate) / static_cast<double>(n);
    e.Blocks = sums.Blocks();
    // The delay the alignment left turns the phase by 2 pi k d / n.
    std::vector<std::complex<double>> cross(bins);
    for (size_t k = 0; k < bins; ++k)
        cross[k] = sums.Cross()[k] * std::polar(1.0, 2.0 * kPi * static_cast<double>(k) * fractionalDelay /
                                                         static_cast<double>(n));
    const std::vector<double>& xx = sums.ReferencePower();
    const std::vector<double>& yy = sums.MeasuredPower();

    const Band band = AudioBand(rate);
    const double low = std::max(band.LowHz, 2.0 * e.BinHz);
    const double high = band.HighHz;
    double mean = 0.0;
    size_t counted = 0;
    for (size_t k = 0; k < bins; ++k) {
        const double hz = static_cast<double>(k) * e.BinHz;
        if (hz >= low && hz <= high) {
            mean += xx[k];
            ++counted;
        }
    }
    mean /= static_cast<double>(std::max<size_t>(counted, 1));
    const double floor = mean * std::pow(10.0, kReferenceFloorDb / 10.0);

    const double halfBand = std::pow(2.0, 0.5 / kPointsPerOctave);
    // On the grid through 1 kHz, so that the octaves' points fall on it.
    for (auto i = static_cast<int>(std::ceil(kPointsPerOctave * std::log2(low / 1000.0) - 1e-9));; ++i) {
        const double hz = 1000.0 * std::pow(2.0, static_cast<double>(i) / kPointsPerOctave);
        if (hz > high)
            break;
        // The bins within the point's band, or between the two nearest bins
        // where the band is narrower than a bin.
        const auto first = static_cast<size_t>(std::ceil(hz / halfBand / e.BinHz));
        const size_t last = std::min(static_cast<size_t>(std::floor(hz * halfBand / e.BinHz)), bins - 1);
        std::complex<double> sxy;
        double sxx = 0.0, syy = 0.0, count = 1.0;
        if (first <= last) {
            for (size_t k = first; k <= last; ++k) {
                sxy += cross[k];
                sxx += xx[k];
                syy += yy[k];
            }
            count = static_cast<double>(last - first + 1);
        } else {
            const auto k = std::min(static_cast<size_t>(hz / e.BinHz), bins - 2);
            const double t = hz / e.BinHz - static_cast<double>(k);
            sxy = (1.0 - t) * cross[k] + t * cross[k + 1];
            sxx = (1.0 - t) * xx[k] + t * xx[k + 1];
            syy = (1.0 - t) * yy[k] + t * yy[k + 1];
        }
        TransferPoint p;
        p.Hz = hz;
        if (!(sxx > floor * count) || sxx <= 0.0) {
            p.Mark = PointMark::LowReference;
            e.Points.push_back(p);
            continue;
        }
        p.Response = sxy / sxx;
        p.Coherence = syy > 0.0 ? std::min(1.0, std::norm(sxy) / (sxx * syy)) : 0.0;
        // Neighbouring bins of a Hann window share half their content.
        const double averages = static_cast<double>(e.Blocks) * std::max(1.0, count / 2.0);
        const double needed =
            std::max(kMinCoherence, 1.0 / (1.0 + 2.0 * averages * kMaxRandomError * kMaxRandomError));
        if (p.Coherence < needed || e.Blocks < kMinTransferBlocks)
            p.Mark = PointMark::LowCoherence;
        e.Points.push_back(p);
    }

    Spectrum h(bins);
    for (size_t k = 0; k < bins; ++k)
        if (xx[k] > floor && xx[k] > 0.0)
            h[k] = cross[k] / xx[k];
    e.ImpulseResponse = Inverse(h, n);
    return e;
}

std::optional<std::pair<double, double>> CoherentBand(const std::vector<TransferPoint>& points)
{
    size_t bestFirst = 0, bestLength = 0;
    for (size_t i = 0; i < points.size();) {
        if (points[i].Mark != PointMark::None) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < points.size() && points[j].Mark == PointMark::None)
            ++j;
        if (j - i > bestLength) {
            bestFirst = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength == 0)
        return std::nullopt;
    return std::make_pair(points[bestFirst].Hz, points[bestFirst + bestLength - 1].Hz);
}

std::optional<FoundDelay> FindDelay(const std::vector<double>& reference, const std::vector<double>& measured,
                                    size_t from, size_t length, size_t maxLag)
{
    if (from >= reference.size() || length == 0)
        return std::nullopt;
    length = std::min(length, reference.size() - from);
    const std::vector<double> x(reference.begin() + static_cast<std::ptrdiff_t>(from),
                                reference.begin() + static_cast<std::ptrdiff_t>(from + length));
    // The measurement from maxLag before the stretch to maxLag after it,
    // nothing where the file holds nothing.
    std::vector<double> y(length + 2 * maxLag, 0.0);
    const auto start = static_cast<int64_t>(from) - static_cast<int64_t>(maxLag);
    for (size_t i = 0; i < y.size(); ++i) {
        const int64_t at = start + static_cast<int64_t>(i);
        if (at >= 0 && at < static_cast<int64_t>(measured.size()))
            y[i] = measured[static_cast<size_t>(at)];
    }
    const size_t n = FastSize(x.size() + y.size());
    const Spectrum X = Forward(x, n);
    const Spectrum Y = Forward(y, n);
    double mean = 0.0;
    for (size_t k = 1; k + 1 < X.size(); ++k)
        mean += std::norm(X[k]);
    mean /= static_cast<double>(std::max<size_t>(X.size(), 3) - 2);
    // The phase transform: every bin the reference carries counts alike,
    // so a steep spectrum (pink noise, music) or a resonance does not
    // broaden the peak, nor a repeated note raise a second one.
    Spectrum weighted(X.size());
    std::vector<std::pair<size_t, std::complex<double>>> kept;
    for (size_t k = 1; k + 1 < X.size(); ++k) {
        const std::complex<double> c = std::conj(X[k]) * Y[k];
        if (std::norm(X[k]) < kCorrelationFloor * mean || std::abs(c) == 0.0)
            continue;
        weighted[k] = c / std::abs(c);
        kept.emplace_back(k, weighted[k]);
    }
    if (kept.size() < 16)
        return std::nullopt;
    // The correlation's envelope, the magnitude of its analytic signal:
    // a device that turns the phase (inverts, or low-passes, where the
    // correlation itself splits into a peak and a trough) neither moves nor
    // splits it. e[m] is at a lag of m - maxLag.
    const std::vector<double> re = Inverse(weighted, n);
    for (auto& w : weighted)
        w *= std::complex<double>(0.0, -1.0);
    const std::vector<double> im = Inverse(weighted, n);
    const size_t lags = std::min(2 * maxLag + 1, n);
    size_t peak = 0;
    double power = 0.0, highest = 0.0;
    for (size_t m = 0; m < lags; ++m) {
        const double e = std::hypot(re[m], im[m]);
        power += e * e;
        if (e > highest) {
            highest = e;
            peak = m;
        }
    }
    const double rms = std::sqrt(power / static_cast<double>(lags));
    if (!(rms > 0.0) || highest < kMinPeakStrength * rms)
        return std::nullopt;
    FoundDelay found;
    found.Strength = highest / rms;
    // Golden-section search on the band-limited envelope, within a sample
    // of the highest lag (its main lobe).
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = static_cast<double>(peak) - 1.0, b = static_cast<double>(peak) + 1.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = EnvelopeAt(kept, n, c), fd = EnvelopeAt(kept, n, d);
    for (int i = 0; i < 40; ++i) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = EnvelopeAt(kept, n, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = EnvelopeAt(kept, n, d);
        }
    }
    found.Samples = (a + b) / 2.0 - static_cast<double>(maxLag);
    return found;
}

namespace {

std::string Samples(double v)
{
    return FormatNumber("%.2f", v);
}

// The delay found in the start, middle and end stretch (any may be
// missing), and the stretches' centres.
struct Stretches {
    std::optional<FoundDelay> Delay[3];
    double Centre[3] = {0.0, 0.0, 0.0};
    bool Ends() const { return Delay[0] && Delay[2]; }
    // The change of the delay per sample, from the start to the end.
    double Drift() const { return (Delay[2]->Samples - Delay[0]->Samples) / (Centre[2] - Centre[0]); }
    // The delay at the reference's first sample, on the line through both.
    double Start() const { return Delay[0]->Samples - Drift() * Centre[0]; }
    // How far the middle lies off that line.
    double MiddleOff() const { return Delay[1]->Samples - (Start() + Drift() * Centre[1]); }
};

// Stretches of up to `seconds`, three where the reference holds three of
// kMinDelayStretchSeconds, else one in the middle.
Stretches FindStretches(const std::vector<double>& reference, const std::vector<double>& measured,
                        int32_t rate, size_t maxLag, double seconds)
{
    Stretches s;
    const size_t total = reference.size();
    const auto longest = static_cast<size_t>(seconds * rate);
    const size_t length = std::min(longest, total / 3);
    if (static_cast<double>(length) < kMinDelayStretchSeconds * rate) {
        const size_t whole = std::min(longest, total);
        s.Delay[1] = FindDelay(reference, measured, (total - whole) / 2, whole, maxLag);
        s.Centre[1] = static_cast<double>(total) / 2.0;
        return s;
    }
    const size_t starts[3] = {0, (total - length) / 2, total - length};
    for (int i = 0; i < 3; ++i) {
        s.Delay[i] = FindDelay(reference, measured, starts[i], length, maxLag);
        s.Centre[i] = static_cast<double>(starts[i]) + static_cast<double>(length) / 2.0;
    }
    return s;
}

bool AllFinite(const std::vector<double>& x)
{
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

bool Silent(const std::vector<double>& x)
{
    return std::all_of(x.begin(), x.end(), [](double v) { return v == 0.0; });
}

}  // namespace

TransferOutcome AnalyseTransfer(const std::vector<double>& reference, const std::vector<double>& measured,
                                int32_t rate, const TransferSettings& settings)
{
    TransferOutcome o;
    const size_t n = settings.FftSize;
    if (rate <= 0)
        o.Error = "the rate must be above 0";
    else if (!IsPowerOfTwo(n) || n < kMinTransferFft || n > kMaxTransferFft)
        o.Error = "the FFT size must be a power of two from " + std::to_string(kMinTransferFft) + " to " +
                  std::to_string(kMaxTransferFft);
    else if (settings.Averages != 0 && settings.Averages < kMinTransferBlocks)
        o.Error = "at least " + std::to_string(kMinTransferBlocks) + " blocks must be averaged";
    else if (!AllFinite(reference) || !AllFinite(measured))
        o.Error = "the samples must be numbers";
    else if (Silent(reference))
        o.Error = "the reference is silent";
    else if (Silent(measured))
        o.Error = "the measurement is silent";
    if (!o.Error.empty())
        return o;

    const auto maxLag = static_cast<size_t>(kMaxDelaySeconds * rate);
    const Stretches found = FindStretches(reference, measured, rate, maxLag, kDelayStretchSeconds);
    const double total = static_cast<double>(reference.size());
    const bool still = found.Ends() && std::fabs(found.Drift()) * total <= kFollowedDriftSamples;
    // Drift smears a stretch's peak over the drift times its length (or
    // hides it): short stretches tell it first, to some ppm, and any lost
    // frames by a middle off the line by more than that smear.
    const Stretches rough =
        still ? Stretches{} : FindStretches(reference, measured, rate, maxLag, kRoughStretchSeconds);
    const Stretches& first = rough.Ends() || !found.Ends() ? rough : found;
    const std::optional<FoundDelay>* any = nullptr;
    for (const Stretches* s : {&rough, &found})
        for (const auto& d : s->Delay)
            if (d)
                any = &d;
    if (!any) {
        o.Error =
            "no delay within " + Samples(kMaxDelaySeconds) +
            " s stands out: the measurement does not follow the reference, or its clock runs far from the "
            "reference's";
        return o;
    }
    TransferResult r;
    r.Rate = rate;
    r.FftSize = n;
    r.DelaySamples = (*any)->Samples;
    const auto uneven = [](const Stretches& s) {
        const auto& d = s.Delay;
        return "the delay does not change evenly: " + Samples(d[0]->Samples) + " samples at the start, " +
               Samples(d[1]->Samples) + " in the middle, " + Samples(d[2]->Samples) +
               " at the end; were frames lost or repeated?";
    };
    std::vector<double> aligned;
    const std::vector<double>* read = &measured;
    if (still) {
        if (found.Delay[1] && std::fabs(found.MiddleOff()) > kUnevenSamples) {
            o.Error = uneven(found);
            return o;
        }
        double sum = 0.0;
        int count = 0;
        for (const auto& d : found.Delay)
            if (d) {
                sum += d->Samples;
                ++count;
            }
        r.DelaySamples = sum / count;
        r.DriftPpm = found.Drift() * 1e6;
    } else if (first.Ends()) {
        double drift = first.Drift();
        double start = first.Start();
        if (std::fabs(drift) * 1e6 > kMaxDriftPpm) {
            o.Error = "the delay changes by " + Samples(drift * 1e6) +
                      " ppm; two clocks at one rate differ by " + Samples(kMaxDriftPpm) + " ppm at most";
            return o;
        }
        const double smear = std::fabs(drift) * kRoughStretchSeconds * rate;
        if (first.Delay[1] && std::fabs(first.MiddleOff()) > kUnevenSamples + smear) {
            o.Error = uneven(first);
            return o;
        }
        // Read on the reference's time scale the delay stays put; found
        // there again in long stretches, what is left of the drift is
        // taken out, until it moves the delay by no more than a tenth of a
        // sample.
        bool steady = false;
        std::string why = "the delay keeps moving";
        for (int pass = 0; pass < kFollowPasses && !steady; ++pass) {
            aligned = Stretched(measured, start, 1.0 + drift);
            const Stretches again = FindStretches(reference, aligned, rate, maxLag, kDelayStretchSeconds);
            if (!again.Ends()) {
                why = "the delay is lost once it is followed";
                break;
            }
            const double rest = again.Drift();
            steady = std::fabs(rest) * total <= kFollowedDriftSamples;
            if (steady) {
                if (first.Delay[1] && (!again.Delay[1] || std::fabs(again.MiddleOff()) > kUnevenSamples)) {
                    o.Error = uneven(first);
                    return o;
                }
                start = again.Start() + rest * total / 2.0;
                break;
            }
            start += (again.Start() - start) * (1.0 + drift);
            drift = (1.0 + drift) * (1.0 + rest) - 1.0;
        }
        if (!steady) {
            o.Error = "the drift of " + Samples(drift * 1e6) + " ppm cannot be followed: " + why;
            return o;
        }
        read = &aligned;
        r.DriftFollowed = true;
        r.DriftPpm = drift * 1e6;
        r.DelaySamples = start;
    }

    // Blocks of the reference from i, of the measurement from i + whole.
    const auto whole = static_cast<int64_t>(std::llround(r.DelaySamples));
    const int64_t hop = static_cast<int64_t>(n / 2);
    const auto size = static_cast<int64_t>(n);
    const int64_t xEnd = static_cast<int64_t>(reference.size());
    const int64_t yEnd = static_cast<int64_t>(read->size());
    const int64_t begin = std::max<int64_t>(0, -whole);
    const int64_t end = std::min(xEnd, yEnd - whole);
    const int64_t available = end - begin >= size ? (end - begin - size) / hop + 1 : 0;
    if (available < static_cast<int64_t>(kMinTransferBlocks)) {
        const double overlap = static_cast<double>(std::max<int64_t>(0, end - begin)) / rate;
        const double needed =
            static_cast<double>(size + (static_cast<int64_t>(kMinTransferBlocks) - 1) * hop) / rate;
        o.Error = "the files hold " + Samples(overlap) + " s in common once aligned; an FFT of " +
                  std::to_string(n) + " needs " + Samples(needed) + " s (" +
                  std::to_string(kMinTransferBlocks) + " blocks, half overlapped)";
        return o;
    }
    const int64_t blocks =
        settings.Averages == 0 ? available : std::min(available, static_cast<int64_t>(settings.Averages));
    TransferAccumulator sums(n);
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t at = begin + b * hop;
        sums.Add(reference.data() + at, read->data() + at + whole);
    }
    r.Estimate = EstimateTransfer(sums, rate, r.DelaySamples - static_cast<double>(whole));
    o.Result = std::move(r);
    return o;
}

}  // namespace orv::measure
