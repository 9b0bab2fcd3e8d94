#include "measure/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <numbers>

#include "measure/Fft.h"
#include "measure/Resample.h"
#include "measure/ToneAnalysis.h"

namespace orv::measure {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr double kSilentRms = 1e-5;  // -100 dBFS
constexpr double kClipLevel = 0.9999;
constexpr int kClipRun = 3;               // samples in a row at full scale
constexpr double kMinCrest = 10.0;        // impulse peak to RMS of the whole response
constexpr double kRegularisation = 1e-9;  // relative to the reference's peak power
constexpr double kMinFlank = 1.01;  // the sweep response's upper flank reaches this times its top at least
constexpr int kFinePerOctave = 48;  // evaluated; every second one is reported
constexpr double kNegligibleDriftPpm = 0.1;
constexpr double kEarlySeconds = 0.02;    // how early a response may come
constexpr double kMaxStartSeconds = 5.0;  // how late the signal may start in a recording
constexpr double kMaxLinearPre = 0.25;    // seconds of the linear response before its peak
constexpr double kMaxLinearPost = 0.4;    // and after it
constexpr double kImpulsePre = 0.002;     // seconds of the impulse response kept before its peak
constexpr double kImpulsePost = 0.02;     // and after it
constexpr double kClearOfNoise = 3.0;     // a harmonic's magnitude over the noise's RMS
constexpr double kQuietDb = 60.0;         // a recording this far below the signal's level is too quiet
constexpr double kBandOverNoise = 10.0;   // an octave's response energy over the noise's, to judge its spread
constexpr double kStoppedBand =
    1e-4;  // an octave's energy per Hz, relative to the densest, that is all but stopped
constexpr double kResidualBlockSeconds = 0.005;  // the stretches of the residual compared
// A millisecond this far below the sweep on both sides of it is a dropout,
// where those sides stand this far above the noise.
constexpr double kDropoutDb = 40.0;
constexpr double kDropoutOverNoiseDb = 50.0;

double Db(double v)
{
    return 20.0 * std::log10(v);
}

std::string Fixed(double v, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The band the sweep covers, with half-cosine flanks outside it so that the
// responses stay short: down to half the lowest frequency, and up to top.
double BandWeight(double f, double from, double to, double top)
{
    if (f >= from && f <= to)
        return 1.0;
    if (f < from) {
        const double lo = from / 2.0;
        return f <= lo ? 0.0 : 0.5 - 0.5 * std::cos(kPi * (f - lo) / (from - lo));
    }
    return f >= top ? 0.0 : 0.5 - 0.5 * std::cos(kPi * (top - f) / (top - to));
}

// A reference (sweep or marker) ready to divide recordings by.
struct Reference {
    size_t N = 0;
    Spectrum X;
    std::vector<double> Band;
    double Epsilon = 0.0;
    size_t FirstBin = 0, LastBin = 0;  // where Band is not zero
};

// minFlank sets how far above `to` the upper flank reaches at least.
Reference MakeReference(const std::vector<double>& x, size_t n, int32_t rate, double from, double to,
                        double minFlank = 1.0)
{
    Reference r;
    r.N = n;
    r.X = Forward(x, n);
    r.Band.resize(r.X.size());
    const auto binOf = [&](double f) {
        return std::min(r.X.size() - 1, static_cast<size_t>(f * static_cast<double>(n) / rate));
    };
    // The upper flank ends where the reference has faded 10 dB below its
    // level at the top of the band, at most half an octave up: dividing by
    // less than that would lift the recording's noise there far above the
    // rest of the band. The sweep's response spans a hundredth of `to` at
    // least (minFlank): a sweep ending at `to` has faded 10 dB or more there
    // already, and a flank a bin wide made the response ring at `to` through
    // its whole period, which the distortion analysis took for noise beside
    // the harmonics near the top. The markers, which time the recording, keep
    // the narrow flank, so the noise above their band stays out of the timing.
    double level = 0.0;
    for (size_t k = binOf(to / 1.1); k <= binOf(to); ++k)
        level += std::norm(r.X[k]);
    level /= static_cast<double>(binOf(to) - binOf(to / 1.1) + 1);
    size_t topBin = binOf(to * minFlank);
    while (topBin + 1 < r.X.size() &&
           static_cast<double>(topBin + 1) * rate / static_cast<double>(n) < to * std::numbers::sqrt2 &&
           std::norm(r.X[topBin + 1]) >= 0.1 * level)
        ++topBin;
    const double top = std::max(to, static_cast<double>(topBin + 1) * rate / static_cast<double>(n));
    double peak = 0.0;
    r.FirstBin = r.X.size();
    for (size_t k = 0; k < r.X.size(); ++k) {
        peak = std::max(peak, std::norm(r.X[k]));
        r.Band[k] = BandWeight(static_cast<double>(k) * rate / static_cast<double>(n), from, to, top);
        if (r.Band[k] > 0.0) {
            r.FirstBin = std::min(r.FirstBin, k);
            r.LastBin = k;
        }
    }
    r.Epsilon = kRegularisation * peak;
    return r;
}

struct Response {
    Spectrum H;
    std::vector<double> h;
};

// A segment's spectrum (ref.N long) divided by the reference's, within its
// band.
Spectrum Divided(Spectrum H, const Reference& ref)
{
    for (size_t k = 0; k < H.size(); ++k)
        H[k] = H[k] * std::conj(ref.X[k]) / (std::norm(ref.X[k]) + ref.Epsilon) * ref.Band[k];
    return H;
}

Response Deconvolved(Spectrum segment, const Reference& ref)
{
    Response d;
    d.H = Divided(std::move(segment), ref);
    d.h = Inverse(d.H, ref.N);
    return d;
}

Response Deconvolve(const std::vector<double>& segment, const Reference& ref)
{
    return Deconvolved(Forward(segment, ref.N), ref);
}

// The band-limited response between its samples. The rotation is written
// out: std::complex products check for infinities at every step.
double ValueAt(const Response& d, const Reference& ref, double t)
{
    const double step = 2.0 * kPi * t / static_cast<double>(ref.N);
    const double tc = std::cos(step), ts = std::sin(step);
    double wc = std::cos(step * static_cast<double>(ref.FirstBin)),
           ws = std::sin(step * static_cast<double>(ref.FirstBin));
    double sum = 0.0;
    for (size_t k = ref.FirstBin; k <= ref.LastBin; ++k) {
        sum += d.H[k].real() * wc - d.H[k].imag() * ws;
        const double c = wc * tc - ws * ts;
        ws = wc * ts + ws * tc;
        wc = c;
    }
    return 2.0 * sum / static_cast<double>(ref.N);
}

struct Peak {
    double At = 0.0;
    bool Negative = false;
};

// The largest impulse within [from, to], to a fraction of a sample; nothing
// when it stands less than minCrest times out of the response's RMS.
std::optional<Peak> FindPeak(const Response& d, const Reference& ref, int64_t from, int64_t to,
                             double minCrest)
{
    const auto n = static_cast<int64_t>(d.h.size());
    const auto at = [&](int64_t i) { return d.h[static_cast<size_t>((i % n + n) % n)]; };
    int64_t best = from;
    for (int64_t i = from; i <= to; ++i)
        if (std::fabs(at(i)) > std::fabs(at(best)))
            best = i;
    double energy = 0.0;
    for (double v : d.h)
        energy += v * v;
    const double rms = std::sqrt(energy / static_cast<double>(n));
    if (!(std::fabs(at(best)) > minCrest * rms))
        return std::nullopt;
    Peak p;
    p.Negative = at(best) < 0.0;
    const double sign = p.Negative ? -1.0 : 1.0;
    // Golden-section search for the top of the band-limited curve.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = static_cast<double>(best) - 1.0, b = static_cast<double>(best) + 1.0;
    double c = b - g * (b - a), e = a + g * (b - a);
    double fc = sign * ValueAt(d, ref, c), fe = sign * ValueAt(d, ref, e);
    // To a millionth of a sample.
    for (int i = 0; i < 30; ++i) {
        if (fc > fe) {
            b = e;
            e = c;
            fe = fc;
            c = b - g * (b - a);
            fc = sign * ValueAt(d, ref, c);
        } else {
            a = c;
            c = e;
            fc = fe;
            e = a + g * (b - a);
            fe = sign * ValueAt(d, ref, e);
        }
    }
    p.At = (a + b) / 2.0;
    return p;
}

// The earliest impulse within [0, last] that reaches half the largest there,
// at the sample where it peaks; nothing when the largest stands less than
// kMinCrest times out of the response's RMS.
std::optional<int64_t> EarliestImpulse(const Response& d, int64_t last, int64_t width)
{
    if (last < 0)
        return std::nullopt;
    const auto magnitude = [&](int64_t i) { return std::fabs(d.h[static_cast<size_t>(i)]); };
    double largest = 0.0, energy = 0.0;
    for (int64_t i = 0; i <= last; ++i)
        largest = std::max(largest, magnitude(i));
    for (double v : d.h)
        energy += v * v;
    if (!(largest > kMinCrest * std::sqrt(energy / static_cast<double>(d.h.size()))))
        return std::nullopt;
    int64_t first = 0;
    while (magnitude(first) < 0.5 * largest)
        ++first;
    int64_t best = first;
    for (int64_t i = first; i <= std::min(last, first + width); ++i)
        if (magnitude(i) > magnitude(best))
            best = i;
    return best;
}

// Whether the response at `at` stands kMinCrest times out of the RMS of the
// rest of it, more than `width` samples away.
bool StandsOut(const Response& d, double at, int64_t width)
{
    const auto n = static_cast<int64_t>(d.h.size());
    const auto peak = static_cast<int64_t>(std::llround(at));
    double energy = 0.0;
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t distance = std::min(((i - peak) % n + n) % n, ((peak - i) % n + n) % n);
        if (distance > width) {
            energy += d.h[static_cast<size_t>(i)] * d.h[static_cast<size_t>(i)];
            ++count;
        }
    }
    return std::fabs(d.h[static_cast<size_t>((peak % n + n) % n)]) >
           kMinCrest * std::sqrt(energy / static_cast<double>(std::max<int64_t>(count, 1)));
}

// A stretch of a circular response around a position, tapered at both ends.
struct Gate {
    int64_t First = 0;
    std::vector<double> Weights;
};

Gate MakeGate(double at, double pre, double post)
{
    Gate g;
    g.First = static_cast<int64_t>(std::floor(at - pre));
    const auto last = static_cast<int64_t>(std::ceil(at + post));
    g.Weights.assign(static_cast<size_t>(last - g.First + 1), 1.0);
    const auto rise = static_cast<int64_t>(pre / 2.0);
    const auto fall = static_cast<int64_t>(post / 4.0);
    const auto n = static_cast<int64_t>(g.Weights.size());
    for (int64_t i = 0; i < rise && i < n; ++i)
        g.Weights[static_cast<size_t>(i)] =
            0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(rise));
    for (int64_t i = 0; i < fall && i < n; ++i)
        g.Weights[static_cast<size_t>(n - 1 - i)] =
            0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fall));
    return g;
}

std::vector<double> Gated(const std::vector<double>& h, const Gate& g)
{
    const auto n = static_cast<int64_t>(h.size());
    std::vector<double> out(g.Weights.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t at = ((g.First + static_cast<int64_t>(i)) % n + n) % n;
        out[i] = g.Weights[i] * h[static_cast<size_t>(at)];
    }
    return out;
}

// The transforms of gated stretches of equal length at the given
// frequencies, time measured from origin: out[s][f] for stretch s. Eight
// frequencies advance side by side, so the inner loops run in vector
// registers; the rotations are written out because std::complex products
// check for infinities at every step.
std::vector<std::vector<Complex>> TransformAt(const std::vector<const std::vector<double>*>& gated,
                                              int64_t first, double origin, const std::vector<double>& hz,
                                              int32_t rate)
{
    constexpr size_t kLanes = 8;
    constexpr size_t kMaxStretches = 2;
    const size_t stretches = std::min(gated.size(), kMaxStretches);
    std::vector<std::vector<Complex>> out(stretches, std::vector<Complex>(hz.size()));
    const size_t length = stretches > 0 ? gated[0]->size() : 0;
    for (size_t base = 0; base < hz.size(); base += kLanes) {
        double tc[kLanes], ts[kLanes], wc[kLanes], ws[kLanes];
        double re[kMaxStretches][kLanes] = {}, im[kMaxStretches][kLanes] = {};
        for (size_t j = 0; j < kLanes; ++j) {
            const double f = base + j < hz.size() ? hz[base + j] : 0.0;
            const double step = -2.0 * kPi * f / rate;
            tc[j] = std::cos(step);
            ts[j] = std::sin(step);
            wc[j] = std::cos(step * (static_cast<double>(first) - origin));
            ws[j] = std::sin(step * (static_cast<double>(first) - origin));
        }
        for (size_t i = 0; i < length; ++i) {
            for (size_t g = 0; g < stretches; ++g) {
                const double v = (*gated[g])[i];
                for (size_t j = 0; j < kLanes; ++j) {
                    re[g][j] += v * wc[j];
                    im[g][j] += v * ws[j];
                }
            }
            for (size_t j = 0; j < kLanes; ++j) {
                const double c = wc[j] * tc[j] - ws[j] * ts[j];
                ws[j] = wc[j] * ts[j] + ws[j] * tc[j];
                wc[j] = c;
            }
        }
        for (size_t g = 0; g < stretches; ++g)
            for (size_t j = 0; j < kLanes && base + j < hz.size(); ++j)
                out[g][base + j] = {re[g][j], im[g][j]};
    }
    return out;
}

Complex TransformAt(const std::vector<double>& gated, int64_t first, double origin, double hz, int32_t rate)
{
    return TransformAt({&gated}, first, origin, std::vector<double>{hz}, rate)[0][0];
}

double RmsOf(const std::vector<double>& x, int64_t from, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = from; i < from + count; ++i)
        sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(std::max<int64_t>(count, 1)));
}

double PeakOf(const std::vector<double>& x)
{
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

double NoiseFloor(const std::vector<double>& x, const SignalLayout& l, int32_t rate, bool aWeighting)
{
    const std::vector<double> part(x.begin() + l.NoiseFrom, x.begin() + l.NoiseFrom + l.NoiseFrames);
    const size_t n = FastSize(part.size());
    const Spectrum X = Forward(part, n);
    // Parseval without the DC bin: the offset is no noise.
    double power = 0.0;
    for (size_t k = 1; k < X.size(); ++k) {
        const double weight =
            aWeighting ? AWeight(static_cast<double>(k) * rate / static_cast<double>(n)) : 1.0;
        const double both = (n % 2 == 0 && k == n / 2) ? 1.0 : 2.0;
        power += both * std::norm(X[k]) * weight * weight;
    }
    const double meanSquare = power / static_cast<double>(n) / static_cast<double>(part.size());
    return 10.0 * std::log10(std::max(meanSquare, 1e-30));
}

std::vector<double> Slice(const std::vector<double>& x, int64_t from, int64_t count)
{
    const auto end = std::min<int64_t>(from + count, static_cast<int64_t>(x.size()));
    return {x.begin() + from, x.begin() + std::max(from, end)};
}

double WrapDegrees(double deg)
{
    deg = std::remainder(deg, 360.0);
    return deg <= -180.0 ? deg + 360.0 : deg;
}

// A stretch of a circular response that holds neither the linear response
// nor any harmonic: after the linear response's tail, before the highest
// harmonic wrapped around.
struct NoiseStretch {
    int64_t From = 0;
    int64_t To = 0;
};

// The RMS magnitude that the response's noise gives the transform at hz of a
// gate: read from rectangular stretches of the quiet part at frequencies
// close to hz, per sample, and scaled to the gate's weights. Nothing when
// the quiet part is too short to tell.
double NoiseMagnitude(const std::vector<double>& h, const NoiseStretch& quiet, const Gate& gate, double hz,
                      const SweepSettings& s)
{
    const int64_t length =
        std::min<int64_t>(static_cast<int64_t>(gate.Weights.size()), (quiet.To - quiet.From) / 2);
    if (length < 64)
        return 0.0;
    std::vector<double> near;
    for (int j = -8; j <= 8; ++j) {
        const double f = hz + j * static_cast<double>(s.Rate) / static_cast<double>(length);
        if (f >= s.From && f <= s.To)
            near.push_back(f);
    }
    Gate rectangle;
    rectangle.Weights.assign(static_cast<size_t>(length), 1.0);
    double power = 0.0;
    for (int64_t first : {quiet.From, quiet.From + length}) {
        rectangle.First = first;
        const std::vector<double> stretch = Gated(h, rectangle);
        const auto transformed = TransformAt({&stretch}, first, static_cast<double>(first), near, s.Rate);
        for (const Complex& v : transformed[0])
            power += std::norm(v);
    }
    double weights = 0.0;
    for (double w : gate.Weights)
        weights += w * w;
    return std::sqrt(power / (2.0 * static_cast<double>(near.size()) * static_cast<double>(length)) *
                     weights);
}

// Everything the two references and the layout give, shared by the channels.
struct Setup {
    SweepSettings S;
    SignalLayout L;
    Reference SweepRef;
    Reference MarkerRef;
    int64_t MarkerSegment = 0;
    // The first frames of each channel searched for the signal's start, and
    // the marker ready to divide them by.
    int64_t StartSearch = 0;
    Reference StartRef;
    int64_t Early = 0;
    double ReferenceHz = 1000.0;
    std::vector<double> FineHz;
    double RoundingRms = 0.0;
};

std::string ChannelName(const Setup& setup, size_t c)
{
    return setup.S.Channels == 1 ? std::string("the recording")
                                 : "channel " + std::to_string(c + 1) + " of the recording";
}

std::string NotFound(const Setup& setup, size_t c, const char* what)
{
    return ChannelName(setup, c) + " holds no response to the " + what +
           " where the signal plays it, though the signal" +
           " starts in it: the device passes too little of the band from " + Fixed(setup.S.From, 0) + " to " +
           Fixed(setup.S.To, 0) + " Hz";
}

// How much of each octave band's linear response lies near the peak: all
// of it but for the noise and a little spread of the device's own (a long
// filter delays its lowest frequencies by a fraction of their period). A
// recording that lost or repeated a block within the sweep moves the bands
// swept after it by the block's length; two periods cover the delay of a
// low-pass at its corner, and a block of a few periods moves a band out.
// noise is the lead-in's spectrum divided alike, noiseScale times shorter.
void Concentration(const std::vector<double>& linear, const Spectrum& noise, double noiseScale,
                   const Setup& setup, const Gate& gate, double tau, ChannelResult::SweepFit& fit)
{
    const SweepSettings& s = setup.S;
    const size_t n = setup.SweepRef.N;
    const double rate = s.Rate;
    // The gated response split into octaves: padded to twice its length, so
    // that an octave's ringing past the gate's ends does not wrap around.
    const size_t m = FastSize(2 * linear.size());
    const Spectrum whole = Forward(linear, m);
    const double peakAt = tau - static_cast<double>(gate.First);
    struct Band {
        double Lowest = 0.0;
        double Share = 1.0;
        double Density = 0.0;  // energy per Hz
        bool Clear = false;
    };
    std::vector<Band> bands;
    for (double lowest = s.From; lowest < s.To; lowest *= 2.0) {
        const double highest = std::min(2.0 * lowest, s.To);
        const auto weight = [&](size_t k, size_t size) {
            return BandWeight(static_cast<double>(k) * rate / static_cast<double>(size), lowest, highest,
                              1.2 * highest);
        };
        Spectrum part(whole.size());
        for (size_t k = 0; k < part.size(); ++k)
            part[k] = whole[k] * weight(k, m);
        double noiseEnergy = 0.0;
        for (size_t k = 0; k < noise.size(); ++k)
            noiseEnergy += 2.0 * std::norm(noise[k] * weight(k, n));
        // Parseval: the noise's energy per sample of the response.
        const double noisePerSample =
            noiseEnergy * noiseScale / static_cast<double>(n) / static_cast<double>(n);
        const std::vector<double> octave = Inverse(part, m);
        const double reach = std::max(2.0 * rate / lowest, 0.001 * rate);
        double all = 0.0, near = 0.0;
        for (size_t i = 0; i < octave.size(); ++i) {
            const double e = octave[i] * octave[i];
            all += e;
            const double distance = std::fabs(static_cast<double>(i) - peakAt);
            if (std::min(distance, static_cast<double>(m) - distance) <= reach)
                near += e;
        }
        Band b;
        b.Lowest = lowest;
        b.Share = all > 0.0 ? near / all : 1.0;
        b.Density = all / (highest - lowest);
        b.Clear = all > kBandOverNoise * noisePerSample * static_cast<double>(linear.size());
        bands.push_back(b);
    }
    double densest = 0.0;
    for (const Band& b : bands)
        densest = std::max(densest, b.Density);
    // A band the device all but stops holds rounding, not its response.
    for (const Band& b : bands) {
        if (b.Clear && b.Density >= kStoppedBand * densest && b.Share < fit.ImpulseShare) {
            fit.ImpulseShare = b.Share;
            fit.ImpulseShareHz = b.Lowest;
        }
    }
}

// What the recording of the sweep holds beyond the sweep through the
// responses measured, the linear one and the harmonics' together, in the
// band swept: the loudest 5 ms of it. A block lost or repeated leaves a step
// that no response explains, and so does another program's sound. The first
// and last twentieth of the sweep are left out: their fades splash beyond
// the band. Frequencies whose period the gate holds less than four times of
// are left out too: their response outlasts the gate.
void Residual(const Response& d, const std::vector<double>& segment, const Spectrum& recorded,
              const Setup& setup, double tau, double pre, double post, double noiseRms,
              ChannelResult::SweepFit& fit)
{
    const SweepSettings& s = setup.S;
    const SignalLayout& l = setup.L;
    const size_t n = setup.SweepRef.N;
    const double rate = s.Rate;
    const double harmonics = setup.L.SweepRate * std::log(kLastHarmonic + 1.0) * rate;
    const Gate whole = MakeGate(tau, std::max(pre, std::min(harmonics, 0.25 * static_cast<double>(n))), post);
    std::vector<double> model(n, 0.0);
    const std::vector<double> kept = Gated(d.h, whole);
    const auto length = static_cast<int64_t>(n);
    for (size_t i = 0; i < kept.size(); ++i)
        model[static_cast<size_t>(((whole.First + static_cast<int64_t>(i)) % length + length) % length)] +=
            kept[i];
    const Spectrum response = Forward(model, n);
    const double lowest = std::max(s.From, 4.0 * rate / post);
    Spectrum left(recorded.size());
    for (size_t k = 0; k < left.size(); ++k)
        left[k] =
            (recorded[k] * setup.SweepRef.Band[k] - setup.SweepRef.X[k] * response[k]) *
            BandWeight(static_cast<double>(k) * rate / static_cast<double>(n), lowest, s.To, 1.05 * s.To);
    const std::vector<double> residual = Inverse(left, n);
    const auto block = std::max<int64_t>(1, std::llround(kResidualBlockSeconds * rate));
    const int64_t from = std::max<int64_t>(0, std::llround(tau));
    const int64_t margin = l.SweepFrames / 20;
    double loudest = 0.0;
    int64_t loudestAt = margin;
    for (int64_t at = from + margin; at + block <= from + l.SweepFrames - margin; at += block) {
        const double v = RmsOf(residual, at, block);
        if (v > loudest) {
            loudest = v;
            loudestAt = at - from;
        }
    }
    const int64_t swept = std::min<int64_t>(l.SweepFrames, static_cast<int64_t>(segment.size()) - from);
    const double sweep = std::max(RmsOf(segment, from, swept), 1e-30);
    fit.ResidualDb = Db(std::max(loudest, 1e-30) / sweep);
    fit.ResidualOverNoiseDb = Db(std::max(loudest, 1e-30) / std::max(noiseRms, 1e-30));
    fit.ResidualAtSeconds = static_cast<double>(loudestAt) / rate;
}

// A dropout within the sweep is a notch the measured response explains. But
// a device's response changes a sweep's level only as fast as its own
// bandwidth there lets it, and a notch deep enough to silence the sweep
// rings as it passes; a recording that lost its sound for a moment falls
// silent between two stretches of it at once. Each millisecond is held
// against the loudest of the 8 ms on either side of it, 2 ms away.
std::optional<double> DropoutAt(const std::vector<double>& segment, double tau, int64_t frames,
                                double noiseRms, int32_t rate)
{
    const int64_t block = std::max<int64_t>(1, rate / 1000);
    const int64_t from = std::max<int64_t>(0, std::llround(tau));
    const int64_t count = std::min<int64_t>(frames, static_cast<int64_t>(segment.size()) - from) / block;
    std::vector<double> rms(static_cast<size_t>(std::max<int64_t>(count, 0)));
    for (int64_t b = 0; b < count; ++b)
        rms[static_cast<size_t>(b)] = RmsOf(segment, from + b * block, block);
    const double dropped = std::pow(10.0, -kDropoutDb / 20.0);
    const double audible = std::pow(10.0, kDropoutOverNoiseDb / 20.0) * noiseRms;
    const auto loudest = [&](int64_t first, int64_t last) {
        double v = 0.0;
        for (int64_t b = std::max<int64_t>(first, 0); b <= std::min(last, count - 1); ++b)
            v = std::max(v, rms[static_cast<size_t>(b)]);
        return v;
    };
    for (int64_t b = 0; b < count; ++b) {
        const double around = std::min(loudest(b - 10, b - 2), loudest(b + 2, b + 10));
        if (around > audible && rms[static_cast<size_t>(b)] < dropped * around)
            return static_cast<double>(b * block) / rate;
    }
    return std::nullopt;
}

struct ChannelOutcome {
    std::optional<ChannelResult> Result;
    Complex AtReference;  // the response at ReferenceHz with the latency in it
    std::string Error;
};

// x is the channel from the start of the signal without its offset; raw as
// recorded, for the noise floor.
ChannelOutcome AnalyseChannel(const Setup& setup, std::vector<double> x, const std::vector<double>& raw,
                              size_t c, const AnalysisOptions& o)
{
    ChannelOutcome out;
    const SweepSettings& s = setup.S;
    const SignalLayout& l = setup.L;
    const double rate = s.Rate;
    ChannelResult r;

    // Clock drift: the two markers' distance as recorded against as played.
    // The second lies near the first, so nothing else can pass for it.
    // Noise can pass for a marker that the device all but stops (a low-pass
    // below the markers' band); the drift then stays unknown.
    double markerAt[2];
    int64_t around = 0;
    for (int m = 0; m < 2 && r.DriftMeasured; ++m) {
        const Response md = Deconvolve(Slice(x, l.MarkerAt[m], setup.MarkerSegment), setup.MarkerRef);
        const auto mark =
            m == 0 ? FindPeak(md, setup.MarkerRef, -setup.Early, l.MaxLatencyFrames, 0.0)
                   : FindPeak(md, setup.MarkerRef, around - setup.Early, around + setup.Early, 0.0);
        if (!mark) {
            out.Error = NotFound(setup, c, "timing marker");
            return out;
        }
        r.DriftMeasured = StandsOut(md, mark->At, setup.Early);
        around = static_cast<int64_t>(std::floor(mark->At));
        markerAt[m] = static_cast<double>(l.MarkerAt[m]) + mark->At;
    }
    if (r.DriftMeasured)
        r.DriftPpm =
            ((markerAt[1] - markerAt[0]) / static_cast<double>(l.MarkerAt[1] - l.MarkerAt[0]) - 1.0) * 1e6;
    // A drifting clock stretches the sweep and smears its response; read on
    // the player's time scale, from the first marker on, it is whole again.
    if (std::fabs(r.DriftPpm) > kNegligibleDriftPpm)
        x = Stretched(x, markerAt[0], 1.0 + r.DriftPpm * 1e-6);

    const std::vector<double> segment = Slice(x, l.SweepAt[c], l.SweepFrames + l.GapFrames);
    const Spectrum recorded = Forward(segment, setup.SweepRef.N);
    const Response d = Deconvolved(recorded, setup.SweepRef);
    const auto peak = FindPeak(d, setup.SweepRef, -setup.Early, l.MaxLatencyFrames, kMinCrest);
    if (!peak) {
        out.Error = NotFound(setup, c, "sweep");
        return out;
    }

    const double tau = peak->At;
    r.LatencySamples = tau;
    r.LatencyMs = tau * 1000.0 / rate;
    r.Inverted = peak->Negative;
    const auto impulseFirst = static_cast<int64_t>(std::floor(tau - kImpulsePre * rate));
    const auto impulseLast = static_cast<int64_t>(std::ceil(tau + kImpulsePost * rate));
    const auto length = static_cast<int64_t>(d.h.size());
    for (int64_t i = impulseFirst; i <= impulseLast; ++i)
        r.Impulse.push_back(d.h[static_cast<size_t>((i % length + length) % length)]);
    r.ImpulseStartMs = (static_cast<double>(impulseFirst) - tau) * 1000.0 / rate;

    // The band's own response, delayed alike and gated alike, takes the gate
    // and the band edges out of the device's response.
    Spectrum shifted(setup.SweepRef.Band.size());
    const size_t n = setup.SweepRef.N;
    const Complex turn = std::polar(1.0, -2.0 * kPi * tau / static_cast<double>(n));
    Complex delay = 1.0;
    for (size_t k = 0; k < shifted.size(); ++k) {
        // Exact again every 4096 bins, so the rounding cannot pile up.
        if (k % 4096 == 0)
            delay = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) * tau / static_cast<double>(n));
        shifted[k] = setup.SweepRef.Band[k] * delay;
        delay = {delay.real() * turn.real() - delay.imag() * turn.imag(),
                 delay.real() * turn.imag() + delay.imag() * turn.real()};
    }
    const std::vector<double> band = Inverse(shifted, n);

    const double octave = setup.L.SweepRate * std::log(2.0) * rate;  // samples between harmonics 1 and 2
    const double pre = std::min(0.45 * octave, kMaxLinearPre * rate);
    const double post = kMaxLinearPost * rate;
    const Gate gate = MakeGate(tau, pre, post);
    const std::vector<double> linear = Gated(d.h, gate);
    const std::vector<double> ideal = Gated(band, gate);
    std::vector<double> hz = setup.FineHz;
    hz.push_back(setup.ReferenceHz);
    const auto both = TransformAt({&linear, &ideal}, gate.First, tau, hz, s.Rate);
    const std::vector<Complex>& measured = both[0];
    const std::vector<Complex>& expected = both[1];
    std::vector<Complex> fine(hz.size());
    for (size_t i = 0; i < fine.size(); ++i)
        fine[i] = measured[i] / expected[i];
    const Complex atReference = fine.back();
    fine.pop_back();
    r.GainDb = Db(std::abs(atReference));
    out.AtReference = atReference * std::polar(1.0, -2.0 * kPi * setup.ReferenceHz * tau / rate);

    for (size_t i = 0; i < fine.size(); i += (i + 2 < fine.size() || i + 1 == fine.size()) ? 2 : 1) {
        ResponsePoint p;
        p.Hz = setup.FineHz[i];
        p.Degrees = std::arg(fine[i]) * 180.0 / kPi;
        double power = std::norm(fine[i]);
        if (o.Smoothing > 0) {
            double sum = 0.0;
            int count = 0;
            for (size_t j = 0; j < fine.size(); ++j) {
                if (std::fabs(std::log2(setup.FineHz[j] / p.Hz)) <= 0.5 / o.Smoothing + 1e-9) {
                    sum += std::norm(fine[j]);
                    ++count;
                }
            }
            power = sum / count;
        }
        p.Db = 10.0 * std::log10(std::max(power, 1e-30));
        r.Response.push_back(p);
    }

    // Harmonic k lies L ln k before the linear response. One that does not
    // stand clear of the noise there is only bounded: noise alone exceeds
    // three times its RMS once in some ten thousand.
    const Complex fundamental = measured.back();
    const auto position = [&](int k) {
        return tau - setup.L.SweepRate * std::log(static_cast<double>(k)) * rate;
    };
    const NoiseStretch quiet{
        static_cast<int64_t>(std::ceil(tau + post)) + 1,
        static_cast<int64_t>(std::floor(tau - setup.L.SweepRate * std::log(s.To / s.From) * rate)) +
            static_cast<int64_t>(n) - setup.Early};
    double distortion = 0.0;
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const double at = position(k);
        const Gate hg = MakeGate(at, 0.3 * (at - position(k + 1)), 0.5 * (position(k - 1) - at));
        const std::vector<double> harmonic = Gated(d.h, hg);
        const double hz = k * setup.ReferenceHz;
        if (hz > s.To)
            continue;
        const double level = std::abs(TransformAt(harmonic, hg.First, at, hz, s.Rate));
        const double noise = NoiseMagnitude(d.h, quiet, hg, hz, s);
        const auto index = static_cast<size_t>(k - kFirstHarmonic);
        if (level > kClearOfNoise * noise) {
            const double ratio = level / std::abs(fundamental);
            r.HarmonicsDb[index] = Db(std::max(ratio, 1e-15));
            distortion += ratio * ratio;
        } else {
            r.HarmonicsBoundDb[index] = Db((level + kClearOfNoise * noise) / std::abs(fundamental));
        }
    }
    r.ThdPercent = 100.0 * std::sqrt(distortion);
    // The lead-in's noise as the response holds it.
    const Spectrum noise = Divided(Forward(Slice(x, l.NoiseFrom, l.NoiseFrames), n), setup.SweepRef);
    const double noiseScale =
        static_cast<double>(segment.size()) / static_cast<double>(std::max<int64_t>(l.NoiseFrames, 1));
    r.Fit = ChannelResult::SweepFit{};
    Concentration(linear, noise, noiseScale, setup, gate, tau, *r.Fit);
    const double noiseRms = std::max(RmsOf(x, l.NoiseFrom, l.NoiseFrames), setup.RoundingRms);
    Residual(d, segment, recorded, setup, tau, pre, post, noiseRms, *r.Fit);
    r.Fit->DropoutAtSeconds = DropoutAt(segment, tau, l.SweepFrames, noiseRms, s.Rate);
    r.Distortion = DistortionAgainstFrequency(d.h, {s.Rate, tau, setup.L.SweepRate, s.From, s.To});
    r.NoiseDbfs = NoiseFloor(raw, l, s.Rate, o.AWeighting);
    out.Result = std::move(r);
    return out;
}

// The RMS of the rounding to the recording's word length: the least noise it
// holds where the signal plays, even when its silence is exact zeros. Zero
// for samples finer than 24 bits.
double RoundingRms(const Audio& rec)
{
    for (int bits = 1; bits <= 24; ++bits) {
        const double scale = std::ldexp(1.0, bits - 1);
        if (std::all_of(rec.Samples.begin(), rec.Samples.end(), [&](float v) {
                const double scaled = static_cast<double>(v) * scale;
                return scaled == std::floor(scaled);
            }))
            return std::ldexp(1.0, 1 - bits) / std::sqrt(12.0);
    }
    return 0.0;
}

// Why the recording cannot hold the signal, if it cannot.
std::optional<std::string> FormatRefusal(const SweepSettings& s, const Audio& rec)
{
    if (rec.Rate != s.Rate)
        return "the recording's rate is " + std::to_string(rec.Rate) + " Hz, the signal's " +
               std::to_string(s.Rate) + " Hz";
    if (rec.Channels != s.Channels)
        return "the recording has " + std::to_string(rec.Channels) +
               (rec.Channels == 1 ? " channel" : " channels") + ", the signal " + std::to_string(s.Channels);
    if (rec.Frames() == 0)
        return std::string("the recording holds no samples");
    float peak = 0.0f;
    for (float v : rec.Samples)
        peak = std::max(peak, std::fabs(v));
    if (!(peak >= kSilentRms))
        return std::string("the recording is silent");
    return std::nullopt;
}

// Where the signal starts in one channel of the recording: recordings made
// apart from the playback start at any time before it, and each channel may
// arrive late on its own. The first marker is the first sound of the signal;
// the earliest impulse of the marker within the first seconds gives the
// start to the sample (the second marker's lies later, the sweep's is
// smeared). A device that passes too little of the marker's band is timed by
// its channel's sweep, which spans the whole band.
std::optional<int64_t> ChannelStart(const Setup& setup, const std::vector<double>& x, size_t c)
{
    const SweepSettings& s = setup.S;
    const SignalLayout& l = setup.L;
    const int64_t latest = setup.StartSearch - l.MarkerFrames;
    const auto frames = static_cast<int64_t>(x.size());
    if (const auto at = EarliestImpulse(Deconvolve(Slice(x, 0, setup.StartSearch), setup.StartRef),
                                        std::min(latest, frames - 1), setup.Early))
        return std::max<int64_t>(0, *at - l.MarkerAt[0]);
    const int64_t sweepLatest = latest - l.MarkerAt[0] + l.SweepAt[c];
    const std::vector<double> part = Slice(x, 0, sweepLatest + l.SweepFrames + l.GapFrames);
    const Reference ref = MakeReference(
        MainSweep(s, l), FastSize(part.size() + static_cast<size_t>(l.SweepFrames)), s.Rate, s.From, s.To);
    const Response d = Deconvolve(part, ref);
    const auto peak = FindPeak(d, ref, 0, std::min(sweepLatest, frames - 1), kMinCrest);
    if (!peak)
        return std::nullopt;
    return std::max<int64_t>(0, static_cast<int64_t>(std::floor(peak->At)) - l.SweepAt[c]);
}

// Why a channel of the recording from start on is too short to measure.
std::optional<std::string> TooShort(const Setup& setup, size_t c, int64_t frames, int64_t start)
{
    const int64_t needed = setup.L.MarkerAt[1] + setup.MarkerSegment;
    if (frames - start >= needed)
        return std::nullopt;
    const double rate = setup.S.Rate;
    return ChannelName(setup, c) + " is too short: " + Fixed(static_cast<double>(frames - start) / rate, 2) +
           " s from the start of the signal, which needs " + Fixed(static_cast<double>(needed) / rate, 2) +
           " s";
}

// Why a recording at a known rate and channel count cannot be measured at all.
std::optional<std::string> SampleRefusal(const Audio& rec)
{
    const auto channels = static_cast<size_t>(rec.Channels);
    for (size_t c = 0; c < channels; ++c) {
        int run = 0;
        for (size_t i = c; i < rec.Samples.size(); i += channels) {
            if (!std::isfinite(rec.Samples[i]))
                return std::string("the recording holds samples that are not numbers");
            run = std::fabs(rec.Samples[i]) >= kClipLevel ? run + 1 : 0;
            if (run >= kClipRun)
                return "the recording is clipped (" +
                       std::string(channels == 1 ? "it" : "channel " + std::to_string(c + 1)) +
                       " reaches full scale); lower the level and measure again";
        }
    }
    return std::nullopt;
}

// Why no part of a channel answers the signal: too quiet, or nothing of the
// band.
std::string Unanswered(const Setup& setup, size_t c, const std::vector<double>& x)
{
    const double peak = PeakOf(x);
    const double below = setup.S.LevelDb - Db(peak);
    const std::string name = ChannelName(setup, c);
    if (below > kQuietDb)
        return name + " peaks at " + Fixed(Db(peak), 1) + " dBFS, " + Fixed(below, 0) +
               " dB below the signal's level: too quiet to find the signal in; turn the device or its input "
               "up";
    return name + " holds no response to the sweep (" + Fixed(setup.S.From, 0) + " to " +
           Fixed(setup.S.To, 0) + " Hz) in its first " +
           Fixed(static_cast<double>(setup.L.SweepAt[c]) / setup.S.Rate + kMaxStartSeconds, 1) +
           " s: the device passes nothing of that band, or this is not a recording of this signal";
}

}  // namespace

std::optional<std::string> CheckOptions(const SweepSettings& s, const AnalysisOptions& o)
{
    if (o.ReferenceHz && !(*o.ReferenceHz >= s.From && *o.ReferenceHz <= s.To))
        return "the reference frequency " + Fixed(*o.ReferenceHz, 1) + " Hz lies outside the sweep, " +
               Fixed(s.From, 1) + " Hz to " + Fixed(s.To, 1) + " Hz";
    return std::nullopt;
}

AnalysisOutcome Analyse(const SweepSettings& s, const Audio& rec, const AnalysisOptions& o)
{
    AnalysisOutcome outcome;
    if (const auto problem = CheckSettings(s)) {
        outcome.Error = *problem;
        return outcome;
    }
    if (const auto problem = CheckOptions(s, o)) {
        outcome.Error = *problem;
        return outcome;
    }
    Setup setup;
    setup.S = s;
    setup.L = LayoutOf(s);
    const SignalLayout& l = setup.L;
    setup.Early = std::llround(kEarlySeconds * s.Rate);
    if (const auto problem = FormatRefusal(s, rec)) {
        outcome.Error = *problem;
        return outcome;
    }
    if (const auto problem = SampleRefusal(rec)) {
        outcome.Error = *problem;
        return outcome;
    }
    setup.RoundingRms = RoundingRms(rec);
    // The last marker's stretch ends the part that is analysed; the rest of
    // the signal's tail may be cut by the latency.
    setup.MarkerSegment = l.MarkerFrames + l.MaxLatencyFrames + l.MaxLatencyFrames / 4;
    setup.SweepRef =
        MakeReference(MainSweep(s, l), FastSize(static_cast<size_t>(l.SweepFrames + l.GapFrames)), s.Rate,
                      s.From, s.To, kMinFlank);
    setup.MarkerRef = MakeReference(Marker(s, l), FastSize(static_cast<size_t>(setup.MarkerSegment)), s.Rate,
                                    MarkerFrom(s), s.To);
    setup.StartSearch =
        l.MarkerAt[0] + std::llround(kMaxStartSeconds * s.Rate) + setup.Early + l.MarkerFrames;
    setup.StartRef =
        MakeReference(Marker(s, l), FastSize(static_cast<size_t>(setup.StartSearch + l.MarkerFrames)), s.Rate,
                      MarkerFrom(s), s.To);
    setup.ReferenceHz = o.ReferenceHz                          ? *o.ReferenceHz
                        : (1000.0 >= s.From && 1000.0 <= s.To) ? 1000.0
                                                               : std::sqrt(s.From * s.To);
    const auto count = static_cast<int>(std::ceil(kFinePerOctave * std::log2(s.To / s.From)));
    for (int i = 0; i <= count; ++i)
        setup.FineHz.push_back(s.From * std::pow(s.To / s.From, static_cast<double>(i) / count));

    Analysis a;
    a.Rate = s.Rate;
    a.ReferenceHz = setup.ReferenceHz;
    std::vector<Complex> atReference;
    const auto channels = static_cast<size_t>(s.Channels);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<double> raw(static_cast<size_t>(rec.Frames()));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = rec.Samples[i * channels + c];
        // An offset is no part of the device's response; it would hide the
        // signal from the search and bend the lowest octaves.
        double dc = 0.0;
        for (double v : raw)
            dc += v;
        dc /= static_cast<double>(std::max<size_t>(raw.size(), 1));
        std::vector<double> x(raw);
        for (double& v : x)
            v -= dc;
        if (PeakOf(x) < kSilentRms) {
            outcome.Error = ChannelName(setup, c) + " stays silent";
            return outcome;
        }
        const auto start = ChannelStart(setup, x, c);
        if (!start) {
            outcome.Error = Unanswered(setup, c, x);
            return outcome;
        }
        if (const auto problem = TooShort(setup, c, rec.Frames(), *start)) {
            outcome.Error = *problem;
            return outcome;
        }
        x.erase(x.begin(), x.begin() + *start);
        raw.erase(raw.begin(), raw.begin() + *start);
        if (RmsOf(x, l.SweepAt[c], l.SweepFrames) < kSilentRms) {
            outcome.Error = ChannelName(setup, c) + " is silent where the sweep plays";
            return outcome;
        }
        ChannelOutcome one = AnalyseChannel(setup, std::move(x), raw, c, o);
        if (!one.Result) {
            outcome.Error = one.Error;
            return outcome;
        }
        one.Result->DcOffset = dc;
        one.Result->LatencySamples += static_cast<double>(*start);
        one.AtReference *=
            std::polar(1.0, -2.0 * kPi * setup.ReferenceHz * static_cast<double>(*start) / s.Rate);
        one.Result->LatencyMs = one.Result->LatencySamples * 1000.0 / s.Rate;
        a.Channels.push_back(std::move(*one.Result));
        atReference.push_back(one.AtReference);
    }
    if (channels == 2) {
        a.BalanceDb = a.Channels[1].GainDb - a.Channels[0].GainDb;
        a.PhaseDeg = WrapDegrees(std::arg(atReference[1] / atReference[0]) * 180.0 / kPi);
    }
    outcome.Result = std::move(a);
    return outcome;
}

}  // namespace orv::measure
