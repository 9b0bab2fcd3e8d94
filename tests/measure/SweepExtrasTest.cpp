// Distortion against frequency, phase and group delay, and averaging, each
// against simulated devices or results whose truth is known.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "DeviceModels.h"
#include "measure/Analysis.h"
#include "measure/Average.h"
#include "measure/Compare.h"
#include "measure/Phase.h"
#include "measure/Report.h"

namespace orv::measure {
namespace {

using test::Biquad;

// Returns a reference into holder.Channels, which stays valid only as long as holder is not
// changed. The resize to one channel gives a channel to refer to even after a failed analysis,
// when holder is empty.
const ChannelResult& Measured(const SweepSettings& s, const test::Device& device, Analysis& holder,
                              const AnalysisOptions& o = {})
{
    // test::Recorded is given a single device, so the analysis sees one channel.
    const AnalysisOutcome out = Analyse(s, test::Recorded(s, {device}), o);
    EXPECT_TRUE(out.Result) << out.Error;
    holder = out.Result ? *out.Result : Analysis{};
    holder.Channels.resize(1);
    return holder.Channels[0];
}

// The sweep's peak amplitude from its level in dB; a -20 dB sweep gives 0.1.
double Amplitude(const SweepSettings& s)
{
    return std::pow(10.0, s.LevelDb / 20.0);
}

TEST(MeasureDistortion, StaticHarmonicsReadAcrossTheBandAndNothingBeyondIt)
{
    // Each harmonic is measured within 1 dB, or it is bounded from above
    // where the others leave too little room to see it; the share measured
    // in the band where the sweep shows it is at least Measured.
    struct Case {
        std::vector<double> LevelsDb;
        double Measured;
    };
    // In the second case the loud 2nd and 4th harmonics can hide the quiet ones, so only 70 % must
    // be measured.
    const Case cases[] = {{{-40, -50, -60, -70}, 1.0}, {{-25, -80, -45, -90}, 0.7}};
    for (const Case& c : cases) {
        const std::vector<double>& levels = c.LevelsDb;
        SweepSettings s;
        s.Rate = 96000;
        s.To = 9000;  // five times the top stays below half the rate: no aliases
        s.Length = 2.0;
        Analysis a;
        const ChannelResult& r = Measured(
            s, [&](const std::vector<double>& x) { return test::Distorted(x, Amplitude(s), levels); }, a);
        ASSERT_FALSE(r.Distortion.empty());
        // The curve starts at the sweep's start and ends at half its top, where the 2nd harmonic
        // reaches the top.
        EXPECT_DOUBLE_EQ(r.Distortion.front().Hz, s.From);
        EXPECT_NEAR(r.Distortion.back().Hz, s.To / 2, 1e-6);
        // At least seven octaves of points.
        EXPECT_GE(r.Distortion.size(), static_cast<size_t>(kDistortionPointsPerOctave * 7));
        // Total harmonic power: for -40, -50, -60 and -70 dB this is 1.111e-4, about -39.54 dB.
        double thd = 0.0;
        for (const double db : levels)
            thd += std::pow(10.0, db / 10.0);
        size_t inBand = 0, measured = 0;
        for (const DistortionPoint& p : r.Distortion) {
            SCOPED_TRACE(testing::Message() << p.Hz << " Hz");
            for (size_t k = 0; k < kHarmonics; ++k) {
                // Harmonic index k has order k + kFirstHarmonic; the messages print it as k + 2.
                const double hz = static_cast<double>(k + kFirstHarmonic) * p.Hz;
                // A harmonic above the sweep's top must have neither a figure nor a bound.
                if (hz > s.To) {
                    EXPECT_FALSE(p.HarmonicsDb[k] || p.BoundsDb[k])
                        << "harmonic " << k + 2 << " beyond the sweep";
                }
                if (p.HarmonicsDb[k]) {
                    EXPECT_NEAR(*p.HarmonicsDb[k], levels[k], 1.0) << "harmonic " << k + 2;
                }
                // A bound must lie above the true level, allowing 1 dB.
                if (p.BoundsDb[k]) {
                    EXPECT_GT(*p.BoundsDb[k], levels[k] - 1.0) << "harmonic " << k + 2;
                }
                // Inside the band, at least twice the start and at most 94 % of the top, each
                // harmonic must have a figure or a bound.
                if (p.Hz >= 2.0 * s.From && hz <= 0.94 * s.To) {
                    ++inBand;
                    measured += p.HarmonicsDb[k].has_value();
                    EXPECT_TRUE(p.HarmonicsDb[k] || p.BoundsDb[k]) << "harmonic " << k + 2;
                }
            }
            // THD is checked only in the first case, and only where the 5th harmonic still lies
            // inside the band.
            if (c.Measured == 1.0 && p.Hz >= 2.0 * s.From && 5.0 * p.Hz <= 0.94 * s.To) {
                ASSERT_TRUE(p.ThdPercent);
                EXPECT_NEAR(20 * std::log10(*p.ThdPercent / 100), 10 * std::log10(thd), 0.5);
            }
        }
        // The share measured must reach the case's fraction.
        EXPECT_GE(static_cast<double>(measured), c.Measured * static_cast<double>(inBand))
            << measured << " of " << inBand;
    }
}

TEST(MeasureDistortion, HarmonicsUnderTheNoiseAreBoundsNotNumbers)
{
    // A sweep in noise: the 2nd stands well over the noise at the
    // harmonic's place, the others at -110 dB are far below it.
    SweepSettings s;
    // The default rate and span would let harmonics alias, so 96 kHz and a 9 kHz top are set.
    s.Rate = 96000;
    s.To = 9000;  // no aliases
    s.Length = 2.0;
    Analysis a;
    const ChannelResult& r = Measured(
        s,
        [&](const std::vector<double>& x) {
            // The noise is 1e-4 (-80 dB) with a fixed seed of 11. The 2nd harmonic at -20 dB
            // stands clear of it; the others at -110 dB do not.
            return test::WithNoise(test::Distorted(x, Amplitude(s), {-20, -110, -110, -110}), 1e-4, 11);
        },
        a);
    size_t counted = 0, second = 0, bounded = 0;
    for (const DistortionPoint& p : r.Distortion) {
        // Only fundamentals from 100 Hz up to where the 2nd harmonic reaches 8 kHz are counted.
        if (p.Hz < 100.0 || 2.0 * p.Hz > 8000.0)
            continue;
        ++counted;
        // The 2nd harmonic counts as read when it comes within 1.5 dB of -20 dB.
        if (p.HarmonicsDb[0] && std::fabs(*p.HarmonicsDb[0] + 20.0) < 1.5)
            ++second;
        // Starts at index 1 and skips the 2nd harmonic, which is measurable here.
        for (size_t k = 1; k < kHarmonics; ++k) {
            if (static_cast<double>(k + 2) * p.Hz > 0.94 * s.To)
                continue;
            EXPECT_FALSE(p.HarmonicsDb[k]) << p.Hz << " Hz, harmonic " << k + 2 << " " << *p.HarmonicsDb[k];
            ASSERT_TRUE(p.BoundsDb[k]) << p.Hz << " Hz";
            // A bound must sit above the true -110 dB.
            EXPECT_GT(*p.BoundsDb[k], -110.0);
            ++bounded;
        }
        // THD counts only what was measured.
        if (p.HarmonicsDb[0]) {
            ASSERT_TRUE(p.ThdPercent);
            // With only the 2nd measured, THD is its level as a percentage: -20 dB gives 10 %.
            EXPECT_NEAR(*p.ThdPercent, 100.0 * std::pow(10.0, *p.HarmonicsDb[0] / 20), 1e-9);
        }
    }
    ASSERT_GT(counted, 50u);
    // At least 95 % of the counted points must read the 2nd harmonic.
    EXPECT_GE(second, counted * 95 / 100);
    EXPECT_GT(bounded, 100u);

    // A clean device shows no distortion at all, however many points.
    Analysis clean;
    // Noise alone with seed 5: any harmonic figure reported here would be false.
    const ChannelResult& c = Measured(
        s, [](const std::vector<double>& x) { return test::WithNoise(x, 1e-4, 5); }, clean);
    size_t claimed = 0, points = 0;
    for (const DistortionPoint& p : c.Distortion)
        for (size_t k = 0; k < kHarmonics; ++k) {
            points += p.HarmonicsDb[k] || p.BoundsDb[k];
            claimed += p.HarmonicsDb[k].has_value();
        }
    EXPECT_GT(points, 200u);
    // At most one harmonic figure may be claimed among more than two hundred readings.
    EXPECT_LE(claimed, 1u) << "of " << points;
}

TEST(MeasureDistortion, JsonListsEachPointWithNullWhereThereIsNoNumber)
{
    SweepSettings s;
    s.Length = 1.0;
    s.To = 8000;
    Analysis a;
    const ChannelResult& r = Measured(
        s,
        [&](const std::vector<double>& x) {
            return test::Distorted(x, Amplitude(s), {-40, -50, -60, -70});
        },
        a);
    // The JSON must hold the distortion list immediately followed by its bounds list.
    const std::string json = JsonText(a, {});
    const std::string list = DistortionJson(r.Distortion);
    EXPECT_NE(json.find("\"distortion\": " + list +
                        ", \"distortion_bound_db\": " + DistortionBoundsJson(r.Distortion)),
              std::string::npos);
    // The first point, at 20 Hz, and the last, at 4 kHz, lie too near the
    // sweep's ends for any harmonic; the points between hold them.
    EXPECT_EQ(list.substr(0, 38), "[[20.0,null,null,null,null,null],[21.1");
    // The end of the list is checked by its last 34 characters.
    EXPECT_EQ(list.substr(list.size() - 34), "[4000.0,null,null,null,null,null]]");
    size_t rows = 0, full = 0;
    for (const DistortionPoint& p : r.Distortion) {
        ++rows;
        full += p.HarmonicsDb[0] && p.HarmonicsDb[3] && p.ThdPercent;
    }
    // More than half the points must hold the 2nd and 5th harmonics and a THD figure.
    EXPECT_GT(full, rows / 2);
}

TEST(MeasureDistortion, TheReferenceFrequencyOfTheSingleFiguresCanBeChosen)
{
    SweepSettings s;
    s.Length = 1.0;
    // The 2nd harmonic of a low-pass device falls with frequency: read at
    // 200 Hz it is 2nd harmonic of a curve before the filter.
    const Biquad lowPass = Biquad::LowPass(1000, 0.707, s.Rate);
    const auto device = [&](const std::vector<double>& x) {
        return lowPass.Apply(test::Distorted(x, Amplitude(s), {-40}));
    };
    for (const double hz : {200.0, 1000.0, 3000.0}) {
        AnalysisOptions o;
        o.ReferenceHz = hz;
        Analysis a;
        const ChannelResult& r = Measured(s, device, a, o);
        EXPECT_EQ(a.ReferenceHz, hz);
        // The single gain figure is read at the chosen frequency, so it must match the filter's
        // magnitude there.
        EXPECT_NEAR(r.GainDb, 20 * std::log10(std::abs(lowPass.At(hz, s.Rate))), 0.05) << hz;
        ASSERT_TRUE(r.HarmonicsDb[0]);
        // At 1000 Hz the Q 0.707 low-pass is about -3 dB at 1 kHz and about -12.3 dB at 2 kHz, so
        // the expected reading is about -49.3 dB.
        const double expected =
            -40 + 20 * std::log10(std::abs(lowPass.At(2 * hz, s.Rate)) / std::abs(lowPass.At(hz, s.Rate)));
        EXPECT_NEAR(*r.HarmonicsDb[0], expected, 1.0) << hz;
    }
    AnalysisOptions outside;
    outside.ReferenceHz = 25000.0;
    // A reference above the sweep's 20 kHz top is refused, with the exact message checked below.
    const AnalysisOutcome refused = Analyse(s, test::Recorded(s, {test::Gain(0)}), outside);
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.Error,
              "the reference frequency 25000.0 Hz lies outside the sweep, 20.0 Hz to 20000.0 Hz");
}

TEST(MeasurePhase, UnwrappedPhaseAndGroupDelayOfAPureDelay)
{
    // Half a millisecond: about 100 degrees between points at 20 kHz.
    std::vector<ResponsePoint> response;
    // 241 points at 1/24 octave, from 20 Hz to 20480 Hz.
    for (int i = 0; i <= 240; ++i) {
        const double hz = 20.0 * std::pow(2.0, i / 24.0);
        // The phase is wrapped into ±180 degrees, as a measurement would give it.
        response.push_back({hz, 0.0, std::remainder(-360.0 * hz * 0.0005, 360.0)});
    }
    const std::vector<double> unwrapped = UnwrappedDegrees(response);
    // A pure delay of 0.5 ms must read 0.5 ms of group delay at every point.
    const std::vector<double> delay = GroupDelayMs(response);
    ASSERT_EQ(unwrapped.size(), response.size());
    for (size_t i = 0; i < response.size(); ++i) {
        EXPECT_NEAR(unwrapped[i], -360.0 * response[i].Hz * 0.0005, 1e-6) << response[i].Hz;
        EXPECT_NEAR(delay[i], 0.5, 1e-9) << response[i].Hz;
    }
    // PhaseAt reads between the points; 10 kHz lies on one.
    const auto at = PhaseAt(response, 10000.0);
    ASSERT_TRUE(at);
    // 1800 degrees; between points over log frequency.
    EXPECT_NEAR(at->Degrees, 0.0, 0.2);
    EXPECT_NEAR(at->GroupDelayMs, 0.5, 1e-9);
    // Below the first point there is nothing to read.
    EXPECT_FALSE(PhaseAt(response, 19.0));
}

TEST(MeasurePhase, MeasuredDelayAndBiquadsGiveTheirPhaseAndGroupDelay)
{
    constexpr int32_t kRate = 48000;
    struct Case {
        const char* Name;
        double Delay;
        Biquad Filter;
    };
    // The cases are a fractional delay alone, a low-pass behind a 10-sample delay, and a peaking
    // filter with no delay.
    const Case cases[] = {{"delay 37.25 samples", 37.25, Biquad{}},
                          {"low-pass 2 kHz", 10.0, Biquad::LowPass(2000, 0.707, kRate)},
                          {"peaking 1 kHz +6 dB", 0.0, Biquad::Peaking(1000, 2.0, 6.0, kRate)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SweepSettings s;
        s.Length = 2.0;
        Analysis a;
        const ChannelResult& r = Measured(
            s, [&](const std::vector<double>& x) { return c.Filter.Apply(test::Delayed(x, c.Delay)); }, a);
        const std::vector<double> unwrapped = UnwrappedDegrees(r.Response);
        const std::vector<double> delay = GroupDelayMs(r.Response);
        // What is left once the measured latency is taken out of the truth.
        const double beyond = c.Delay - r.LatencySamples;
        double offset = 0.0;
        for (size_t i = 0; i < r.Response.size(); ++i) {
            const double hz = r.Response[i].Hz;
            const double dw = 2 * std::numbers::pi * hz * 1e-4;
            // A central difference of the filter's phase over ±1e-4 of the frequency gives -dφ/dω
            // in ms, with the remaining delay added on top.
            const double truthDelay =
                -std::arg(c.Filter.At(hz * (1 + 1e-4), kRate) / c.Filter.At(hz * (1 - 1e-4), kRate)) /
                    (2 * dw) * 1000.0 +
                beyond * 1000.0 / kRate;
            // The filter's phase plus the linear phase of the remaining delay.
            const double truthPhase =
                std::arg(c.Filter.At(hz, kRate)) * 180 / std::numbers::pi - 360.0 * hz * beyond / kRate;
            // The unwrapped curve is continuous: it may differ from the truth by whole turns, the same all
            // along.
            if (i == 0)
                offset = std::round((unwrapped[0] - truthPhase) / 360.0) * 360.0;
            EXPECT_NEAR(unwrapped[i] - offset, truthPhase, 1.0) << hz << " Hz";
            // Central differences over 1/12 octave: within 2 % and 5 microseconds.
            EXPECT_NEAR(delay[i], truthDelay, 0.02 * std::fabs(truthDelay) + 0.005) << hz << " Hz";
        }
        // The first point must need no whole-turn offset, so the curve starts on the true turn.
        EXPECT_EQ(offset, 0.0);
    }
}

TEST(MeasurePhase, TheCursorReadsLevelPhaseAndGroupDelay)
{
    Analysis a;
    a.Rate = 48000;
    a.Channels.resize(2);
    // Channel c is delayed by 0.1 ms × (c + 1) and lowered by 3c dB.
    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i <= 240; ++i) {
            const double hz = 20.0 * std::pow(2.0, i / 24.0);
            a.Channels[c].Response.push_back(
                {hz, -3.0 * static_cast<double>(c),
                 std::remainder(-360.0 * hz * 0.0001 * static_cast<double>(c + 1), 360.0)});
        }
    // At 1000 Hz, a 0.1 ms delay gives -360 × 1000 × 0.0001 = -36 degrees.
    EXPECT_EQ(CursorText(a, 1000.0),
              "1000 Hz: channel 1 0.00 dB, -36.0\u00b0, 0.100 ms; channel 2 -3.00 dB, -72.0\u00b0, 0.200 ms");
    a.Channels.resize(1);
    // With one channel the text drops the channel names; 2500 Hz × 0.1 ms gives -90 degrees.
    EXPECT_EQ(CursorText(a, 2500.0), "2500 Hz: 0.00 dB, -90.0\u00b0, 0.100 ms");
    // Outside the points the cursor gives an empty text.
    EXPECT_EQ(CursorText(a, 19.0), "");
}

// Results of one device as sweeps would give them, each shifted in level.
Analysis Sweep(double levelDb, double latency, bool inverted)
{
    // Builds one channel whose figures follow levelDb, so the averages below have known values.
    // The 3rd harmonic is missing throughout. The distortion point's 3rd harmonic is measured when
    // levelDb is at most zero, and only bounded at -70 above zero.
    Analysis a;
    a.Rate = 48000;
    ChannelResult r;
    // The level at each point falls by 1 dB per kHz, and the phase is 10 degrees plus levelDb.
    for (const double hz : {100.0, 1000.0, 10000.0})
        r.Response.push_back({hz, levelDb - hz / 1000.0, 10.0 + levelDb});
    r.LatencySamples = latency;
    r.GainDb = levelDb;
    r.Inverted = inverted;
    r.Impulse = {0.0, 1.0 + levelDb, 0.5};
    r.HarmonicsDb = {-40.0 + levelDb, std::nullopt, -60.0, -70.0};
    r.ThdPercent = 1.0;
    r.NoiseDbfs = -90.0 + levelDb;
    DistortionPoint p;
    p.Hz = 100.0;
    p.HarmonicsDb = {-40.0, levelDb > 0 ? std::nullopt : std::optional<double>(-80.0 + levelDb), std::nullopt,
                     std::nullopt};
    p.BoundsDb = {std::nullopt, levelDb > 0 ? std::optional<double>(-70.0) : std::nullopt, std::nullopt,
                  std::nullopt};
    r.Distortion = {p};
    a.Channels.push_back(r);
    return a;
}

TEST(MeasureAverage, MeanAndSpreadOfTheSweeps)
{
    const AnalysisOutcome out =
        Averaged({Sweep(-1.0, 10.0, false), Sweep(0.0, 11.0, false), Sweep(1.0, 12.5, false)});
    ASSERT_TRUE(out.Result) << out.Error;
    const Analysis& a = *out.Result;
    EXPECT_EQ(a.Sweeps, 3);
    const ChannelResult& r = a.Channels[0];
    // Power means: 10 log10((10^-0.1 + 1 + 10^0.1) / 3).
    const double mean = 10 * std::log10((std::pow(10.0, -0.1) + 1 + std::pow(10.0, 0.1)) / 3);
    // The power mean of -1, 0 and +1 dB, about 0.1 dB above zero.
    EXPECT_NEAR(r.GainDb, mean, 1e-9);
    // (10 + 11 + 12.5) / 3 is 11.1667, and the spread is 12.5 - 10 = 2.5.
    EXPECT_NEAR(r.LatencySamples, 11.1666666667, 1e-9);
    EXPECT_NEAR(r.LatencySpreadSamples, 2.5, 1e-12);
    ASSERT_EQ(r.Spread.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Spread[i].Hz, r.Response[i].Hz);
        // The spread runs from the -1 dB sweep to the +1 dB sweep at each frequency.
        EXPECT_NEAR(r.Spread[i].LowDb, -1.0 - r.Response[i].Hz / 1000.0, 1e-12);
        EXPECT_NEAR(r.Spread[i].HighDb, 1.0 - r.Response[i].Hz / 1000.0, 1e-12);
        EXPECT_NEAR(r.Response[i].Db, mean - r.Response[i].Hz / 1000.0, 1e-9);
        // The phasors weighted by their levels: 9, 10 and 11 degrees.
        const double weighted = std::arg(std::polar(std::pow(10.0, -0.05), 9.0 * std::numbers::pi / 180) +
                                         std::polar(1.0, 10.0 * std::numbers::pi / 180) +
                                         std::polar(std::pow(10.0, 0.05), 11.0 * std::numbers::pi / 180));
        EXPECT_NEAR(r.Response[i].Degrees, weighted * 180 / std::numbers::pi, 1e-9);
    }
    // The mean of 0, 1 and 2.
    EXPECT_NEAR(r.Impulse[1], 1.0, 1e-12);
    // A harmonic missing from one sweep is no mean; one below the noise in
    // one sweep is bounded by the loudest of them.
    EXPECT_FALSE(r.HarmonicsDb[1]);
    EXPECT_NEAR(*r.HarmonicsDb[2], -60.0, 1e-9);
    EXPECT_NEAR(*r.Distortion[0].HarmonicsDb[0], -40.0, 1e-9);
    EXPECT_FALSE(r.Distortion[0].HarmonicsDb[1]);
    // Only the +1 dB sweep bounds this harmonic, so its -70 stands for all three sweeps.
    EXPECT_NEAR(*r.Distortion[0].BoundsDb[1], -70.0, 1e-9);
    EXPECT_NEAR(*r.Distortion[0].ThdPercent, 1.0, 1e-9);
    const std::string text = SummaryText(a, {});
    // Every point spreads by the same 2 dB, and the summary names the first, 100 Hz, as the
    // widest.
    EXPECT_NE(text.find("  sweeps       3, levels within 2.00 dB of each other (widest at 100 Hz), latencies "
                        "within 2.50 samples\n"),
              std::string::npos)
        << text;
    // At 100 Hz: -1 - 0.1 = -1.1, and 1 - 0.1 = 0.9.
    EXPECT_NE(JsonText(a, {}).find("\"spread\": [[100, -1.1, 0.9], "), std::string::npos) << JsonText(a, {});

    // The refusals are no sweep, disagreeing polarity, and an empty analysis beside a real one;
    // each is matched by its exact text.
    const struct {
        std::vector<Analysis> Runs;
        const char* Error;
    } refused[] = {
        {{}, "no sweep to average"},
        {{Sweep(0.0, 1.0, false), Sweep(0.0, 1.0, true)},
         "the sweeps disagree in the polarity of the device; something changed between them"},
        {{Sweep(0.0, 1.0, false), Analysis{}}, "the sweeps were not measured alike and cannot be averaged"}};
    for (const auto& c : refused) {
        const AnalysisOutcome o = Averaged(c.Runs);
        EXPECT_FALSE(o.Result);
        EXPECT_EQ(o.Error, c.Error);
    }
}

// What a single sweep reports beside its response, the average reports too,
// as run --json shows it.
TEST(MeasureAverage, CarriesTheBoundsTheOffsetTheDriftAndTheDevices)
{
    std::vector<Analysis> runs = {Sweep(-1.0, 10.0, false), Sweep(0.0, 11.0, false), Sweep(1.0, 12.5, false)};
    for (size_t i = 0; i < runs.size(); ++i) {
        ChannelResult& r = runs[i].Channels[0];
        // Bounds of -75, -74 and -73: the average keeps the highest, -73.
        r.HarmonicsBoundDb[1] = -75.0 + static_cast<double>(i);
        // Harmonic 4 is below the noise in the last sweep alone.
        if (i == 2) {
            r.HarmonicsDb[2].reset();
            // Measured at -60 in two sweeps and bounded at -65 in the third, the harmonic averages
            // to a bound of -60, the loudest of them.
            r.HarmonicsBoundDb[2] = -65.0;
        }
        // DC offsets of 0.001, 0.002 and 0.003 average to 0.002.
        r.DcOffset = 0.001 * static_cast<double>(i + 1);
        r.DriftPpm = 10.0 * static_cast<double>(i + 1);
        // Only the first and last sweeps measured drift: 10 and 30 ppm, whose mean of 20 equals
        // that of all three.
        r.DriftMeasured = i != 1;
        runs[i].Devices = Analysis::DeviceChannels{2, 2, true};
    }
    const AnalysisOutcome out = Averaged(runs);
    ASSERT_TRUE(out.Result) << out.Error;
    const Analysis& a = *out.Result;
    const ChannelResult& r = a.Channels[0];
    // The highest of the three bounds.
    EXPECT_NEAR(*r.HarmonicsBoundDb[1], -73.0, 1e-12);
    EXPECT_FALSE(r.HarmonicsDb[2]);
    EXPECT_NEAR(*r.HarmonicsBoundDb[2], -60.0, 1e-12);
    EXPECT_FALSE(r.HarmonicsBoundDb[0]);
    // Harmonics with no bound in any sweep stay without one.
    EXPECT_FALSE(r.HarmonicsBoundDb[3]);
    // Of the harmonics measured in every sweep only, as for one sweep.
    EXPECT_NEAR(
        r.ThdPercent,
        100.0 * std::sqrt(std::pow(10.0, *r.HarmonicsDb[0] / 10) + std::pow(10.0, *r.HarmonicsDb[3] / 10)),
        1e-9);
    // The JSON below must carry these, with the bound of the harmonic measured in every sweep set
    // to null.
    EXPECT_NEAR(r.DcOffset, 0.002, 1e-12);
    EXPECT_TRUE(r.DriftMeasured);
    EXPECT_NEAR(r.DriftPpm, 20.0, 1e-12);
    ASSERT_TRUE(a.Devices);
    EXPECT_TRUE(a.Devices->Remixed);
    const std::string json = JsonText(a, {});
    for (const char* part :
         {"\"harmonics_bound_db\": {\"2\": null, \"3\": -73, \"4\": -60, \"5\": null}",
          "\"dc_offset\": 0.002", "\"drift_ppm\": 20",
          "\"devices\": {\"output_channels\": 2, \"input_channels\": 2, \"remixed\": true}"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;

    // No sweep's markers stood out: the drift stays unknown.
    for (Analysis& run : runs)
        run.Channels[0].DriftMeasured = false;
    // With no sweep measuring drift, the average must leave drift unmeasured and write null in the
    // JSON.
    const AnalysisOutcome unknown = Averaged(runs);
    ASSERT_TRUE(unknown.Result);
    EXPECT_FALSE(unknown.Result->Channels[0].DriftMeasured);
    EXPECT_NE(JsonText(*unknown.Result, {}).find("\"drift_ppm\": null"), std::string::npos);
    // Sweeps through other devices are no one measurement.
    runs[1].Devices->Remixed = false;
    // One run's devices differ, so the runs are refused as unlike.
    EXPECT_EQ(Averaged(runs).Error, "the sweeps were not measured alike and cannot be averaged");
}

TEST(MeasureAverage, SweepsInNoiseAverageCloserToTheTruthThanOne)
{
    SweepSettings s;
    s.Length = 1.0;
    s.LevelDb = -20.0;
    std::vector<Analysis> runs;
    // Four seeds give four independent noise records of the same device.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Analysis a;
        // A 20-sample delay under -60 dB noise against a -20 dB sweep.
        Measured(
            s,
            [&](const std::vector<double>& x) { return test::WithNoise(test::Delayed(x, 20.0), 1e-3, seed); },
            a);
        runs.push_back(a);
    }
    const AnalysisOutcome out = Averaged(runs);
    ASSERT_TRUE(out.Result) << out.Error;
    // The largest deviation from a flat 0 dB, the true response of a pure delay.
    const auto worst = [](const ChannelResult& r) {
        double e = 0.0;
        for (const ResponsePoint& p : r.Response)
            e = std::max(e, std::fabs(p.Db));
        return e;
    };
    const ChannelResult& m = out.Result->Channels[0];
    EXPECT_LT(worst(m), worst(runs[0].Channels[0]));
    bool spread = false;
    // The noise must leave some point spread by more than 0.01 dB.
    for (const SpreadPoint& p : m.Spread)
        spread = spread || p.HighDb - p.LowDb > 0.01;
    EXPECT_TRUE(spread);
    // The mean latency must stay at the delay, within a tenth of a sample.
    EXPECT_NEAR(m.LatencySamples, 20.0, 0.1);
}

TEST(MeasureCompare, AMeasurementAgainstAReferenceLeavesOnlyWhatDiffers)
{
    // The interface's own loop, and a device measured through it: what
    // remains of the second against the first is the device.
    SweepSettings s;
    s.Length = 1.0;
    // The loop, a 40 Hz high-pass, is the same in both measurements; the device is a -6 dB cut at
    // 2 kHz.
    const Biquad loop = Biquad::HighPass(40, 0.707, s.Rate);
    const Biquad device = Biquad::Peaking(2000, 1.5, -6.0, s.Rate);
    Analysis alone, through;
    Measured(
        s, [&](const std::vector<double>& x) { return loop.Apply(test::Delayed(x, 8.0)); }, alone);
    Measured(
        s, [&](const std::vector<double>& x) { return device.Apply(loop.Apply(test::Delayed(x, 8.0))); },
        through);
    // The response through the device is taken against the loop alone, which should leave the
    // device.
    const Analysis relative = RelativeTo(through, alone);
    const ChannelResult& r = relative.Channels[0];
    ASSERT_EQ(r.Response.size(), through.Channels[0].Response.size());
    // The latency difference between the two measurements.
    const double peak = through.Channels[0].LatencySamples - alone.Channels[0].LatencySamples;
    for (const ResponsePoint& p : r.Response) {
        EXPECT_NEAR(p.Db, 20 * std::log10(std::abs(device.At(p.Hz, s.Rate))), 0.1) << p.Hz;
        // The device's phase, plus the linear phase of the latency difference.
        const double phase =
            std::arg(device.At(p.Hz, s.Rate)) * 180 / std::numbers::pi + 360.0 * p.Hz * peak / s.Rate;
        // Wrapped to ±180 degrees before comparing, so whole turns are ignored.
        EXPECT_NEAR(std::remainder(p.Degrees - phase, 360.0), 0.0, 1.0) << p.Hz;
    }
    // Against itself everything is nothing; beyond the reference's band nothing is shown.
    const Analysis itself = RelativeTo(alone, alone);
    // A measurement against itself must give 0 dB and 0 degrees at every point.
    for (const ResponsePoint& p : itself.Channels[0].Response) {
        EXPECT_NEAR(p.Db, 0.0, 1e-9);
        EXPECT_NEAR(p.Degrees, 0.0, 1e-9);
    }
    Analysis narrow = alone;
    // Keeps only the lower half of the reference's points.
    narrow.Channels[0].Response.resize(narrow.Channels[0].Response.size() / 2);
    const Analysis cutAnalysis = RelativeTo(through, narrow);
    const ChannelResult& cut = cutAnalysis.Channels[0];
    ASSERT_FALSE(cut.Response.empty());
    // The relative result must end at or below the reference's last point.
    EXPECT_LE(cut.Response.back().Hz, narrow.Channels[0].Response.back().Hz);
    EXPECT_LT(cut.Response.size(), r.Response.size());
}

}  // namespace
}  // namespace orv::measure
