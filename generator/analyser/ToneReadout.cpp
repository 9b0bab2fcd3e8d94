#include "generator/analyser/ToneReadout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "measure/ToneAnalysis.h"

namespace orv::analyser {

namespace {

// Bins nearer the fundamental or DC than kLobeBins carry their lobe, and
// those nearer a harmonic than kHarmonicLobeBins its: no noise. The 7-term
// window's lobe reaches 7 bins out, and lies 91 dB down 6 bins out (a
// harmonic's, 60 dB and more below the fundamental, lies below any noise
// there).
constexpr double kLobeBins = 6.9;  // 7, less rounding
constexpr double kHarmonicLobeBins = 5.9;
// Two tones are read as such within this of each other; a weaker one is
// a spurious component of the stronger's THD+N.
constexpr double kTwoTonesWithinDb = 20.0;
// The noise beside a harmonic: from this many bins on either side, widened
// until it holds kNoiseBins bins clear of every lobe (a low tone leaves
// few between its harmonics).
constexpr long kNearBins = 40;
constexpr long kFarthestBins = 400;
constexpr int kNoiseBins = 32;

double Power(double db)
{
    return std::pow(10.0, db / 10.0);
}

double Db(double power)
{
    return 10.0 * std::log10(std::max(power, 1e-30));
}

// x without the tone t.
std::vector<double> Without(const std::vector<double>& x, const measure::Tone& t, int32_t rate)
{
    std::vector<double> rest(x.size());
    const double omega = 2.0 * std::numbers::pi * t.Hz / rate;
    const double phase = t.PhaseDeg * std::numbers::pi / 180.0;
    for (size_t n = 0; n < x.size(); ++n)
        rest[n] = x[n] - t.Amplitude * std::cos(omega * static_cast<double>(n) + phase);
    return rest;
}

// THD of the harmonics that stand clear of the noise beside them in the
// block's spectrum; otherwise the bound they lie under.
void ClearThd(const measure::ToneDistortion& d, const std::vector<double>& block, int32_t rate,
              ToneReadout& r)
{
    const std::vector<measure::SpectrumPoint> spectrum = measure::ToneSpectrum(block, rate);
    if (spectrum.size() < 2 || d.HarmonicsDb.empty())
        return;
    const double step = spectrum[1].Hz - spectrum[0].Hz;
    const double f = d.Fundamental.Hz / step;  // in bins
    const long count = static_cast<long>(spectrum.size());
    // Point i of the spectrum lies at bin i + 1.
    const auto clearOfLobes = [&](long bin) {
        const double below = std::floor(static_cast<double>(bin) / f);
        for (const double multiple : {below, below + 1.0})
            if (std::fabs(static_cast<double>(bin) - multiple * f) <
                (multiple <= 1.0 ? kLobeBins : kHarmonicLobeBins))
                return false;
        return true;
    };
    const double a2 = d.Fundamental.Amplitude * d.Fundamental.Amplitude;
    double clear = 0.0, bound = 0.0;
    bool any = false;
    for (const auto& [k, db] : d.HarmonicsDb) {
        const long at = std::lround(k * f);
        double noise = 0.0;
        int bins = 0;
        for (long reach = kNearBins, from = 1; from <= kFarthestBins && bins < kNoiseBins;
             from = reach + 1, reach += kNearBins) {
            for (long bin = from; bin <= reach; ++bin) {
                for (const long b : {at - bin, at + bin}) {
                    if (b >= 1 && b <= count && clearOfLobes(b)) {
                        noise += Power(spectrum[static_cast<size_t>(b - 1)].Db);
                        ++bins;
                    }
                }
            }
        }
        if (bins == 0)
            continue;
        const double most = Power(kClearOfNoiseLiveDb) * noise / bins;
        const double power = Power(db) * a2;
        if (power >= most) {
            clear += power;
            any = true;
        } else {
            bound += most;
        }
    }
    if (any)
        r.ThdDb = Db(clear / a2);
    else if (bound > 0.0)
        r.ThdBoundDb = Db(bound / a2);
}

// The strongest tone and another that stand out together, neither a
// harmonic of the other, within kTwoTonesWithinDb of each other.
std::optional<std::array<ToneComponent, 2>> TwoTones(const std::vector<double>& block, int32_t rate,
                                                     const measure::Tone& first)
{
    const std::vector<double> rest = Without(block, first, rate);
    const auto second = measure::FitTone(rest, rate);
    if (!second || second->LevelDbfs < first.LevelDbfs - kTwoTonesWithinDb)
        return std::nullopt;
    // Within two bins of a multiple of the lower: a harmonic.
    const double low = std::min(first.Hz, second->Hz), high = std::max(first.Hz, second->Hz);
    const double multiple = std::round(high / low);
    if (multiple >= 1.0 && std::fabs(high - multiple * low) <= 2.0 * rate / static_cast<double>(block.size()))
        return std::nullopt;
    const double others = Power(measure::MeasureNoise(Without(rest, *second, rate), rate).Dbfs);
    if (!(second->Amplitude * second->Amplitude / 2.0 > others))
        return std::nullopt;
    std::array<ToneComponent, 2> two{{{first.Hz, first.LevelDbfs}, {second->Hz, second->LevelDbfs}}};
    if (second->Amplitude > first.Amplitude)
        std::swap(two[0], two[1]);
    return two;
}

}  // namespace

ToneReadout ReadTone(const std::vector<double>& block, double rateHz, bool noiseLevel)
{
    ToneReadout r;
    const auto rate = static_cast<int32_t>(std::lround(rateHz));
    if (block.size() < 64 || rate <= 0)
        return r;
    if (std::all_of(block.begin(), block.end(), [&](double v) { return v == block.front(); }))
        return r;
    const auto d = measure::MeasureDistortion(block, rate, false);
    // Two tones that stand out leave the stronger's THD+N within 20 dB
    // below it and 3.01 dB above.
    if (d && d->ThdNDb > -kTwoTonesWithinDb && d->ThdNDb < 3.02) {
        if (const auto two = TwoTones(block, rate, d->Fundamental)) {
            r.TwoTones = two;
            return r;
        }
    }
    if (d && d->ThdNDb < 0.0) {
        r.FrequencyHz = d->Fundamental.Hz;
        r.LevelDbfs = d->Fundamental.LevelDbfs;
        r.ThdNDb = d->ThdNDb;
        ClearThd(*d, block, rate, r);
        return r;
    }
    if (noiseLevel)
        r.NoiseDbfs = measure::MeasureNoise(block, rate).Dbfs;
    return r;
}

bool ReadDifferently(const ToneReadout& a, const ToneReadout& b)
{
    const auto otherTone = [](const ToneComponent& x, const ToneComponent& y) {
        return std::fabs(x.Hz - y.Hz) > std::max(1e-3 * x.Hz, 0.1) ||
               std::fabs(x.LevelDbfs - y.LevelDbfs) > 1.0;
    };
    if (a.FrequencyHz.has_value() != b.FrequencyHz.has_value() ||
        a.TwoTones.has_value() != b.TwoTones.has_value() ||
        a.NoiseDbfs.has_value() != b.NoiseDbfs.has_value())
        return true;
    if (a.FrequencyHz)
        return otherTone({*a.FrequencyHz, *a.LevelDbfs}, {*b.FrequencyHz, *b.LevelDbfs});
    if (a.TwoTones) {
        // Two tones of one level may come in either order.
        const auto byHz = [](std::array<ToneComponent, 2> t) {
            if (t[1].Hz < t[0].Hz)
                std::swap(t[0], t[1]);
            return t;
        };
        const auto x = byHz(*a.TwoTones), y = byHz(*b.TwoTones);
        return otherTone(x[0], y[0]) || otherTone(x[1], y[1]);
    }
    return a.NoiseDbfs && std::fabs(*a.NoiseDbfs - *b.NoiseDbfs) > 3.0;
}

SteadyReadout ReadSteadyTone(const std::vector<double>& block, double rateHz)
{
    SteadyReadout s;
    s.Tone = ReadTone(block, rateHz);
    const auto half = static_cast<std::ptrdiff_t>(block.size() / 2);
    s.Changed = ReadDifferently(ReadTone(std::vector<double>(block.begin(), block.begin() + half), rateHz),
                                ReadTone(std::vector<double>(block.begin() + half, block.end()), rateHz));
    return s;
}

}  // namespace orv::analyser
