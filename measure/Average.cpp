/*
 * Combines several analyses of the same sweep into one, as Averaged returns it. It first checks
 * that every run shares the rate, reference, channel layout, devices and response frequencies,
 * then averages each channel field by field. Levels are averaged as power, phases as phasors, and
 * latency, DC and drift as plain means. A harmonic gets a mean only when every run measured it,
 * and otherwise a bound. Per-run judgements (Fit) are dropped and a per-point spread is added.
 */
#include "measure/Average.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

namespace orv::measure {

namespace {

// Converts radians to degrees; divide by it to go the other way.
constexpr double kDegrees = 180.0 / std::numbers::pi;

double Power(double db)
{
    // A level in dB back to a power ratio: -40 dB gives 1e-4.
    return std::pow(10.0, db / 10.0);
}
double PowerDb(double power)
{
    // The clamp keeps a zero or negative power out of the logarithm, so the floor is -300 dB.
    return 10.0 * std::log10(std::max(power, 1e-30));
}

// The mean power in dB of the values, or nothing unless every run has one.
template <typename Get>
std::optional<double> MeanOfAll(size_t runs, Get get)
{
    // Averages in power, not dB: -40 and -50 dB give (1e-4 + 1e-5) / 2 = 5.5e-5, about -42.6 dB.
    // runs must not be zero.
    double sum = 0.0;
    for (size_t i = 0; i < runs; ++i) {
        const std::optional<double> v = get(i);
        if (!v)
            return std::nullopt;
        sum += Power(*v);
    }
    return PowerDb(sum / static_cast<double>(runs));
}

std::optional<double> Thd(const std::array<std::optional<double>, kHarmonics>& harmonics)
{
    // Harmonics are in dB relative to the fundamental, so their powers add and the square root
    // gives an amplitude ratio: one harmonic at -40 dB is 1%.
    double sum = 0.0;
    bool any = false;
    for (const auto& h : harmonics) {
        if (h) {
            sum += Power(*h);
            any = true;
        }
    }
    // Nothing when no harmonic has a level, which callers use to tell "no THD" from 0%.
    return any ? std::optional<double>(100.0 * std::sqrt(sum)) : std::nullopt;
}

// A harmonic measured in every sweep is their mean; any other is below
// what the loudest of them (measured or bound) allows.
void AverageHarmonic(size_t runs, const std::function<std::optional<double>(size_t)>& value,
                     const std::function<std::optional<double>(size_t)>& bound, std::optional<double>& mean,
                     std::optional<double>& most)
{
    // most is not cleared here; callers reset it first, so it stays empty whenever a mean is
    // found.
    mean = MeanOfAll(runs, value);
    if (mean)
        return;
    for (size_t i = 0; i < runs; ++i) {
        // Each run contributes its level if it has one, else its bound; most can stay empty if no
        // run has either.
        const std::optional<double> v = value(i) ? value(i) : bound(i);
        if (v)
            most = most ? std::max(*most, *v) : *v;
    }
}

}  // namespace

AnalysisOutcome Averaged(const std::vector<Analysis>& runs)
{
    AnalysisOutcome out;
    if (runs.empty()) {
        out.Error = "no sweep to average";
        return out;
    }
    const Analysis& first = runs.front();
    const size_t n = runs.size();
    // A single run is returned as is, with no Spread and Sweeps unchanged.
    if (n == 1) {
        out.Result = first;
        return out;
    }
    for (const Analysis& a : runs) {
        const auto sameDevices = [](const std::optional<Analysis::DeviceChannels>& x,
                                    const std::optional<Analysis::DeviceChannels>& y) {
            return x.has_value() == y.has_value() &&
                   (!x || (x->Output == y->Output && x->Input == y->Input && x->Remixed == y->Remixed));
        };
        // Only point counts and response frequencies are compared, so runs with other settings but
        // the same grid still pass.
        bool alike = a.Rate == first.Rate && a.ReferenceHz == first.ReferenceHz &&
                     a.Channels.size() == first.Channels.size() && sameDevices(a.Devices, first.Devices);
        for (size_t c = 0; alike && c < a.Channels.size(); ++c) {
            const ChannelResult& r = a.Channels[c];
            const ChannelResult& f = first.Channels[c];
            alike = r.Response.size() == f.Response.size() && r.Distortion.size() == f.Distortion.size();
            for (size_t i = 0; alike && i < r.Response.size(); ++i)
                alike = r.Response[i].Hz == f.Response[i].Hz;
            // An inverted polarity in one run alone would make the phasor average meaningless, so
            // this gets its own error.
            if (alike && r.Inverted != f.Inverted) {
                out.Error = "the sweeps disagree in the polarity of " +
                            (a.Channels.size() == 1 ? std::string("the device")
                                                    : "channel " + std::to_string(c + 1)) +
                            "; something changed between them";
                return out;
            }
        }
        if (!alike) {
            out.Error = "the sweeps were not measured alike and cannot be averaged";
            return out;
        }
    }

    Analysis mean = first;
    mean.Sweeps = static_cast<int32_t>(n);
    const auto count = static_cast<double>(n);
    for (size_t c = 0; c < mean.Channels.size(); ++c) {
        ChannelResult& m = mean.Channels[c];
        // Indexes run i's channel c; runs have equal channel counts by the checks above.
        const auto channel = [&](size_t i) -> const ChannelResult& { return runs[i].Channels[c]; };
        double latency = 0.0, low = channel(0).LatencySamples, high = low, gain = 0.0, noise = 0.0,
               drift = 0.0, start = 0.0, dc = 0.0;
        size_t drifts = 0;
        // The averaged impulse is cut to the shortest run's length so every index exists in each
        // run.
        size_t impulse = channel(0).Impulse.size();
        for (size_t i = 0; i < n; ++i) {
            const ChannelResult& r = channel(i);
            latency += r.LatencySamples;
            low = std::min(low, r.LatencySamples);
            high = std::max(high, r.LatencySamples);
            gain += Power(r.GainDb);
            noise += Power(r.NoiseDbfs);
            dc += r.DcOffset;
            // A sweep whose markers did not stand out knows no drift.
            if (r.DriftMeasured) {
                drift += r.DriftPpm;
                ++drifts;
            }
            start += r.ImpulseStartMs;
            impulse = std::min(impulse, r.Impulse.size());
        }
        m.LatencySamples = latency / count;
        m.LatencyMs = m.LatencySamples * 1000.0 / mean.Rate;
        // For latencies 100, 102 and 101 samples the mean is 101 and the spread is 2.
        m.LatencySpreadSamples = high - low;
        m.GainDb = PowerDb(gain / count);
        m.NoiseDbfs = PowerDb(noise / count);
        m.DcOffset = dc / count;
        // Runs without drift are left out of the mean rather than counted as 0 ppm; if none
        // measured it, drift stays 0 and unmeasured.
        m.DriftMeasured = drifts > 0;
        m.DriftPpm = drifts > 0 ? drift / static_cast<double>(drifts) : 0.0;
        m.ImpulseStartMs = start / count;
        // Each sweep was judged on its own before it was averaged.
        m.Fit.reset();

        m.Spread.clear();
        for (size_t p = 0; p < m.Response.size(); ++p) {
            double power = 0.0, lowest = channel(0).Response[p].Db, highest = lowest;
            std::complex<double> phasor;
            for (size_t i = 0; i < n; ++i) {
                const ResponsePoint& q = channel(i).Response[p];
                power += Power(q.Db);
                // Each phase is weighted by its run's amplitude, and the vector sum wraps
                // correctly: 170 and -170 degrees average to 180, not 0.
                phasor += std::polar(std::sqrt(Power(q.Db)), q.Degrees / kDegrees);
                lowest = std::min(lowest, q.Db);
                highest = std::max(highest, q.Db);
            }
            m.Response[p].Db = PowerDb(power / count);
            m.Response[p].Degrees = std::arg(phasor) * kDegrees;
            m.Spread.push_back({m.Response[p].Hz, lowest, highest});
        }

        // A sample-by-sample mean with no re-alignment; the runs' peaks are assumed to sit at the
        // same index.
        m.Impulse.assign(impulse, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < impulse; ++j)
                m.Impulse[j] += channel(i).Impulse[j] / count;

        for (size_t k = 0; k < kHarmonics; ++k) {
            // Both are cleared so AverageHarmonic starts from empty and never leaves a level and a
            // bound together.
            m.HarmonicsDb[k].reset();
            m.HarmonicsBoundDb[k].reset();
            AverageHarmonic(
                n, [&](size_t i) { return channel(i).HarmonicsDb[k]; },
                [&](size_t i) { return channel(i).HarmonicsBoundDb[k]; }, m.HarmonicsDb[k],
                m.HarmonicsBoundDb[k]);
        }
        // With no measured harmonic the channel THD reads 0, while a distortion point's THD stays
        // empty.
        m.ThdPercent = Thd(m.HarmonicsDb).value_or(0.0);
        for (size_t p = 0; p < m.Distortion.size(); ++p) {
            DistortionPoint& d = m.Distortion[p];
            for (size_t k = 0; k < kHarmonics; ++k) {
                d.HarmonicsDb[k].reset();
                d.BoundsDb[k].reset();
                AverageHarmonic(
                    n, [&](size_t i) { return channel(i).Distortion[p].HarmonicsDb[k]; },
                    [&](size_t i) { return channel(i).Distortion[p].BoundsDb[k]; }, d.HarmonicsDb[k],
                    d.BoundsDb[k]);
            }
            d.ThdPercent = Thd(d.HarmonicsDb);
        }
    }
    // Averaged only when the first run has both; a run lacking a value counts as 0 dB or 0
    // degrees. Balance is a plain mean in dB, and phase is a mean of unit phasors, so amplitude
    // plays no part.
    if (mean.BalanceDb && mean.PhaseDeg) {
        double balance = 0.0;
        std::complex<double> phasor;
        for (const Analysis& a : runs) {
            balance += a.BalanceDb.value_or(0.0);
            phasor += std::polar(1.0, a.PhaseDeg.value_or(0.0) / kDegrees);
        }
        mean.BalanceDb = balance / count;
        mean.PhaseDeg = std::arg(phasor) * kDegrees;
    }
    out.Result = std::move(mean);
    return out;
}

}  // namespace orv::measure
