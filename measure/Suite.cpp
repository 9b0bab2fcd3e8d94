/*
 * Makes, recognises and analyses a measurement suite: a sweep, then silence, 1 kHz tones at two
 * levels, each channel's tone alone, SMPTE and CCIF pairs where the rate allows, distortion tones
 * and level steps. SuiteLayoutOf places all of these, so making and analysing agree frame for
 * frame. A suite file carries a text header that ReadSuiteFile parses and checks against a fresh
 * render. AnalyseSuite analyses the sweep first, then uses its latency and drift (Placed) to cut
 * each later part from the recording; it withholds figures whose stretch was spoilt or still
 * decaying, measures crosstalk and adds the path checks. AnalyseLiveSuite adds what the sound
 * server told, and the text and JSON writers render the result.
 */
#include "measure/Suite.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>

#include "measure/Distortion.h"
#include "measure/Fft.h"
#include "measure/Plausibility.h"
#include "measure/Report.h"
#include "measure/Steadiness.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPartSeconds = 1.0;
constexpr double kStepSeconds = 0.5;
constexpr double kGuardSeconds = 0.1;  // left out at both ends of a part
constexpr double kFadeSeconds = 0.01;
// The silence that TotalFrames adds after the last part.
constexpr double kTailSeconds = 1.0;
constexpr double kMaxStartSeconds = 5.0;  // as early as a recording may start
// The level steps run from 0 to -120 dBFS, 10 dB apart, which makes 13 steps; SuiteLayoutOf's loop
// allows half a dB of slack so that floating steps still reach -120.
constexpr double kStepFromDbfs = 0.0;
constexpr double kStepToDbfs = -120.0;
constexpr double kStepDb = 10.0;
// Only the frequencies at or below AudioBand's top for the rate get a part.
constexpr double kDistortionHz[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 20000};
// The first line of a suite's settings text, which IsSuiteText and ParseSuiteText look for.
constexpr const char* kSuiteMagic = "orv-measure suite 1";

// What the checks take for a finding.
constexpr double kLevelChangeDb = 0.1;
constexpr double kBandLimitDb = 3.0;
constexpr double kRateErrorPpm = 1000.0;  // beyond two clocks of one machine
// The sweep's markers and the 1 kHz tone tell the same clocks apart; an
// adaptive resampler may move its rate a little between them. A block of a
// millisecond lost or repeated within the sweep moves the markers by more.
constexpr double kDriftAgreementPpm = 100.0;
// A component counts as an image when it stands above this against the tone and kSpurOverNoiseDb
// above the spectrum's median.
constexpr double kSpurDb = -120.0;  // against the tone
constexpr double kSpurOverNoiseDb = 20.0;
// A top tone that arrives below this is taken as no tone at all, and the analysis ends with an
// error.
constexpr double kLostToneDbfs = -50.0;
constexpr double kFadingDb = 1.5;  // far beyond the spread of steady noise between quarters
// How far below a part's level only the rounding of the samples lies (and
// no figure reads), and the level below which nothing but rounding does.
constexpr double kRoundingDb = 130.0;
constexpr double kDigitalFloorDbfs = -200.0;
constexpr double kMixedDb = 6.0;  // the other channel within this of the driven one

// Rounds to the nearest frame: 0.1 s at 44100 Hz is 4410 frames.
int64_t Frames(double seconds, int32_t rate)
{
    return std::llround(seconds * rate);
}

double FromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The ratio is floored at 1e-15, so a zero or negative ratio reads -300 dB rather than minus
// infinity or NaN.
double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-15));
}

// Builds the printf format from its arguments: 2 decimals with a sign gives %+.2f, so 0.5 reads
// +0.50.
std::string Fixed(double v, int decimals, bool sign = false)
{
    const std::string format = std::string("%") + (sign ? "+" : "") + "." + std::to_string(decimals) + "f";
    return FormatNumber(format.c_str(), v);
}

// A mono recording is named as a whole, and a stereo one by channel, counted from 1.
std::string ChannelWord(int32_t channels, size_t c)
{
    return channels == 1 ? std::string("the recording") : "channel " + std::to_string(c + 1);
}

// Silence returns its zeros unfaded, while every other part is faded at both ends over 10 ms.
// SMPTE splits the level 0.8 to 0.2 and CCIF 0.5 to 0.5, so the two cosines' sum peaks at the
// part's level in its middle. The remaining kinds play one tone at p.Hz.
std::vector<double> PartSignal(const SuitePart& p, int32_t rate)
{
    std::vector<double> x(static_cast<size_t>(p.Frames), 0.0);
    // Cosines that peak together in the part's middle: two tones reach
    // their combined peak there.
    const double middle = static_cast<double>(p.Frames / 2);
    const auto add = [&](double hz, double amplitude) {
        for (size_t n = 0; n < x.size(); ++n)
            x[n] += amplitude * std::cos(2.0 * kPi * hz * (static_cast<double>(n) - middle) / rate);
    };
    const double peak = FromDb(p.LevelDbfs);
    switch (p.Kind) {
        case PartKind::Silence:
            return x;
        case PartKind::Smpte:
            add(kSmpteLowHz, 0.8 * peak);
            add(kSmpteHighHz, 0.2 * peak);
            break;
        case PartKind::Ccif:
            add(kCcifLowHz, 0.5 * peak);
            add(kCcifHighHz, 0.5 * peak);
            break;
        default:
            add(p.Hz, peak);
            break;
    }
    const int64_t fade = Frames(kFadeSeconds, rate);
    FadeEnds(x, fade, fade);
    return x;
}

// The recording placed against the suite: per channel, its samples and latency, plus the sweep's
// drift in ppm measured about the marker frame, so that later parts can be cut out where they
// arrived.
struct Placed {
    std::vector<std::vector<double>> X;  // per channel, the whole recording
    std::vector<double> Latency;         // where the suite's frame 0 lies, per channel
    double DriftPpm = 0.0;
    int64_t MarkerAt = 0;
    int32_t Rate = 0;

    // A suite frame's position in the recording is the latency, plus the frame, plus the drift
    // applied to the frame's distance from the marker. With 100 ppm of drift, a frame 480000 after
    // the marker lands 48 frames later.
    double Position(size_t c, int64_t frame) const
    {
        return Latency[c] + static_cast<double>(frame) +
               static_cast<double>(frame - MarkerAt) * DriftPpm * 1e-6;
    }
    // A stretch of channel c where the suite plays frames [from, from + count),
    // its ends left out.
    std::vector<double> Stretch(size_t c, int64_t from, int64_t count, size_t source) const
    {
        // Drops a guard at both ends: a 1 s part at 48000 Hz leaves 48000 - 2 * 4800 = 38400
        // samples. Samples placed before or after the recording read as zero, and source may
        // differ from c, so one channel's placement can read the other channel's samples.
        const int64_t guard = Frames(kGuardSeconds, Rate);
        const auto first = static_cast<int64_t>(std::llround(Position(c, from + guard)));
        const int64_t length = count - 2 * guard;
        const std::vector<double>& x = X[source];
        std::vector<double> out(static_cast<size_t>(std::max<int64_t>(length, 0)), 0.0);
        for (int64_t i = 0; i < length; ++i) {
            const int64_t at = first + i;
            if (at >= 0 && at < static_cast<int64_t>(x.size()))
                out[static_cast<size_t>(i)] = x[static_cast<size_t>(at)];
        }
        return out;
    }
    std::vector<double> Part(size_t c, const SuitePart& p) const { return Stretch(c, p.At, p.Frames, c); }
    std::vector<double> PartOf(size_t c, const SuitePart& p, size_t source) const
    {
        return Stretch(c, p.At, p.Frames, source);
    }
};

// Returns the first part of that kind, on any channel when channel is -1, or nothing when there is
// none. SuiteLayoutOf adds Silence, Tone and LowTone for every setting, but Alone parts only for
// two channels, which is the only case where they are looked up.
const SuitePart* Find(const SuiteLayout& l, PartKind kind, int32_t channel = -1)
{
    for (const SuitePart& p : l.Parts)
        if (p.Kind == kind && (channel < 0 || p.Channel == channel))
            return &p;
    return nullptr;
}

// Whether a tone arrives with flat tops. The stretch is folded onto one
// period of its fitted tone and averaged, so that noise and hum, which keep
// no step with the tone, fall away; a top is flat when the points of the
// average within its own noise of the top span three points at least, and
// more of the period than a sine's top would.
bool FlatTopped(const std::vector<double>& x, int32_t rate, double nearHz, double noiseRms)
{
    const auto tone = FitTone(x, rate, nearHz);
    if (!tone)
        return false;
    constexpr size_t kBins = 256;
    std::vector<double> sum(kBins, 0.0);
    std::vector<int64_t> count(kBins, 0);
    // The phase at sample n comes from the fitted tone's frequency and starting phase, so each
    // period's samples fold into 256 bins by phase.
    const double step = 2.0 * kPi * tone->Hz / rate, first = tone->PhaseDeg * kPi / 180.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double phase = std::fmod(first + step * static_cast<double>(n), 2.0 * kPi);
        const auto bin = std::min(kBins - 1, static_cast<size_t>((phase < 0.0 ? phase + 2.0 * kPi : phase) /
                                                                 (2.0 * kPi) * static_cast<double>(kBins)));
        sum[bin] += x[n];
        ++count[bin];
    }
    std::vector<double> average;
    for (size_t b = 0; b < kBins; ++b)
        if (count[b] > 0)
            average.push_back(sum[b] / static_cast<double>(count[b]));
    const size_t points = average.size();
    // Fewer than four filled points give no verdict.
    if (points < 4)
        return false;
    const double spacing = 2.0 * kPi / static_cast<double>(points);
    const double perPoint = static_cast<double>(x.size()) / static_cast<double>(points);
    // Averaging perPoint samples lowers the noise by sqrt(perPoint). With noise of 1e-5 and 38400
    // samples over 256 points, near is 4e-5 / 12.25, about 3.3e-6, unless a millionth of the
    // amplitude is larger.
    const double near = std::max(tone->Amplitude * 1e-6, 4.0 * noiseRms / std::sqrt(perPoint));
    // A sine stays within near of its top over 2 acos(1 - near / A) radians. A near / A of 1e-6
    // gives about 0.0028 rad, far under the 0.0245 rad spacing of 256 points.
    const double sineSpan = 2.0 * std::acos(std::max(-1.0, 1.0 - near / tone->Amplitude));
    // Checks the top, then, with the sign flipped, the bottom. The run counts neighbours within
    // near of the extreme, forwards and then backwards, wrapping around the period, and stops once
    // it covers the whole period.
    for (const double sign : {1.0, -1.0}) {
        size_t top = 0;
        for (size_t i = 1; i < points; ++i)
            if (sign * average[i] > sign * average[top])
                top = i;
        const auto at = [&](size_t i) { return sign * average[i % points]; };
        const double floor = at(top) - near;
        size_t run = 1;
        for (size_t i = top + 1; run < points && at(i) >= floor; ++i)
            ++run;
        for (size_t i = top + points - 1; run < points && at(i) >= floor; --i)
            ++run;
        const double span = static_cast<double>(run - 1) * spacing;
        if (run >= 3 && span > sineSpan + spacing)
            return true;
    }
    return false;
}

// How much more the first quarter of a stretch holds, besides its tones
// (each fitted within 5 % of its frequency and notched; none for a
// silence), than its last quarter, in dB within the band. Noise, hum and
// distortion hold steady; the decay of the part before, or the tones' own
// build-up in a reverberant path, fades. Levels kRoundingDb below the
// part's, or below kDigitalFloorDbfs, count as that floor: rounding moves
// there, and no figure reads it.
double FadingDb(const std::vector<double>& x, int32_t rate, const std::vector<double>& tonesHz,
                double levelDbfs)
{
    // A quarter under 64 samples, or a tone that cannot be notched, gives 0, so no fading is
    // reported.
    const size_t quarter = x.size() / 4;
    if (quarter < 64)
        return 0.0;
    std::vector<double> rest = x;
    for (const double hz : tonesHz) {
        auto notched = Notched(rest, rate, hz);
        if (!notched)
            return 0.0;
        rest = std::move(*notched);
    }
    // Levels kRoundingDb under the part count as that floor: a -1 dBFS part floors at -131 dBFS,
    // while silence, passed kDigitalFloorDbfs, floors at -200. A positive result means the first
    // quarter is the louder.
    const double floor = std::max(levelDbfs - kRoundingDb, kDigitalFloorDbfs);
    const std::vector<double> head(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(quarter));
    const std::vector<double> tail(rest.end() - static_cast<std::ptrdiff_t>(quarter), rest.end());
    return std::max(MeasureNoise(head, rate).Dbfs, floor) - std::max(MeasureNoise(tail, rate).Dbfs, floor);
}

// Whether every tone of a part played at levelDbfs stands kClearOfNoiseDb
// clear of the noise around it, and above the rounding of the samples: a
// rounding pattern that repeats with the signal lies on its frequencies.
bool Arrives(const std::vector<double>& x, int32_t rate, const std::vector<double>& hz, double levelDbfs)
{
    // Each tone's neighbourhood noise is read with the other tones left out, so a pair's second
    // tone is not taken for noise. The negated comparisons also fail on NaN. The second comparison
    // asks the tone to reach its level less kRoundingDb, for example -190 dBFS for a -60 dBFS
    // part.
    const WindowedStretch w(x, rate);
    for (size_t i = 0; i < hz.size(); ++i) {
        std::vector<double> others = hz;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
        const double a = w.AmplitudeAt(hz[i]);
        if (!(a >= FromDb(kClearOfNoiseDb) * w.NoiseAmplitudeNear(hz[i], others)) ||
            !(a >= FromDb(levelDbfs - kRoundingDb)))
            return false;
    }
    return true;
}

std::vector<std::vector<double>> Deinterleave(const Audio& rec)
{
    // x[0] sets the frame count, so at least one channel is needed; AnalyseSuite calls this only
    // after the recording's channels match a checked suite's 1 or 2.
    const auto channels = static_cast<size_t>(rec.Channels);
    std::vector<std::vector<double>> x(channels, std::vector<double>(static_cast<size_t>(rec.Frames())));
    for (size_t i = 0; i < x[0].size(); ++i)
        for (size_t c = 0; c < channels; ++c)
            x[c][i] = rec.Samples[i * channels + c];
    return x;
}

Audio Prefix(const Audio& rec, int64_t frames, bool swap)
{
    Audio a;
    a.Rate = rec.Rate;
    a.Channels = rec.Channels;
    // Keeps at most the recording's frames. swap exchanges neighbouring samples, which in a
    // two-channel recording exchanges the channels of each frame.
    const int64_t count = std::min(frames, rec.Frames());
    a.Samples.assign(rec.Samples.begin(), rec.Samples.begin() + count * rec.Channels);
    if (swap)
        for (size_t i = 0; i + 1 < a.Samples.size(); i += 2)
            std::swap(a.Samples[i], a.Samples[i + 1]);
    return a;
}

// The strongest component of the tone's spectrum that is neither the tone,
// a harmonic, nor an alias of one, against the tone; and the median of the
// spectrum, against the tone, for the noise it stands over.
struct Spur {
    double Hz = 0.0;
    // Starts at -300, so the first point that passes the filters replaces it.
    double Db = -300.0;
    double NoiseDb = 0.0;
};

Spur StrongestSpur(const std::vector<SpectrumPoint>& spectrum, const Tone& tone, int32_t rate, double binHz)
{
    Spur s;
    std::vector<double> levels;
    for (const SpectrumPoint& p : spectrum)
        levels.push_back(p.Db);
    if (levels.empty())
        return s;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                     levels.end());
    // The median of all points' levels, taken against the tone, stands for the noise floor a spur
    // must clear.
    s.NoiseDb = levels[levels.size() / 2] - tone.LevelDbfs;
    std::vector<double> harmonics;
    // The tone's first 200 harmonics, folded to where they land in the band: at 48000 Hz, the 47th
    // harmonic of 1 kHz (47000 Hz) folds to 1000 Hz.
    for (int k = 1; k <= 200; ++k) {
        const double f = std::fmod(k * tone.Hz, static_cast<double>(rate));
        harmonics.push_back(std::min(f, rate - f));
    }
    // Points within 10 bins of a harmonic or alias, and all points below 1500 Hz, are passed over.
    const double reach = 10.0 * binHz;
    for (const SpectrumPoint& p : spectrum) {
        if (p.Hz < 1500.0)
            continue;
        const bool harmonic = std::any_of(harmonics.begin(), harmonics.end(),
                                          [&](double h) { return std::fabs(h - p.Hz) < reach; });
        if (!harmonic && p.Db - tone.LevelDbfs > s.Db) {
            s.Db = p.Db - tone.LevelDbfs;
            s.Hz = p.Hz;
        }
    }
    return s;
}

// The power of a Hann-windowed stretch within [lo, hi]: the bins there, or
// the one nearest the band's middle where the band is narrower than a bin.
double HannBandPower(const std::vector<double>& x, double lo, double hi, int32_t rate)
{
    // The Hann window spans the stretch itself, and the transform is taken at FastSize, so perHz =
    // n / rate bins per hertz.
    const size_t n = FastSize(x.size());
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        w[i] =
            x[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(x.size())));
    const Spectrum X = Forward(w, n);
    const double perHz = static_cast<double>(n) / rate;
    auto from = static_cast<size_t>(std::ceil(lo * perHz));
    auto to = static_cast<size_t>(std::floor(hi * perHz));
    // A band narrower than a bin reads the one bin nearest its geometric middle. With 4096 points
    // at 48000 Hz (0.0853 bins per Hz), 20 to 21 Hz gives from 2 and to 1, so the bin read is
    // round(sqrt(420) * 0.0853) = 2.
    if (to < from)
        from = to = static_cast<size_t>(std::lround(std::sqrt(lo * hi) * perHz));
    double power = 0.0;
    for (size_t k = from; k <= to && k < X.size(); ++k)
        power += std::norm(X[k]);
    return power;
}

// One third octave of crosstalk, or the most it can be.
struct BandCrosstalk {
    // -300 is what a band reads when the driven channel holds no power there; Bound marks Db as
    // the most the crosstalk can be rather than a reading.
    double Db = -300.0;
    bool Bound = false;
};

// The crosstalk of one channel's sweep into the other by third octaves,
// each band read only while the sweep passes it: a stretch from a sixth of
// an octave below the band to a sixth above, under a Hann window. The other
// channel's noise counts only for that while; where it hides the crosstalk
// (measured alike over its silence, the crosstalk not kClearOfNoiseDb
// clear of it), the band gives the most the crosstalk can be.
std::vector<BandCrosstalk> SweepCrosstalk(
    const std::function<std::vector<double>(double, double, bool)>& slice,
    const std::vector<double>& quietOther, const std::vector<double>& centresHz, double fromHz,
    double sweepRate, int32_t rate)
{
    const double third = std::pow(2.0, 1.0 / 3.0), sixth = std::pow(2.0, 1.0 / 6.0);
    // The sweep reaches f at sweepRate * ln(f / fromHz) seconds, as start reads it. A window of
    // two thirds of an octave, from a third below the band's centre to a third above, therefore
    // lasts 2 * sweepRate * ln(2^(1/3)) seconds.
    const double seconds = 2.0 * sweepRate * std::log(third);
    const auto length = static_cast<size_t>(Frames(seconds, rate));
    std::vector<BandCrosstalk> out;
    for (const double hz : centresHz) {
        const double lo = hz / sixth, hi = hz * sixth;
        const double start = sweepRate * std::log(lo / sixth / fromHz);
        const double d = HannBandPower(slice(start, seconds, false), lo, hi, rate);
        const double o = HannBandPower(slice(start, seconds, true), lo, hi, rate);
        double noise = 0.0;
        int blocks = 0;
        // The undriven channel's silence is cut into half-overlapping blocks as long as the
        // window, and their band powers are averaged. A silence shorter than one block gives a
        // noise of 0, so no band is bound.
        for (size_t at = 0; at + length <= quietOther.size(); at += length / 2, ++blocks)
            noise += HannBandPower(
                std::vector<double>(quietOther.begin() + static_cast<std::ptrdiff_t>(at),
                                    quietOther.begin() + static_cast<std::ptrdiff_t>(at + length)),
                lo, hi, rate);
        noise = blocks > 0 ? noise / blocks : 0.0;
        const double threshold = std::pow(10.0, kClearOfNoiseDb / 10.0) * noise;
        BandCrosstalk b;
        // Below the threshold, the band reports the threshold against the driven power, the most
        // the crosstalk could be. The floor of 1e-30 keeps the logarithm finite (-300 dB).
        b.Bound = o < threshold;
        if (d > 0.0)
            b.Db = 10.0 * std::log10(std::max((b.Bound ? threshold : o) / d, 1e-30));
        out.push_back(b);
    }
    return out;
}

// The largest power of two not over a tenth of a second, and at least 64: 48000 Hz gives 4096, and
// 8000 Hz gives 512.
size_t NoiseBlock(int32_t rate)
{
    size_t block = 64;
    while (block * 2 <= static_cast<size_t>(rate) / 10)
        block *= 2;
    return block;
}

// What a person reads: a digital path's figures lie far beyond anything a
// converter shows.
std::string DbText(double db, const char* unit = " dB")
{
    // Below -150 dB the figure is given as a bound rather than a number; RatioText does the same
    // above +150 dB.
    return db < -150.0 ? std::string("below -150") + unit : Fixed(db, 1) + unit;
}

std::string RatioText(double db, const char* unit)
{
    return db > 150.0 ? std::string("above 150") + unit : Fixed(db, 1) + unit;
}

// THD of the harmonics that stand clear of the noise beside them in the
// stretch's spectrum, kClearOfNoiseDb over its mean power 12 to 40 bins
// away, as the sweep counts them: a reading within the noise is no
// distortion. Nothing when none stands clear.
std::optional<double> ClearThdDb(const ToneDistortion& d, const std::vector<SpectrumPoint>& spectrum)
{
    if (spectrum.size() < 2 || !(d.Fundamental.Hz > 0.0))
        return std::nullopt;
    // step is the spacing of the spectrum's points, taken from its first two.
    const double step = spectrum[1].Hz - spectrum[0].Hz;
    // The spectrum's point i lies at (i + 1) steps.
    const auto index = [&](double hz) { return static_cast<long>(std::lround(hz / step)) - 1; };
    // Points within 8 steps of any multiple of the fundamental are left out of the noise beside a
    // harmonic.
    const auto nearComponent = [&](double hz) {
        const double k = std::round(hz / d.Fundamental.Hz);
        return std::fabs(hz - k * d.Fundamental.Hz) < 8.0 * step;
    };
    double power = 0.0;
    bool any = false;
    for (const auto& [k, db] : d.HarmonicsDb) {
        const double hz = k * d.Fundamental.Hz;
        double noise = 0.0;
        int count = 0;
        for (const int side : {-1, 1}) {
            // The noise is the mean power of the points 12 to 40 steps away on either side,
            // wherever they lie within the spectrum and away from components.
            for (int bins = 12; bins <= 40; ++bins) {
                const long i = index(hz) + side * bins;
                if (i < 0 || i >= static_cast<long>(spectrum.size()) ||
                    nearComponent(spectrum[static_cast<size_t>(i)].Hz))
                    continue;
                noise += std::pow(10.0, spectrum[static_cast<size_t>(i)].Db / 10.0);
                ++count;
            }
        }
        // HarmonicsDb is given against the fundamental, so this is the harmonic's amplitude. A
        // harmonic with no noise points, or one not clear of their mean, is left out of the sum.
        const double a = FromDb(db) * d.Fundamental.Amplitude;
        if (count == 0 || a * a < std::pow(10.0, kClearOfNoiseDb / 10.0) * noise / count)
            continue;
        power += a * a;
        any = true;
    }
    if (!any)
        return std::nullopt;
    // The RMS sum of the clear harmonics against the fundamental: two harmonics at 0.001 each give
    // 20 log10(0.001414), about -57 dB.
    return Db(std::sqrt(power) / d.Fundamental.Amplitude);
}

// Where the response falls kBandLimitDb below its level at the reference
// and stays there up to its top: smoothed over a third of an octave, so that
// a room's narrow dips are no band limit, and read where the unsmoothed
// response last leaves that level; nothing where it does not fall so.
std::optional<double> BandLimit(const Analysis& a)
{
    std::optional<double> limit;
    for (const ChannelResult& c : a.Channels) {
        const std::vector<ResponsePoint>& r = c.Response;
        // Averages power over the points within a sixth of an octave each way, with levels taken
        // against the channel's gain.
        const auto smoothedDb = [&](size_t i) {
            double power = 0.0;
            int count = 0;
            for (const ResponsePoint& p : r)
                if (std::fabs(std::log2(p.Hz / r[i].Hz)) <= 1.0 / 6.0) {
                    power += std::pow(10.0, (p.Db - c.GainDb) / 10.0);
                    ++count;
                }
            return 10.0 * std::log10(power / count);
        };
        // A channel is passed over when its response ends at or below the reference, or when its
        // smoothed top lies within 3 dB.
        if (r.empty() || r.back().Hz <= a.ReferenceHz || smoothedDb(r.size() - 1) >= -kBandLimitDb)
            continue;
        std::optional<double> from;
        // Walks down from the top while points stay above the reference and more than 3 dB under
        // the gain. from ends at the lowest point of that run, and the lowest such frequency over
        // the channels becomes the limit.
        for (size_t i = r.size(); i-- > 0 && r[i].Hz > a.ReferenceHz && r[i].Db - c.GainDb < -kBandLimitDb;)
            from = r[i].Hz;
        if (from && (!limit || *from < *limit))
            limit = from;
    }
    return limit;
}

void AddCheck(SuiteResult& r, const char* field, bool warning, std::string sentence)
{
    r.Path.push_back({field, warning, std::move(sentence)});
}

}  // namespace

// Matches on both name and position, comparing At exactly. Withheld entries take At from part
// values (0.0, a step's level or a tone's Hz), and the linearity lookup takes its set level from
// the same step levels.
const WithheldFigure* FindWithheld(const std::vector<WithheldFigure>& w, const std::string& figure, double at)
{
    for (const WithheldFigure& f : w)
        if (f.Figure == figure && f.At == at)
            return &f;
    return nullptr;
}

// Returns the first problem found as text, or nothing when the settings hold; the sweep's own
// settings are checked last.
std::optional<std::string> CheckSuite(const SuiteSettings& s)
{
    if (s.Rate < kMinRate || s.Rate > kMaxRate)
        return "the rate must lie between " + std::to_string(kMinRate) + " and " + std::to_string(kMaxRate) +
               " Hz";
    if (s.Channels != 1 && s.Channels != 2)
        return std::string("the channels must be 1 or 2");
    return CheckSettings(SuiteSweep(s));
}

// The suite's sweep runs from 20 Hz to 0.48 of the rate (23040 Hz at 48000 Hz), is 2 s long and
// plays at -12 dB.
SweepSettings SuiteSweep(const SuiteSettings& s)
{
    SweepSettings sweep;
    sweep.Rate = s.Rate;
    sweep.Channels = s.Channels;
    sweep.From = 20.0;
    sweep.To = 0.48 * s.Rate;
    sweep.Length = 2.0;
    sweep.LevelDb = -12.0;
    return sweep;
}

// Lowers both the level check's sweep and the rendered suite by the same headroom: 3.01 dB scales
// each sample by about 0.707.
void LowerForHeadroom(double headroomDb, SweepSettings& levelCheck, std::vector<float>& suite)
{
    levelCheck.LevelDb -= headroomDb;
    const auto lower = static_cast<float>(FromDb(-headroomDb));
    for (float& v : suite)
        v *= lower;
}

SuiteLayout SuiteLayoutOf(const SuiteSettings& s)
{
    SuiteLayout l;
    l.Sweep = SuiteSweep(s);
    l.SweepSignalFrames = LayoutOf(l.Sweep).TotalFrames;
    // Parts follow the sweep back to back; add stamps each part with the running frame and
    // advances it.
    int64_t at = l.SweepSignalFrames;
    const auto add = [&](PartKind kind, int32_t channel, double hz, double dbfs, double seconds) {
        SuitePart p;
        p.Kind = kind;
        p.Channel = channel;
        p.Hz = hz;
        p.LevelDbfs = dbfs;
        p.At = at;
        p.Frames = Frames(seconds, s.Rate);
        l.Parts.push_back(p);
        at += p.Frames;
    };
    add(PartKind::Silence, -1, 0.0, 0.0, kPartSeconds);
    add(PartKind::Tone, -1, kSuiteToneHz, kSuiteTopDbfs, kPartSeconds);
    add(PartKind::LowTone, -1, kSuiteToneHz, kSuiteLowDbfs, kPartSeconds);
    if (s.Channels == 2)
        for (int32_t c = 0; c < 2; ++c)
            add(PartKind::Alone, c, kSuiteToneHz, kSuiteTopDbfs, kPartSeconds);
    // SMPTE and CCIF parts exist only where their tones fit the rate, so Find can return nothing
    // for them.
    if (SmpteFits(s.Rate))
        add(PartKind::Smpte, -1, 0.0, kSuiteTopDbfs, kPartSeconds);
    if (CcifFits(s.Rate))
        add(PartKind::Ccif, -1, 0.0, kSuiteTopDbfs, kPartSeconds);
    for (const double hz : kDistortionHz)
        if (hz <= AudioBand(s.Rate).HighHz)
            add(PartKind::Distortion, -1, hz, kSuiteTopDbfs, kStepSeconds);
    // The steps come last: what the 0 dBFS step does to a path that clips
    // stays away from the stretch where the sweep's analysis looks.
    for (double db = kStepFromDbfs; db >= kStepToDbfs - 0.5; db -= kStepDb)
        add(PartKind::Step, -1, kSuiteToneHz, db, kStepSeconds);
    l.TotalFrames = at + Frames(kTailSeconds, s.Rate);
    return l;
}

std::vector<float> MakeSuite(const SuiteSettings& s)
{
    const SuiteLayout l = SuiteLayoutOf(s);
    const auto channels = static_cast<size_t>(s.Channels);
    // Interleaved frames, zero where nothing plays. The sweep's render fills the start, and each
    // part overwrites its own span.
    std::vector<float> out(static_cast<size_t>(l.TotalFrames) * channels, 0.0f);
    const std::vector<float> sweep = MakeSignal(l.Sweep);
    std::copy(sweep.begin(), sweep.end(), out.begin());
    for (const SuitePart& p : l.Parts) {
        const std::vector<double> x = PartSignal(p, s.Rate);
        for (size_t c = 0; c < channels; ++c) {
            // A part with channel -1 plays on every channel; an Alone part plays only on its own,
            // leaving the other channel silent.
            if (p.Channel >= 0 && static_cast<size_t>(p.Channel) != c)
                continue;
            for (size_t i = 0; i < x.size(); ++i)
                out[(static_cast<size_t>(p.At) + i) * channels + c] = static_cast<float>(x[i]);
        }
    }
    return out;
}

std::string SuiteText(const SuiteSettings& s)
{
    return std::string(kSuiteMagic) + "\nrate " + std::to_string(s.Rate) + "\nchannels " +
           std::to_string(s.Channels) + "\n";
}

bool IsSuiteText(const std::string& text)
{
    // rfind from position 0 asks whether the text starts with the header line.
    return text.rfind(std::string(kSuiteMagic) + "\n", 0) == 0;
}

std::optional<SuiteSettings> ParseSuiteText(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale reads the numbers without a user locale's grouping or decimal marks.
    in.imbue(std::locale::classic());
    std::string line;
    if (!std::getline(in, line) || line != kSuiteMagic)
        return std::nullopt;
    SuiteSettings s;
    int seen = 0;
    std::string key;
    // Keys may come in either order and may repeat, with the last one winning. An unknown key, or
    // a value that does not parse, rejects the text, and both keys must be seen before CheckSuite
    // runs.
    while (in >> key) {
        if (key == "rate" && in >> s.Rate)
            seen |= 1;
        else if (key == "channels" && in >> s.Channels)
            seen |= 2;
        else
            return std::nullopt;
    }
    if (seen != 3 || CheckSuite(s))
        return std::nullopt;
    return s;
}

std::string WriteSuiteFile(const std::string& path, const SuiteSettings& s)
{
    if (const auto problem = CheckSuite(s))
        return *problem;
    // The settings are checked before rendering, and the header written with the samples is
    // SuiteText, which ReadSuiteFile reads back.
    return WriteMeasureWave(path, s.Rate, s.Channels, MakeSuite(s), SuiteText(s));
}

SuiteRead ReadSuiteFile(const std::string& path)
{
    SuiteRead r;
    const AudioRead w = ReadAudioFile(path);
    // A file that fails to read or lacks the header is no suite: IsSuite stays false and no error
    // is set.
    if (!w.Data || !IsSuiteText(w.Settings))
        return r;
    r.IsSuite = true;
    r.Settings = ParseSuiteText(w.Settings);
    if (!r.Settings) {
        r.Error =
            "a suite of orv-measure whose settings are damaged (make one with orv-measure signal --suite)";
        return r;
    }
    // The samples, rate and channels must match a fresh render to within 1e-6; any other file that
    // carries the header is reported as changed, with its settings dropped.
    const std::vector<float> expected = MakeSuite(*r.Settings);
    bool same = w.Data->Rate == r.Settings->Rate && w.Data->Channels == r.Settings->Channels &&
                w.Data->Samples.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = std::fabs(w.Data->Samples[i] - expected[i]) <= 1e-6f;
    if (!same) {
        r.Settings.reset();
        r.Error = "a suite of orv-measure whose samples were changed";
    }
    return r;
}

SuiteOutcome AnalyseSuite(const SuiteSettings& s, const Audio& rec, const SuiteOptions& options)
{
    SuiteOutcome outcome;
    if (const auto problem = CheckSuite(s)) {
        outcome.Error = *problem;
        return outcome;
    }
    if (rec.Rate != s.Rate) {
        outcome.Error = "the recording's rate is " + std::to_string(rec.Rate) + " Hz, the suite's " +
                        std::to_string(s.Rate) + " Hz; is it a recording of another suite?";
        return outcome;
    }
    if (rec.Channels != s.Channels) {
        outcome.Error = "the recording has " + std::to_string(rec.Channels) +
                        (rec.Channels == 1 ? " channel" : " channels") + ", the suite " +
                        std::to_string(s.Channels) + "; is it a recording of another suite?";
        return outcome;
    }
    const SuiteLayout l = SuiteLayoutOf(s);
    const SignalLayout sweepLayout = LayoutOf(l.Sweep);
    // The sweep is searched for within its own frames, plus 5 s of late start, plus the sweep's
    // largest latency.
    const int64_t prefix =
        l.SweepSignalFrames + Frames(kMaxStartSeconds, s.Rate) + sweepLayout.MaxLatencyFrames;

    // The sweep places everything else. Channels that arrive swapped leave
    // each channel silent where its own sweep plays: read them the other way
    // round, and say so.
    AnalysisOptions sweepOptions;
    sweepOptions.Smoothing = options.Smoothing;
    AnalysisOutcome sweep = Analyse(l.Sweep, Prefix(rec, prefix, false), sweepOptions);
    bool swapped = false;
    // A swapped reading is tried only for a stereo recording whose plain reading fails, and it is
    // kept only when it succeeds.
    if (!sweep.Result && s.Channels == 2) {
        AnalysisOutcome other = Analyse(l.Sweep, Prefix(rec, prefix, true), sweepOptions);
        if (other.Result) {
            sweep = std::move(other);
            swapped = true;
        }
    }
    if (!sweep.Result) {
        outcome.Error = "the suite's sweep: " + sweep.Error;
        return outcome;
    }
    // Every later part is placed by the sweep's latency and drift: a sweep
    // that lost or repeated frames places them all wrong. Its drift is
    // judged against the 1 kHz tone's below: a path that changes the rate
    // shows in both.
    if (const std::optional<std::string> doubt =
            Implausible(*sweep.Result, std::numeric_limits<double>::infinity())) {
        outcome.Error = "the suite's sweep: " + *doubt;
        outcome.Spoilt = true;
        return outcome;
    }

    Placed placed;
    placed.X = Deinterleave(rec);
    if (swapped)
        std::swap(placed.X[0], placed.X[1]);
    // Channel 0's drift and the first marker place every channel, while the latencies are per
    // channel.
    placed.DriftPpm = sweep.Result->Channels[0].DriftPpm;
    placed.MarkerAt = sweepLayout.MarkerAt[0];
    placed.Rate = s.Rate;
    for (const ChannelResult& c : sweep.Result->Channels)
        placed.Latency.push_back(c.LatencySamples);
    const auto channels = static_cast<size_t>(s.Channels);
    const int64_t lastPart = l.Parts.back().At + l.Parts.back().Frames;
    // Each channel's placed end of the last part must lie within the recording; otherwise the
    // result is an error that says how far into the suite the recording reached.
    for (size_t c = 0; c < channels; ++c) {
        const double end = placed.Position(c, lastPart);
        if (end > static_cast<double>(rec.Frames()))
            return SuiteOutcome{
                std::nullopt,
                "the recording ends " +
                    Fixed(static_cast<double>(rec.Frames()) / s.Rate - placed.Latency[c] / s.Rate, 1) +
                    " s into the suite, which needs " + Fixed(static_cast<double>(lastPart) / s.Rate, 1) +
                    " s: it was cut short, or is a recording of another signal (the plain sweep?)"};
    }

    SuiteResult r;
    r.Sweep = std::move(*sweep.Result);
    const std::optional<double> bandLimitHz = BandLimit(r.Sweep);
    r.AWeighted = options.AWeighting;
    // SuiteLayoutOf adds these three parts for every setting, so the pointers are dereferenced
    // without a check.
    const SuitePart& tonePart = *Find(l, PartKind::Tone);
    const SuitePart& lowPart = *Find(l, PartKind::LowTone);
    const SuitePart& silence = *Find(l, PartKind::Silence);
    bool topClips = false;
    for (size_t c = 0; c < channels; ++c) {
        SuiteChannel ch;
        const std::string who = ChannelWord(s.Channels, c);
        const std::vector<double> quiet = placed.Part(c, silence);
        const NoiseLevel noise = MeasureNoise(quiet, s.Rate);
        ch.NoiseDbfs = noise.Dbfs;
        ch.NoiseDbfsA = noise.DbfsA;
        ch.NoiseSpectrum = NoiseSpectrum(quiet, s.Rate, NoiseBlock(s.Rate));
        // The silence's RMS, taken as an amplitude, sets how close to a top FlatTopped counts as
        // flat.
        const double noiseRms = std::pow(10.0, noise.Dbfs / 20.0);

        const std::vector<double> tone = placed.Part(c, tonePart);
        const auto top = MeasureDistortion(tone, s.Rate, options.AWeighting, kSuiteToneHz);
        // No fitted tone, or one below kLostToneDbfs, ends the analysis with an error rather than
        // a figure.
        if (!top || top->Fundamental.LevelDbfs < kLostToneDbfs)
            return SuiteOutcome{
                std::nullopt, who + " holds no 1 kHz tone where the suite plays it at -1 dBFS" +
                                  (top ? " (it arrives at " + Fixed(top->Fundamental.LevelDbfs, 1) + " dBFS)"
                                       : std::string()) +
                                  "; is it a recording of this suite?"};
        if (FlatTopped(tone, s.Rate, kSuiteToneHz, noiseRms))
            return SuiteOutcome{
                std::nullopt,
                "the recording is clipped: " + who +
                    " has flat tops in the -1 dBFS tone; lower the input's gain and measure again"};
        ch.Fundamental = top->Fundamental;
        ch.ToneSpectrum = ToneSpectrum(tone, s.Rate);
        ch.ThdDb = ClearThdDb(*top, ch.ToneSpectrum);
        ch.ThdNDb = top->ThdNDb;
        ch.ThdNPercent = top->ThdNPercent;
        ch.FrequencyErrorPpm = FrequencyErrorPpm(top->Fundamental.Hz, kSuiteToneHz);
        // A recorder whose clock runs fast hears the tone low. A tone that
        // lost or repeated a block reads its frequency wrong: the drift is
        // then judged as the plain sweep's is.
        const double drift = r.Sweep.Channels[c].DriftPpm;
        const std::optional<Unexplained> toneSpoilt = FindUnexplained(tone, s.Rate, {kSuiteToneHz});
        const bool toneWhole = !toneSpoilt;
        // A recorder that runs fast by drift ppm hears the tone at 1 / (1 + drift) of its
        // frequency, so 100 ppm reads about -99.99 ppm. A whole tone more than kDriftAgreementPpm
        // away from that ends the analysis with an error.
        const double heardLowPpm = (1.0 / (1.0 + drift * 1e-6) - 1.0) * 1e6;
        if (r.Sweep.Channels[c].DriftMeasured && toneWhole &&
            std::fabs(heardLowPpm - ch.FrequencyErrorPpm) > kDriftAgreementPpm)
            return SuiteOutcome{std::nullopt,
                                "the suite's sweep: " + who + " shows the clocks " + Fixed(drift, 0) +
                                    " ppm apart, where its 1 kHz tone arrives " +
                                    Fixed(ch.FrequencyErrorPpm, 0, true) +
                                    " ppm off; frames were lost or repeated on the way",
                                true};
        // A tone with a spoilt block cannot give its frequency. The sweep is then held to the
        // plain plausibility check, and the frequency error is taken from the sweep's drift
        // instead.
        if (!toneWhole) {
            if (const std::optional<std::string> doubt = Implausible(r.Sweep))
                return SuiteOutcome{std::nullopt, "the suite's sweep: " + *doubt, true};
            ch.FrequencyErrorPpm = heardLowPpm;
        }
        // Later parts' tones are looked for at their nominal frequencies times this ratio: a tone
        // measured at 1000.05 Hz scales them by 1.00005.
        const double scale = top->Fundamental.Hz / kSuiteToneHz;
        const auto withhold = [&](const char* figure, double at, std::optional<double> bound,
                                  std::string why) {
            ch.Withheld.push_back({figure, at, bound, std::move(why)});
        };
        // Why a part's stretch gives no figure: a block lost, repeated or
        // joined by another sound on the way, or the part before it still
        // decaying there.
        const auto doubtGiven = [&](const std::optional<Unexplained>& spoilt, const std::vector<double>& x,
                                    const std::vector<double>& tonesHz,
                                    double levelDbfs) -> std::optional<std::string> {
            // A spoilt stretch also marks the whole result as spoilt; fading is checked only for a
            // whole stretch.
            if (spoilt) {
                r.Spoilt = true;
                return "a block was lost, repeated or joined by another sound " +
                       Fixed(spoilt->AtSeconds + kGuardSeconds, 2) + " s into it";
            }
            if (FadingDb(x, s.Rate, tonesHz, levelDbfs) > kFadingDb)
                return std::string("the part before it has not decayed where it is measured");
            return std::nullopt;
        };
        const auto doubt = [&](const std::vector<double>& x, const std::vector<double>& tonesHz,
                               double levelDbfs) {
            return doubtGiven(FindUnexplained(x, s.Rate, tonesHz), x, tonesHz, levelDbfs);
        };
        // The reason given for a tone that did not arrive, naming the band limit when the tone
        // lies above it.
        const auto lost = [&](double hz, const std::string& what) {
            std::string why = what + " does not arrive: it stands less than " + Fixed(kClearOfNoiseDb, 0) +
                              " dB clear of the noise around it";
            if (bandLimitHz && *bandLimitHz < hz)
                why += ", above the band's end at " + Fixed(*bandLimitHz, 0) + " Hz";
            return why;
        };
        // The silence's decay: the noise then comes from the sweep's lead-in,
        // before which nothing played.
        if (const std::optional<std::string> why = doubt(quiet, {}, kDigitalFloorDbfs)) {
            // A spoilt or fading silence withholds the A-weighted noise and the SNR, and takes the
            // unweighted noise from the sweep's lead-in instead.
            withhold("noise_dbfs_a", 0.0, ch.NoiseDbfsA, "the silence: " + *why);
            withhold("snr_db", 0.0, std::nullopt, "the silence: " + *why);
            ch.NoiseDbfs = r.Sweep.Channels[c].NoiseDbfs;
        }
        // A full-scale sine's RMS of sqrt(0.5), -3.01 dBFS, against the noise: noise at -100 dBFS
        // gives 96.99 dB.
        ch.SnrDb = 20.0 * std::log10(std::sqrt(0.5)) - ch.NoiseDbfs;
        if (const std::optional<std::string> why =
                doubtGiven(toneSpoilt, tone, {kSuiteToneHz}, tonePart.LevelDbfs)) {
            withhold("thd_db", 0.0, ch.ThdDb, "the -1 dBFS tone: " + *why);
            withhold("thd_n_db", 0.0, ch.ThdNDb, "the -1 dBFS tone: " + *why);
            // ThdDb is cleared as well, since the JSON writes it as it stands; THD+N is kept and
            // hidden by its withheld entry.
            ch.ThdDb.reset();
        }

        const std::vector<double> low = placed.Part(c, lowPart);
        // The low tone is first checked to arrive, then checked for doubt, and only then is its
        // A-weighted THD+N taken. The dynamic range is 60 dB above that figure, so a THD+N of -40
        // dB gives 100 dB.
        if (!Arrives(low, s.Rate, {top->Fundamental.Hz}, lowPart.LevelDbfs))
            withhold("dynamic_range_db", 0.0, std::nullopt, lost(kSuiteToneHz, "the -60 dBFS tone"));
        else if (const std::optional<std::string> why = doubt(low, {top->Fundamental.Hz}, lowPart.LevelDbfs))
            withhold("dynamic_range_db", 0.0, std::nullopt, "the -60 dBFS tone: " + *why);
        else if (const auto d = MeasureDistortion(low, s.Rate, true, top->Fundamental.Hz))
            ch.DynamicRangeDb = 60.0 - d->ThdNDb;
        if (const SuitePart* p = Find(l, PartKind::Smpte)) {
            const std::vector<double> x = placed.Part(c, *p);
            ch.SmpteSpectrum = ToneSpectrum(x, s.Rate);
            // The IMD is measured first, and cleared when the signal did not arrive or its stretch
            // is doubted.
            ch.ImdSmptePercent = ImdSmptePercent(x, s.Rate, scale);
            if (!Arrives(x, s.Rate, {kSmpteLowHz * scale, kSmpteHighHz * scale}, p->LevelDbfs)) {
                withhold("imd_smpte_percent", 0.0, std::nullopt,
                         lost(kSmpteHighHz, "a tone of the SMPTE signal"));
                ch.ImdSmptePercent.reset();
            } else if (const std::optional<std::string> why =
                           doubt(x, {kSmpteLowHz * scale, kSmpteHighHz * scale}, p->LevelDbfs)) {
                withhold("imd_smpte_percent", 0.0, std::nullopt, "the SMPTE signal: " + *why);
                ch.ImdSmptePercent.reset();
            }
        }
        if (const SuitePart* p = Find(l, PartKind::Ccif)) {
            const std::vector<double> x = placed.Part(c, *p);
            ch.CcifSpectrum = ToneSpectrum(x, s.Rate);
            ch.ImdCcifDb = ImdCcifDb(x, s.Rate, scale);
            if (!Arrives(x, s.Rate, {kCcifLowHz * scale, kCcifHighHz * scale}, p->LevelDbfs)) {
                withhold("imd_ccif_db", 0.0, std::nullopt, lost(kCcifHighHz, "a tone of the CCIF signal"));
                ch.ImdCcifDb.reset();
            } else if (const std::optional<std::string> why =
                           doubt(x, {kCcifLowHz * scale, kCcifHighHz * scale}, p->LevelDbfs)) {
                withhold("imd_ccif_db", 0.0, ch.ImdCcifDb, "the CCIF signal: " + *why);
                ch.ImdCcifDb.reset();
            }
        }
        for (const SuitePart& p : l.Parts) {
            const double hz = p.Hz * scale;
            if (p.Kind == PartKind::Step) {
                const std::vector<double> x = placed.Part(c, p);
                // Only the 0 dBFS step is tested for flat tops, and flat tops on any channel set
                // the clipping check.
                if (p.LevelDbfs == kStepFromDbfs && FlatTopped(x, s.Rate, hz, noiseRms))
                    topClips = true;
                const WindowedStretch w(x, s.Rate);
                const double a = w.AmplitudeAt(hz);
                const double noise = w.NoiseAmplitudeNear(hz, {});
                const bool clear = a >= FromDb(kClearOfNoiseDb) * noise;
                std::optional<double> deviation, uncertainty;
                // A step not clear of its noise gets no deviation and no withheld entry, which the
                // summary reads as lost; a doubted step is withheld.
                const std::optional<std::string> why = clear ? doubt(x, {hz}, p.LevelDbfs) : std::nullopt;
                if (why) {
                    withhold("linearity_db", p.LevelDbfs, std::nullopt, "the step: " + *why);
                } else if (clear) {
                    // The noise's share of the transform in phase with the
                    // step moves its level: a standard deviation of
                    // 20 log10(e) noise / (sqrt 2 a) dB.
                    deviation = Db(a) - p.LevelDbfs;
                    // This is three standard deviations: noise at 0.01 of the amplitude gives 3 *
                    // 8.686 * 0.01 / 1.414, about 0.18 dB.
                    uncertainty = 3.0 * 20.0 / std::log(10.0) * noise / (std::numbers::sqrt2 * a);
                }
                ch.LinearityDb.emplace_back(p.LevelDbfs, deviation);
                ch.LinearityUncertaintyDb.push_back(uncertainty);
            } else if (p.Kind == PartKind::Distortion) {
                const std::vector<double> x = placed.Part(c, p);
                const auto d = MeasureDistortion(x, s.Rate, options.AWeighting, hz);
                // A tone that does not arrive, or whose stretch is doubted, gets a row with no
                // figures; a tone that arrives but that MeasureDistortion cannot read gets no row
                // at all.
                if (!Arrives(x, s.Rate, {hz}, p.LevelDbfs)) {
                    withhold("tone_distortion", p.Hz, std::nullopt,
                             lost(p.Hz, "the " + Fixed(p.Hz, 0) + " Hz tone"));
                    ch.Distortion.push_back({p.Hz, std::nullopt, std::nullopt});
                } else if (const std::optional<std::string> why =
                               d ? doubt(x, {hz}, p.LevelDbfs) : std::nullopt) {
                    withhold("tone_distortion", p.Hz, d->ThdNDb,
                             "the " + Fixed(p.Hz, 0) + " Hz tone: " + *why);
                    ch.Distortion.push_back({p.Hz, std::nullopt, std::nullopt});
                } else if (d) {
                    ch.Distortion.push_back({p.Hz, ClearThdDb(*d, ToneSpectrum(x, s.Rate)), d->ThdNDb});
                }
            }
        }
        // The level change is the measured top tone's level against the level the suite played it
        // at.
        r.LevelChangeDb.push_back(ch.Fundamental.LevelDbfs - kSuiteTopDbfs);
        // The suite's silence, longer than the sweep's lead-in, gives the noise.
        r.Sweep.Channels[c].NoiseDbfs = ch.NoiseDbfs;
        r.Channels.push_back(std::move(ch));
    }

    // Crosstalk: each channel alone, the other's level at its tone; and the
    // sweep, which plays one channel after the other, by third octaves.
    bool crossedOver = false, mixed = false;
    if (channels == 2) {
        std::optional<double> db[2];
        for (size_t c = 0; c < 2; ++c) {
            const SuitePart& p = *Find(l, PartKind::Alone, static_cast<int32_t>(c));
            const double hz = r.Channels[c].Fundamental.Hz;
            // otherPart is the undriven channel read at the driven channel's placement, and both
            // stretches are checked for spoilt blocks.
            const std::vector<double> otherPart = placed.PartOf(c, p, 1 - c);
            const WindowedStretch other(otherPart, s.Rate);
            const double driven = WindowedStretch(placed.PartOf(c, p, c), s.Rate).AmplitudeAt(hz);
            const double reading = other.AmplitudeAt(hz);
            const double noise = FromDb(kClearOfNoiseDb) * other.NoiseAmplitudeNear(hz, {});
            const std::string figure = c == 0 ? "crosstalk_db.left_to_right" : "crosstalk_db.right_to_left";
            const std::string undriven = "channel " + std::to_string(2 - c);
            std::optional<Unexplained> spoilt = FindUnexplained(otherPart, s.Rate, {hz});
            if (!spoilt)
                spoilt = FindUnexplained(placed.PartOf(c, p, c), s.Rate, {hz});
            // A spoilt stretch withholds the figure with no bound. Below the other channel's
            // noise, the bound is that noise against the driven level, and a fading undriven
            // channel gives its reading only as a bound.
            if (spoilt) {
                r.Spoilt = true;
                r.Withheld.push_back({figure, 0.0, std::nullopt,
                                      "a block was lost, repeated or joined by another sound " +
                                          Fixed(spoilt->AtSeconds + kGuardSeconds, 2) +
                                          " s into the part that plays channel " + std::to_string(c + 1) +
                                          " alone"});
            } else if (!(reading >= noise))
                r.Withheld.push_back(
                    {figure, 0.0, Db(noise / driven), "the crosstalk lies below " + undriven + "'s noise"});
            else if (FadingDb(otherPart, s.Rate, {hz}, Db(reading)) > kFadingDb)
                r.Withheld.push_back({figure, 0.0, Db(reading / driven),
                                      undriven + " still holds the decay of the part before"});
            else
                db[c] = Db(reading / driven);
            // crossedOver means the undriven channel stands 6 dB over the driven one. mixed means
            // it is clear of its noise and no more than 6 dB below the driven one; for example,
            // driven 0.5 and reading 0.3 (-4.4 dB) count as mixed.
            crossedOver = crossedOver || reading > FromDb(kMixedDb) * driven;
            mixed = mixed || (reading >= noise && reading > FromDb(-kMixedDb) * driven);
        }
        r.CrosstalkLeftToRightDb = db[0];
        r.CrosstalkRightToLeftDb = db[1];
        std::vector<double> centres;
        // Third-octave centres from 20 Hz onwards, while a sixth of an octave above each still
        // lies within the sweep. At 48000 Hz (top 23040 Hz), the last centre is the highest not
        // over 23040 / 2^(1/6), about 20526 Hz.
        for (double hz = 20.0; hz <= l.Sweep.To / std::pow(2.0, 1.0 / 6.0); hz *= std::pow(2.0, 1.0 / 3.0))
            centres.push_back(hz);
        std::vector<BandCrosstalk> across[2];
        for (size_t c = 0; c < 2; ++c) {
            const int64_t at = sweepLayout.SweepAt[c];
            // Stretch leaves out a guard at both ends; widen by it.
            const int64_t guard = Frames(kGuardSeconds, s.Rate);
            const auto slice = [&](double start, double seconds, bool other) {
                return placed.Stretch(c, at + Frames(start, s.Rate) - guard,
                                      Frames(seconds, s.Rate) + 2 * guard, other ? 1 - c : c);
            };
            // Each band's noise comes from the undriven channel's part of the suite's silence.
            across[c] = SweepCrosstalk(slice, placed.Part(1 - c, silence), centres, l.Sweep.From,
                                       sweepLayout.SweepRate, s.Rate);
        }
        for (size_t i = 0; i < centres.size(); ++i)
            r.CrosstalkAcrossBand.push_back(
                {centres[i], across[0][i].Db, across[1][i].Db, across[0][i].Bound, across[1][i].Bound});
    }

    // The path checks.
    AddCheck(r, "clipping", topClips,
             topClips
                 ? "The top level clips: the 0 dBFS step arrives with flat tops, so the path cannot pass a "
                   "full-scale signal unharmed."
                 : "No clipping: the 0 dBFS step arrives without flat tops.");
    // The channel whose level change is largest in size speaks for the check.
    size_t worst = 0;
    for (size_t c = 0; c < r.LevelChangeDb.size(); ++c)
        if (std::fabs(r.LevelChangeDb[c]) > std::fabs(r.LevelChangeDb[worst]))
            worst = c;
    const bool levelChange = std::fabs(r.LevelChangeDb[worst]) > kLevelChangeDb;
    AddCheck(r, "level_change", levelChange,
             levelChange ? "A level control lies in the path: the -1 dBFS tone arrives at " +
                               Fixed(r.Channels[worst].Fundamental.LevelDbfs, 2) + " dBFS on " +
                               ChannelWord(s.Channels, worst) + " (" +
                               Fixed(r.LevelChangeDb[worst], 2, true) + " dB)."
                         : "No level control acts in the path: the -1 dBFS tone arrives within " +
                               Fixed(kLevelChangeDb, 1) + " dB of -1 dBFS.");
    // A channel that holds the other's signal near its own level tells no
    // order: the channels are mixed, not swapped.
    const bool crossed = (swapped || crossedOver) && !mixed;
    AddCheck(r, "channels_swapped", crossed,
             channels == 1 ? "One channel: none to swap."
             : crossed
                 ? "The channels arrive swapped: what plays on channel 1 comes back on channel 2 and the "
                   "other way round; the figures are given per channel as played."
             : mixed ? "The channels cannot be told apart, so none is swapped."
                     : "The channels arrive in their places.");
    AddCheck(r, "channels_mixed", mixed,
             channels == 1 ? "One channel: none to mix."
             : mixed ? "The channels arrive mixed: a channel played alone comes back on the other within " +
                           Fixed(kMixedDb, 0) + " dB of its own level, as through a mono mix."
                     : "The channels arrive apart.");
    std::vector<std::string> inverted;
    for (size_t c = 0; c < channels; ++c)
        if (r.Sweep.Channels[c].Inverted)
            inverted.push_back(ChannelWord(s.Channels, c));
    // A single inverted channel is named; two read as both channels.
    std::string invertedText = inverted.empty() ? "" : inverted[0];
    if (inverted.size() == 2)
        invertedText = "both channels";
    AddCheck(r, "inverted", !inverted.empty(),
             inverted.empty()
                 ? "The polarity is kept."
                 : "The polarity is inverted on " + invertedText + ": a positive step arrives negative.");

    // A resampled stream: the response falls below the signal's top, images
    // stand beside the tone, or the rate is off.
    r.BandLimitHz = bandLimitHz;
    AddCheck(r, "band_limit", r.BandLimitHz.has_value(),
             r.BandLimitHz
                 ? "The band is limited: the response falls 3 dB below its level at 1 kHz by " +
                       Fixed(*r.BandLimitHz, 0) + " Hz, below the signal's top at " + Fixed(l.Sweep.To, 0) +
                       " Hz; a resampler to a lower rate, or a filter, lies in the path."
                 : "The band reaches the signal's top at " + Fixed(l.Sweep.To, 0) + " Hz.");
    Spur spur;
    // The strongest spur over the channels is kept; the bin width passed in is the rate over
    // FastSize of the tone stretch's length.
    for (size_t c = 0; c < channels; ++c) {
        const std::vector<double> tone = placed.Part(c, tonePart);
        const Spur one =
            StrongestSpur(r.Channels[c].ToneSpectrum, r.Channels[c].Fundamental, s.Rate,
                          static_cast<double>(s.Rate) / static_cast<double>(FastSize(tone.size())));
        if (one.Db > spur.Db)
            spur = one;
    }
    // A spur counts as an image when it stands above kSpurDb against the tone and kSpurOverNoiseDb
    // above the spectrum's median.
    const bool images = spur.Db > kSpurDb && spur.Db > spur.NoiseDb + kSpurOverNoiseDb;
    AddCheck(r, "images", images,
             images ? "A component that is no harmonic of the 1 kHz tone stands at " + Fixed(spur.Hz, 0) +
                          " Hz, " + Fixed(spur.Db, 1) +
                          " dB against it: images or aliases of a resampler, or interference."
                    : "No images or aliases stand beside the 1 kHz tone.");
    double rateError = 0.0;
    // Keeps the channel's frequency error that is largest in size, with its sign.
    for (const SuiteChannel& c : r.Channels)
        rateError = std::fabs(c.FrequencyErrorPpm) > std::fabs(rateError) ? c.FrequencyErrorPpm : rateError;
    const bool rateWrong = std::fabs(rateError) > kRateErrorPpm;
    AddCheck(r, "rate_error", rateWrong,
             rateWrong
                 ? "The rate is off: the 1 kHz tone arrives " + Fixed(rateError, 0, true) +
                       " ppm off, more than two clocks differ; the stream was converted with a wrong ratio."
                 : "The rate holds: the 1 kHz tone arrives within " + Fixed(kRateErrorPpm, 0) + " ppm.");
    outcome.Result = std::move(r);
    return outcome;
}

// Records the graph on the result. A change the server makes is a warning, while a graph that
// tells nothing, or takes the streams as they are, is not. Each sentence ends with the headroom
// note wherever the mix lowered the suite.
void AddGraphCheck(SuiteResult& r, const ServerGraph& g, const ServerFormat& stream)
{
    r.Graph = g;
    // A live run plays lower by the headroom (HeadroomDb): said wherever the
    // mix is.
    const double headroom = HeadroomDb(g, stream.Channels);
    const std::string played =
        headroom > 0.0
            ? " Its mix raises a signal alike on every channel by " + Fixed(headroom, 2) +
                  " dB, so the suite played that much lower: it arrives at its own levels, and the "
                  "devices play and record it " +
                  Fixed(headroom, 2) + " dB below them."
            : "";
    const std::vector<std::string> changes = GraphChanges(g, stream);
    if (!changes.empty()) {
        std::string sentence = "The sound server changes the signal: ";
        for (size_t i = 0; i < changes.size(); ++i)
            sentence += (i ? "; " : "") + changes[i];
        AddCheck(r, "graph_format", true, sentence + "." + played);
        return;
    }
    if (!g.Output && !g.Input && !g.Rate) {
        AddCheck(r, "graph_format", false,
                 "The sound server does not tell the format of its devices nor the rate its graph runs at: "
                 "whether it changes the signal cannot be known.");
        return;
    }
    std::string told;
    // Lists what the server told: each device's sample format and rate, then the graph's rate,
    // joined by commas.
    for (const auto& [side, f] : {std::pair{"output", g.Output}, std::pair{"input", g.Input}})
        if (f)
            told += std::string(told.empty() ? "" : ", the ") + side + " " + f->Sample + " at " +
                    std::to_string(f->Rate) + " Hz";
    if (g.Rate)
        told += std::string(told.empty() ? "" : ", the ") + "graph at " + std::to_string(*g.Rate) + " Hz";
    std::string unknown;
    // Without the graph's rate, resampling cannot be judged; with the rate but no device format,
    // the sentence says that instead.
    if (!g.Rate)
        unknown = " It does not tell the rate its graph ran at: whether it resamples cannot be known.";
    else if (!g.Output && !g.Input)
        unknown = " It does not tell the format of its devices.";
    AddCheck(r, "graph_format", false,
             "The sound server takes the streams as they are: the " + told + "." + unknown + played);
}

SuiteOutcome AnalyseLiveSuite(const SuiteSettings& s, const Audio& recording, const SuiteOptions& options,
                              const ServerGraph& graph)
{
    SuiteOutcome outcome = AnalyseSuite(s, recording, options);
    if (outcome.Result) {
        // The streams are described as F32, 32-bit float, at the suite's rate and channels; the
        // devices' channels go into the sweep result when the server told them.
        AddGraphCheck(*outcome.Result, graph, ServerFormat{"F32", 32, true, s.Rate, s.Channels});
        outcome.Result->Sweep.Devices = DevicesOf(graph, s.Channels);
    }
    return outcome;
}

std::string SuiteSummaryText(const SuiteResult& r)
{
    // A withheld figure reads as such, with the most it can be where that is known.
    const auto held = [](const WithheldFigure& w) {
        return "withheld: " + w.Reason + (w.BoundDb ? "; at most " + DbText(*w.BoundDb) : std::string());
    };
    std::string t;
    for (size_t c = 0; c < r.Channels.size(); ++c) {
        const SuiteChannel& ch = r.Channels[c];
        // Shows the withheld reason in place of the figure whenever that key was withheld for the
        // channel.
        const auto figure = [&](const char* key, const std::function<std::string()>& shown) {
            const WithheldFigure* w = FindWithheld(ch.Withheld, key);
            return w ? held(*w) : shown();
        };
        if (r.Channels.size() > 1)
            t += "Channel " + std::to_string(c + 1) + "\n";
        t += "  1 kHz tone       " + Fixed(ch.Fundamental.LevelDbfs, 2) + " dBFS at " +
             Fixed(ch.Fundamental.Hz, 4) + " Hz (" + Fixed(ch.FrequencyErrorPpm, 2, true) + " ppm)\n";
        t += "  THD              " +
             figure("thd_db", [&] { return ch.ThdDb ? DbText(*ch.ThdDb) : std::string("below the noise"); }) +
             "\n";
        t += "  THD+N            " +
             figure("thd_n_db",
                    [&] {
                        return DbText(ch.ThdNDb) + (r.AWeighted ? ", A-weighted" : "") + " (" +
                               FormatNumber("%.3g", ch.ThdNPercent) + " %)";
                    }) +
             "\n";
        t += "  noise            " + DbText(ch.NoiseDbfs, " dBFS") + " RMS, " +
             figure("noise_dbfs_a", [&] { return DbText(ch.NoiseDbfsA, " dBFS(A)"); }) + "\n";
        t += "  dynamic range    " +
             figure("dynamic_range_db",
                    [&] {
                        return ch.DynamicRangeDb ? RatioText(*ch.DynamicRangeDb, " dB(A)")
                                                 : std::string("none");
                    }) +
             "\n";
        t += "  SNR              " + figure("snr_db", [&] { return RatioText(ch.SnrDb, " dB"); }) + "\n";
        t += "  IMD SMPTE        " +
             figure("imd_smpte_percent",
                    [&] {
                        return ch.ImdSmptePercent ? FormatNumber("%.3g", *ch.ImdSmptePercent) + " %"
                                                  : std::string("none");
                    }) +
             "\n";
        t += "  IMD CCIF         " +
             figure("imd_ccif_db",
                    [&] { return ch.ImdCcifDb ? DbText(*ch.ImdCcifDb) : std::string("none"); }) +
             "\n";
        t += "  linearity        ";
        for (size_t i = 0; i < ch.LinearityDb.size(); ++i) {
            const auto& [set, deviation] = ch.LinearityDb[i];
            t += (i ? ", " : "") + Fixed(set, 0) + ": ";
            // A step with no deviation reads as withheld when an entry names its level, and as
            // lost otherwise; an uncertainty is shown only where one was computed.
            if (!deviation)
                t += FindWithheld(ch.Withheld, "linearity_db", set) ? "withheld" : "lost";
            else if (i < ch.LinearityUncertaintyDb.size() && ch.LinearityUncertaintyDb[i])
                t += Fixed(*deviation, 2, true) + " +/- " + Fixed(*ch.LinearityUncertaintyDb[i], 2);
            else
                t += Fixed(*deviation, 2, true);
        }
        t += " dB\n";
        // The tones of the distortion against frequency, and why steps are
        // withheld (one reason serves them all).
        const WithheldFigure* step = nullptr;
        for (const WithheldFigure& w : ch.Withheld) {
            if (w.Figure == "tone_distortion") {
                std::string label = "  " + Fixed(w.At, 0) + " Hz tone";
                // Labels are padded to 19 columns to line up with the rows above, with one space
                // after longer labels.
                t += label + std::string(label.size() < 19 ? 19 - label.size() : 1, ' ') + held(w) + "\n";
            }
            // Only the first withheld step's reason is kept, and it is shown once.
            step = !step && w.Figure == "linearity_db" ? &w : step;
        }
        if (step)
            t += "  steps            " + held(*step) + "\n";
    }
    if (r.Channels.size() == 2) {
        const auto crosstalk = [&](const std::optional<double>& db, const char* key) {
            const WithheldFigure* w = FindWithheld(r.Withheld, key);
            return w ? held(*w) : db ? DbText(*db) : std::string("none");
        };
        t += "Crosstalk at 1 kHz: 1 to 2 " +
             crosstalk(r.CrosstalkLeftToRightDb, "crosstalk_db.left_to_right") + ", 2 to 1 " +
             crosstalk(r.CrosstalkRightToLeftDb, "crosstalk_db.right_to_left") + "\n";
    }
    // Only the checks that warn reach the summary.
    for (const PathCheck& p : r.Path)
        if (p.Warning)
            t += "Warning: " + p.Sentence + "\n";
    return t;
}

std::string SuiteJsonText(const SuiteResult& r)
{
    // An absent figure is written as JSON null.
    const auto number = [](const std::optional<double>& v) {
        return v ? JsonNumber(*v) : std::string("null");
    };
    // The withheld figures: each names its key, the row of a list, the most
    // it can be and why.
    const auto withheld = [&](const std::vector<WithheldFigure>& list) {
        std::string j = ", \"withheld\": [";
        for (size_t i = 0; i < list.size(); ++i) {
            const WithheldFigure& w = list[i];
            j += std::string(i ? ", " : "") + "{\"figure\": \"" + w.Figure + "\"";
            // Tone rows name their frequency and step rows their set level; other entries carry
            // only the figure, bound and reason.
            if (w.Figure == "tone_distortion")
                j += ", \"hz\": " + JsonNumber(w.At);
            else if (w.Figure == "linearity_db")
                j += ", \"set_dbfs\": " + JsonNumber(w.At);
            j += ", \"bound_db\": " + number(w.BoundDb) + ", \"reason\": \"" + w.Reason + "\"}";
        }
        return j + "]";
    };
    JsonAdditions more;
    for (const SuiteChannel& ch : r.Channels) {
        // A withheld figure is written as null even though the channel still holds a value.
        const auto unless = [&](const char* key, double v) {
            return FindWithheld(ch.Withheld, key) ? std::string("null") : JsonNumber(v);
        };
        // thd_n_percent follows thd_n_db's withheld entry, while thd_db, the dynamic range and the
        // IMD figures are already cleared when withheld.
        std::string j =
            ", \"thd_db\": " + number(ch.ThdDb) + ", \"thd_n_db\": " + unless("thd_n_db", ch.ThdNDb) +
            ", \"thd_n_percent\": " + unless("thd_n_db", ch.ThdNPercent) + ", \"thd_n_weighting\": \"" +
            (r.AWeighted ? "A" : "none") + "\", \"noise_dbfs_a\": " + unless("noise_dbfs_a", ch.NoiseDbfsA) +
            ", \"dynamic_range_db\": " + number(ch.DynamicRangeDb) +
            ", \"snr_db\": " + unless("snr_db", ch.SnrDb) +
            ", \"imd_smpte_percent\": " + number(ch.ImdSmptePercent) +
            ", \"imd_ccif_db\": " + number(ch.ImdCcifDb) +
            ", \"frequency_error_ppm\": " + JsonNumber(ch.FrequencyErrorPpm) +
            ", \"tone_hz\": " + JsonNumber(ch.Fundamental.Hz) +
            ", \"tone_dbfs\": " + JsonNumber(ch.Fundamental.LevelDbfs) + ", \"linearity_db\": [";
        for (size_t i = 0; i < ch.LinearityDb.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(ch.LinearityDb[i].first) + ", " +
                 number(ch.LinearityDb[i].second) + "]";
        j += "], \"linearity_uncertainty_db\": [";
        // The uncertainties are written against the same set levels, with null where one is
        // missing.
        for (size_t i = 0; i < ch.LinearityDb.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(ch.LinearityDb[i].first) + ", " +
                 number(i < ch.LinearityUncertaintyDb.size() ? ch.LinearityUncertaintyDb[i] : std::nullopt) +
                 "]";
        j += "], \"tone_distortion\": [";
        for (size_t i = 0; i < ch.Distortion.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(ch.Distortion[i].Hz) + ", " + number(ch.Distortion[i].ThdDb) +
                 ", " + number(ch.Distortion[i].ThdNDb) + "]";
        // Each channel's additions end with its withheld list.
        more.Channels.push_back(j + "]" + withheld(ch.Withheld));
    }
    std::string top = ", \"crosstalk_db\": ";
    if (r.Channels.size() == 2) {
        // crosstalk_bound_db gives the bound of a withheld 1 kHz figure, and null otherwise.
        const auto bound = [&](const char* key) {
            const WithheldFigure* w = FindWithheld(r.Withheld, key);
            return number(w ? w->BoundDb : std::nullopt);
        };
        top += "{\"left_to_right\": " + number(r.CrosstalkLeftToRightDb) +
               ", \"right_to_left\": " + number(r.CrosstalkRightToLeftDb) +
               "}, \"crosstalk_bound_db\": {\"left_to_right\": " + bound("crosstalk_db.left_to_right") +
               ", \"right_to_left\": " + bound("crosstalk_db.right_to_left") + "}";
        std::string values, bounds;
        // Each band point goes into the values array when measured and into the bounds array when
        // it is only a bound, with the other array getting null in its place.
        const auto either = [](double v, bool isBound, bool wantBound) {
            return isBound == wantBound ? JsonNumber(v) : std::string("null");
        };
        for (size_t i = 0; i < r.CrosstalkAcrossBand.size(); ++i) {
            const CrosstalkPoint& p = r.CrosstalkAcrossBand[i];
            for (const bool b : {false, true})
                (b ? bounds : values) += (i ? ", [" : "[") + JsonNumber(p.Hz) + ", " +
                                         either(p.LeftToRightDb, p.LeftToRightBound, b) + ", " +
                                         either(p.RightToLeftDb, p.RightToLeftBound, b) + "]";
        }
        top += ", \"crosstalk_across_band\": [" + values + "], \"crosstalk_across_band_bound_db\": [" +
               bounds + "]";
    } else {
        // A mono result writes every crosstalk field as null, so the same keys are kept.
        top +=
            "null, \"crosstalk_bound_db\": null, \"crosstalk_across_band\": null, "
            "\"crosstalk_across_band_bound_db\": null";
    }
    top += withheld(r.Withheld);
    top += ", \"path\": {";
    // Each check's field becomes a true or false warning flag inside path, followed by the level
    // changes and the band limit.
    for (const PathCheck& p : r.Path)
        top += "\"" + p.Field + "\": " + (p.Warning ? "true" : "false") + ", ";
    top += "\"level_change_db\": [";
    for (size_t c = 0; c < r.LevelChangeDb.size(); ++c)
        top += (c ? ", " : "") + JsonNumber(r.LevelChangeDb[c]);
    top += "], \"band_limit_hz\": " + number(r.BandLimitHz);
    // The graph appears only when the result holds one, with the mix gain and headroom derived
    // from it for the result's channel count.
    if (r.Graph) {
        const auto side = [](const std::optional<ServerFormat>& f) {
            return f ? "{\"format\": \"" + f->Sample + "\", \"rate\": " + std::to_string(f->Rate) +
                           ", \"channels\": " + std::to_string(f->Channels) + "}"
                     : std::string("null");
        };
        const int32_t channels = static_cast<int32_t>(r.Channels.size());
        top += ", \"graph\": {\"output\": " + side(r.Graph->Output) + ", \"input\": " + side(r.Graph->Input) +
               ", \"rate\": " + (r.Graph->Rate ? std::to_string(*r.Graph->Rate) : std::string("null")) +
               ", \"mix_gain_db\": " + number(MixGainDb(*r.Graph, channels)) +
               ", \"headroom_db\": " + JsonNumber(HeadroomDb(*r.Graph, channels)) + "}";
    }
    top += ", \"warnings\": [";
    bool first = true;
    for (const PathCheck& p : r.Path) {
        if (!p.Warning)
            continue;
        top += (first ? "\"" : ", \"") + p.Sentence + "\"";
        first = false;
    }
    top += "], \"sentences\": [";
    for (size_t i = 0; i < r.Path.size(); ++i)
        top += (i ? ", \"" : "\"") + r.Path[i].Sentence + "\"";
    more.Top = top + "]}";
    // The sweep's own JSON carries these additions, written with default analysis options.
    return JsonText(r.Sweep, AnalysisOptions{}, more);
}

}  // namespace orv::measure
