// The sound level meter against IEC 61672-1's formulas: the weightings'
// curves, the time weightings' response to tone bursts and their decay, and
// the figures of stepped signals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CommaLocale.h"
#include "measure/SoundLevel.h"

namespace orv::measure {
namespace {

constexpr int32_t kRate = 48000;

// A sine of peak `amplitude` (0 dBFS at 1.0) for `seconds`.
std::vector<double> Sine(double hz, double amplitude, double seconds, int32_t rate = kRate)
{
    std::vector<double> x(static_cast<size_t>(std::lround(seconds * rate)));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
    return x;
}

std::vector<double> Silence(double seconds)
{
    return std::vector<double>(static_cast<size_t>(std::lround(seconds * kRate)), 0.0);
}

std::vector<double> Joined(std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> x;
    for (const auto& p : parts)
        x.insert(x.end(), p.begin(), p.end());
    return x;
}

Audio Mono(const std::vector<double>& x, int32_t rate = kRate)
{
    Audio a;
    a.Rate = rate;
    a.Channels = 1;
    a.Samples.assign(x.begin(), x.end());
    return a;
}

LevelFigures Measure(const std::vector<double>& x, FrequencyWeighting f, TimeWeighting t,
                     const MicResponse* mic = nullptr)
{
    return MeasureLevels(Mono(x), LevelSettings{f, t, 0}, mic).at(0);
}

// 10 log10 of A's and C's analytic curves, written out apart from the code
// under test: IEC 61672-1 (E.1) to (E.6).
double AnalyticDb(FrequencyWeighting w, double f)
{
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const double c = f4 * f4 * f * f / ((f * f + f1 * f1) * (f * f + f4 * f4));
    if (w == FrequencyWeighting::C)
        return 20.0 * std::log10(c) + 0.062;
    const double a = c * f * f / (std::sqrt(f * f + f2 * f2) * std::sqrt(f * f + f3 * f3));
    return 20.0 * std::log10(a) + 2.000;
}

// The nominal third-octave frequencies 10 Hz to 20 kHz, at their exact
// base-ten values.
std::vector<double> NominalThirds()
{
    std::vector<double> f;
    for (int x = -20; x <= 13; ++x)
        f.push_back(1000.0 * std::pow(10.0, 0.1 * x));
    return f;
}

class Weightings : public testing::TestWithParam<FrequencyWeighting> {};

// The level of a steady sine once the filter has settled, against the
// curve: within 0.1 dB to 8 kHz and 0.5 dB to 16 kHz is the goal; the
// filter holds to a thousandth of a dB everywhere up to 20 kHz.
TEST_P(Weightings, SteadySinesFollowTheAnalyticCurve)
{
    const FrequencyWeighting w = GetParam();
    for (const double hz : NominalThirds()) {
        std::vector<double> x = Sine(hz, 1.0, 3.0);
        WeightingFilter filter(w, kRate, nullptr);
        filter.Process(x.data(), x.size());
        // Whole cycles from 1.5 s on, the filter long settled.
        const double cycles = std::floor(1.0 * hz);
        const auto length = static_cast<size_t>(std::lround(cycles * kRate / hz));
        const size_t from = x.size() - length;
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += x[i] * x[i];
        const double db = 10.0 * std::log10(2.0 * sum / static_cast<double>(length));
        EXPECT_NEAR(db, AnalyticDb(w, hz), 0.001) << hz << " Hz";
        EXPECT_NEAR(WeightingDb(w, hz), AnalyticDb(w, hz), 1e-9) << hz << " Hz";
    }
}

// The whole meter at a few frequencies: Leq of the weighted sine.
TEST_P(Weightings, LeqOfASineIsItsLevelPlusTheWeighting)
{
    const FrequencyWeighting w = GetParam();
    for (const double hz : {31.5, 1000.0, 4000.0, 12500.0}) {
        const LevelFigures f = Measure(Sine(hz, 0.1, 4.0), w, TimeWeighting::Fast);
        ASSERT_TRUE(f.Leq) << hz;
        EXPECT_NEAR(*f.Leq, -20.0 + AnalyticDb(w, hz), 0.05) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(AAndC, Weightings, testing::Values(FrequencyWeighting::A, FrequencyWeighting::C),
                         [](const auto& info) { return WeightingName(info.param); });

TEST(SoundLevel, ZIsFlatAndTheLevelsFollowTheFullScaleSine)
{
    for (const double hz : {10.0, 1000.0, 20000.0})
        EXPECT_NEAR(*Measure(Sine(hz, 1.0, 2.0), FrequencyWeighting::Z, TimeWeighting::Fast).Leq, 0.0, 0.01)
            << hz;
    // Lpeak of a sine lies 3.01 dB over its level, as on a calibrated meter.
    const LevelFigures f = Measure(Sine(1000.0, 0.5, 2.0), FrequencyWeighting::Z, TimeWeighting::Fast);
    EXPECT_NEAR(*f.Leq, 20.0 * std::log10(0.5), 0.001);
    EXPECT_NEAR(*f.Lpeak, 20.0 * std::log10(0.5) + 10.0 * std::log10(2.0), 0.001);
}

struct Burst {
    TimeWeighting Time;
    double Tau;
    double Seconds;
};

class ToneBursts : public testing::TestWithParam<Burst> {};

// IEC 61672-1's tone bursts: 4 kHz, A-weighted; Lmax of a burst of length
// T lies 10 log10(1 - exp(-T / tau)) under the steady sine's level.
TEST_P(ToneBursts, LmaxFollowsTheTimeConstant)
{
    const Burst b = GetParam();
    const double steady = *Measure(Sine(4000.0, 0.5, 3.0), FrequencyWeighting::A, b.Time).Leq;
    const std::vector<double> x = Joined({Silence(0.5), Sine(4000.0, 0.5, b.Seconds), Silence(1.0)});
    const LevelFigures f = Measure(x, FrequencyWeighting::A, b.Time);
    ASSERT_TRUE(f.Lmax);
    // Within 0.3 dB is the goal; the A weighting of the burst's spread
    // spectrum costs the shortest bursts under 0.1 dB.
    EXPECT_NEAR(*f.Lmax - steady, 10.0 * std::log10(1.0 - std::exp(-b.Seconds / b.Tau)), 0.1);
}

std::vector<Burst> Bursts()
{
    std::vector<Burst> bursts;
    for (const double t : {1.0, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001}) {
        bursts.push_back({TimeWeighting::Fast, 0.125, t});
        bursts.push_back({TimeWeighting::Slow, 1.0, t});
    }
    for (const double t : {0.1, 0.02, 0.005, 0.002})
        bursts.push_back({TimeWeighting::Impulse, 0.035, t});
    return bursts;
}

INSTANTIATE_TEST_SUITE_P(FromOneSecondToOneMillisecond, ToneBursts, testing::ValuesIn(Bursts()),
                         [](const auto& info) {
                             return TimeWeightingName(info.param.Time) + "_" +
                                    std::to_string(std::lround(info.param.Seconds * 1000)) + "ms";
                         });

// After a steady tone stops, the time-weighted level falls at 10 log10(e)
// dB per time constant: 34.7 dB/s Fast, 4.3 dB/s Slow and 2.9 dB/s for
// Impulse's 1.5 s hold; Lmin is where it ends. Lmax, read from silence at
// the start, has risen to within 10 log10(1 - exp(-T / tau)) of the tone's.
TEST(SoundLevel, TheLevelRisesAndDecaysAtTheTimeConstantsRate)
{
    const struct {
        TimeWeighting Time;
        double RiseSeconds;
        double DecaySeconds;
        double Tail;
    } cases[] = {{TimeWeighting::Fast, 0.125, 0.125, 0.5},
                 {TimeWeighting::Slow, 1.0, 1.0, 2.0},
                 {TimeWeighting::Impulse, 0.035, 1.5, 2.0}};
    const double steady = 20.0 * std::log10(0.5);
    for (const auto& c : cases) {
        // Z and a tone that ends at a zero crossing: nothing rings on.
        const LevelFigures f =
            Measure(Joined({Sine(1000.0, 0.5, 3.0), Silence(c.Tail)}), FrequencyWeighting::Z, c.Time);
        ASSERT_TRUE(f.Lmax && f.Lmin);
        EXPECT_NEAR(*f.Lmax, steady + 10.0 * std::log10(1.0 - std::exp(-3.0 / c.RiseSeconds)), 0.02)
            << TimeWeightingName(c.Time);
        EXPECT_NEAR(*f.Lmin, steady - 10.0 * std::log10(std::exp(1.0)) * c.Tail / c.DecaySeconds, 0.05)
            << TimeWeightingName(c.Time);
    }
}

// The time-weighted level of a sine stepped down 0, -10 and -20 dBFS, 8 s
// each: its mean square approaches each step's exponentially, and as it
// only falls, the level exceeded N % of the time is the level N % of the
// way through.
double SteppedLevelAt(double seconds, double tau)
{
    const double steps[] = {0.5, 0.05, 0.005};
    double ms = steps[0];
    for (int k = 1; k < 3; ++k) {
        const double into = seconds - 8.0 * k;
        if (into <= 0.0)
            break;
        ms = steps[k] + (ms - steps[k]) * std::exp(-std::min(into, 8.0) / tau);
    }
    return 10.0 * std::log10(2.0 * ms);
}

TEST(SoundLevel, LeqSelAndPercentilesOfSteps)
{
    const std::vector<double> x =
        Joined({Sine(1000.0, 1.0, 8.0), Sine(1000.0, std::pow(10.0, -0.5), 8.0), Sine(1000.0, 0.1, 8.0)});
    for (const auto& [t, tau] :
         {std::pair{TimeWeighting::Fast, 0.125}, std::pair{TimeWeighting::Slow, 1.0}}) {
        const LevelFigures f = Measure(x, FrequencyWeighting::Z, t);
        const double leq = 10.0 * std::log10((1.0 + 0.1 + 0.01) / 3.0);
        EXPECT_NEAR(*f.Leq, leq, 0.01);
        EXPECT_NEAR(*f.Sel, leq + 10.0 * std::log10(24.0), 0.01);
        EXPECT_NEAR(f.Seconds, 24.0, 1e-9);
        EXPECT_NEAR(*f.Lmax, 0.0, 0.02);
        EXPECT_NEAR(*f.Lmin, SteppedLevelAt(24.0, tau), 0.02);
        EXPECT_NEAR(*f.L10, SteppedLevelAt(2.4, tau), 0.02);
        EXPECT_NEAR(*f.L50, SteppedLevelAt(12.0, tau), 0.02);
        EXPECT_NEAR(*f.L90, SteppedLevelAt(21.6, tau), 0.02);
    }
    EXPECT_NEAR(SteppedLevelAt(21.6, 0.125), -20.0, 0.001);
}

// A sound shorter than the time constant never brings the time-weighted
// level up to its Leq; the level that assumes the sound lasted before the
// file is held under Lmax.
TEST(SoundLevel, ASoundShorterThanTheTimeConstantKeepsItsFiguresInOrder)
{
    for (const size_t n : {size_t{1}, size_t{100}, size_t{4000}}) {
        const LevelFigures f =
            Measure(std::vector<double>(n, 0.5), FrequencyWeighting::Z, TimeWeighting::Slow);
        ASSERT_TRUE(f.Leq && f.Lmax && f.Lmin && f.L10 && f.L90) << n;
        EXPECT_NEAR(*f.Leq, 20.0 * std::log10(0.5) + 3.0103, 0.01) << n;
        EXPECT_NEAR(*f.Lmax, *f.Leq + 10.0 * std::log10(1.0 - std::exp(-static_cast<double>(n) / kRate)),
                    0.01)
            << n;
        EXPECT_LE(*f.Lmin, *f.L90) << n;
        EXPECT_LE(*f.L90, *f.L10) << n;
        EXPECT_LE(*f.L10, *f.Lmax) << n;
    }
}

TEST(SoundLevel, DigitalSilenceHasNoFigures)
{
    const LevelFigures f =
        MeasureLevels(Mono(Silence(1.0)), LevelSettings{FrequencyWeighting::A, TimeWeighting::Fast, 3},
                      nullptr)
            .at(0);
    for (const auto& v : {f.Leq, f.Lmax, f.Lmin, f.Lpeak, f.L10, f.L50, f.L90, f.Sel})
        EXPECT_FALSE(v);
    ASSERT_FALSE(f.Bands.empty());
    for (const BandLevel& b : f.Bands)
        EXPECT_FALSE(b.Leq) << b.Band.Nominal;
    // Silence before a burst has no Lmin, nor the percentile it takes up.
    const LevelFigures burst =
        Measure(Joined({Silence(2.0), Sine(1000.0, 0.5, 0.5)}), FrequencyWeighting::Z, TimeWeighting::Fast);
    EXPECT_TRUE(burst.Leq && burst.Lmax && burst.L10);
    EXPECT_FALSE(burst.Lmin);
    EXPECT_FALSE(burst.L90);
}

TEST(SoundLevel, ChannelsAreMeteredApart)
{
    Audio a;
    a.Rate = kRate;
    a.Channels = 2;
    const std::vector<double> left = Sine(1000.0, 1.0, 1.0), right = Sine(1000.0, 0.01, 1.0);
    for (size_t i = 0; i < left.size(); ++i) {
        a.Samples.push_back(static_cast<float>(left[i]));
        a.Samples.push_back(static_cast<float>(right[i]));
    }
    const std::vector<LevelFigures> f = MeasureLevels(a, LevelSettings{}, nullptr);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NEAR(*f[0].Leq, 0.0, 0.01);
    EXPECT_NEAR(*f[1].Leq, -40.0, 0.01);
}

// The live meter runs under the user's locale, which Qt takes at start:
// its summary still writes points.
TEST(SoundLevel, TheSummaryKeepsThePointInACommaLocale)
{
    LevelReport r;
    r.Scale = {LevelUnit::Dbu, 18.5};
    r.Channels.push_back(Measure(Sine(1000.0, 0.5, 1.0), FrequencyWeighting::Z, TimeWeighting::Fast));
    const test::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma here";
    const std::string text = LevelSummaryText(r);
    EXPECT_NE(text.find("a full-scale sine is 18.5 dBu"), std::string::npos) << text;
    EXPECT_NE(text.find("Channel 1 (1.00 s)"), std::string::npos) << text;
}

// The microphone's response comes out of the levels: a microphone 3 dB hot
// at 1 kHz reads its tone 3 dB lower, A-weighted or not, band or whole.
TEST(SoundLevel, TheMicrophonesResponseIsTakenOut)
{
    const MicResponse mic({{100.0, 0.0}, {10000.0, 6.0}});
    for (const FrequencyWeighting w : {FrequencyWeighting::Z, FrequencyWeighting::A}) {
        const LevelFigures f =
            MeasureLevels(Mono(Sine(1000.0, 0.1, 2.0)), LevelSettings{w, TimeWeighting::Fast, 3}, &mic).at(0);
        EXPECT_NEAR(*f.Leq, -23.0, 0.02) << WeightingName(w);
        for (const BandLevel& b : f.Bands)
            if (b.Band.Nominal == "1k") {
                EXPECT_NEAR(*b.Leq, -23.0, 0.02);
            }
    }
    const LevelFigures low = Measure(Sine(50.0, 0.1, 2.0), FrequencyWeighting::Z, TimeWeighting::Fast, &mic);
    EXPECT_NEAR(*low.Leq, -20.0, 0.02);
}

}  // namespace
}  // namespace orv::measure
