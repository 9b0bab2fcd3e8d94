// The tone measurements against signals and simulated devices whose figures
// follow from theory.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "DeviceModels.h"
#include "measure/ToneAnalysis.h"

namespace orv::measure {
namespace {

// Shared π, used to turn frequencies into phase steps and degrees into radians.
constexpr double kPi = std::numbers::pi;

// One cosine term of a test signal. Amplitude is the peak value. PhaseDeg defaults to 0, so a
// brace pair {hz, amplitude} gives a cosine that starts at its peak.
struct Component {
    double Hz;
    double Amplitude;
    double PhaseDeg = 0.0;
};

// Sums the components as cosines over round(seconds × rate) samples, so 0.25 s at 48000 gives
// 12000 samples. Each sample n is at phase 2π·Hz·n/rate plus the phase converted from degrees to
// radians.
std::vector<double> Tones(int32_t rate, double seconds, const std::vector<Component>& parts)
{
    std::vector<double> x(static_cast<size_t>(std::llround(seconds * rate)), 0.0);
    for (const Component& c : parts)
        for (size_t n = 0; n < x.size(); ++n)
            x[n] += c.Amplitude *
                    std::cos(2 * kPi * c.Hz * static_cast<double>(n) / rate + c.PhaseDeg * kPi / 180);
    return x;
}

double FromDb(double db)
{
    // Converts a level in dB to an amplitude ratio: -20 gives 0.1, and -1 gives about 0.891.
    return std::pow(10.0, db / 20);
}

// The power of white noise of the given RMS within the band, each frequency
// weighted by weight(hz)^2: the mean of the weight's square over 0 to half
// the rate times the noise's power.
template <typename Weight>
double BandDbfs(double rms, int32_t rate, Weight weight)
{
    // The integral is a midpoint sum over 0 to rate/2 in 200000 equal steps. Steps outside the
    // band add nothing, but the sum is still divided by every step. A weight of 1 over a band
    // covering half of 0 to rate/2 therefore gives 20·log10(rms) − 3.01.
    const Band band = AudioBand(rate);
    constexpr int kSteps = 200000;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double hz = (i + 0.5) * (rate / 2.0) / kSteps;
        if (hz >= band.LowHz && hz <= band.HighHz)
            sum += weight(hz) * weight(hz);
    }
    return 10 * std::log10(rms * rms * sum / kSteps);
}

TEST(ToneAccuracy, CleanTonesFrequencyLevelAndPhase)
{
    struct Case {
        double Hz;
        double Dbfs;
        double PhaseDeg;
        int32_t Rate;
        double Seconds;
    };
    // The cases cover off-bin frequencies, phases near ±180, levels down to -100 dBFS, lengths
    // down to a quarter second, and rates from 44100 to 192000.
    const Case cases[] = {{1000.0, -1.0, 0.0, 48000, 1.0},    {997.123456, -20.0, 73.0, 44100, 0.5},
                          {60.0, -12.0, -120.0, 96000, 1.0},  {19000.5, -3.0, 179.0, 48000, 1.0},
                          {1000.0, -60.0, 45.0, 48000, 0.25}, {12345.678, -100.0, -30.0, 192000, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hz << " Hz at " << c.Rate);
        const auto t = FitTone(Tones(c.Rate, c.Seconds, {{c.Hz, FromDb(c.Dbfs), c.PhaseDeg}}), c.Rate);
        ASSERT_TRUE(t);
        // A tolerance of 0.01 ppm at 1000 Hz is 10 µHz.
        EXPECT_NEAR(FrequencyErrorPpm(t->Hz, c.Hz), 0.0, 0.01);
        EXPECT_NEAR(t->LevelDbfs, c.Dbfs, 0.001);
        // std::remainder folds the difference into ±180, so a fitted -181 and an expected 179
        // compare as equal.
        EXPECT_NEAR(std::remainder(t->PhaseDeg - c.PhaseDeg, 360.0), 0.0, 0.01);
    }
    // Neither silence nor 32 samples of a constant may yield a tone.
    EXPECT_FALSE(FitTone(std::vector<double>(48000, 0.0), 48000));
    EXPECT_FALSE(FitTone(std::vector<double>(32, 0.5), 48000));
}

TEST(ToneAccuracy, HarmonicsOfStaticCurvesWithinHalfADecibelDownToMinus100)
{
    struct Case {
        double Hz;
        std::vector<double> LevelsDb;
    };
    const Case cases[] = {{1000.0, {-40, -50, -60, -70}},
                          {1000.0, {-100, -100, -100, -100, -100, -100, -100, -100, -100}},
                          {997.0, {-80, -30, -90, -45, -100}},
                          {5000.0, {-60, -70, -80, -90, -100}}};
    constexpr int32_t kRate = 96000;  // the harmonics stay below half the rate
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hz << " Hz");
        const double amplitude = FromDb(-1);
        const std::vector<double> x =
            test::Distorted(Tones(kRate, 1.0, {{c.Hz, amplitude}}), amplitude, c.LevelsDb);
        // False here is the same flag that the noise test passes as `a` to choose A-weighting.
        // Here it is off.
        const auto d = MeasureDistortion(x, kRate, false);
        ASSERT_TRUE(d && d->ThdDb);
        // Harmonics 2 to 10 within the band count; the curve makes only the first few.
        double power = 0;
        size_t inBand = 0;
        // The loop stops at the first harmonic above the band's top edge. Because of that, i (the
        // curve's index) and inBand (the index of the reported harmonic) move together.
        for (int k = 2; k <= 10 && c.Hz * k <= AudioBand(kRate).HighHz; ++k) {
            const size_t i = static_cast<size_t>(k - 2);
            ASSERT_LT(inBand, d->HarmonicsDb.size());
            EXPECT_EQ(d->HarmonicsDb[inBand].first, k);
            if (i < c.LevelsDb.size()) {
                // Harmonic powers add linearly. For example, -40, -50, -60 and -70 dB sum to
                // 1.111e-4, which is -39.54 dB or 1.054 %.
                power += std::pow(10.0, c.LevelsDb[i] / 10);
                EXPECT_NEAR(d->HarmonicsDb[inBand].second, c.LevelsDb[i], 0.5) << "harmonic " << k;
            } else {
                // Harmonics past those the curve sets must read as practically absent.
                EXPECT_LT(d->HarmonicsDb[inBand].second, -150) << "harmonic " << k;
            }
            ++inBand;
        }
        EXPECT_EQ(d->HarmonicsDb.size(), inBand);
        EXPECT_NEAR(*d->ThdDb, 10 * std::log10(power), 0.5);
        // A relative tolerance of 6 % is about the 0.5 dB used elsewhere, since 10^(0.5/20) ≈
        // 1.059.
        EXPECT_NEAR(*d->ThdPercent, 100 * std::sqrt(power), 100 * std::sqrt(power) * 0.06);
        // Without noise, THD+N is the THD of the harmonics within the band.
        EXPECT_NEAR(d->ThdNDb, 10 * std::log10(power), 0.5);
    }
}

TEST(ToneAccuracy, NoiseOfKnownLevelAndColourAndWhatItMakesOfTheFigures)
{
    // A 2 kHz low-pass with Q 0.707 at 48000. The only coloured case runs at 48000.
    const test::Biquad lowPass = test::Biquad::LowPass(2000, 0.707, 48000);
    struct Case {
        double Dbfs;
        int32_t Rate;
        bool Coloured;
    };
    const Case cases[] = {
        {-100, 48000, false}, {-60, 44100, false}, {-120, 96000, false}, {-80, 48000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Dbfs << " dBFS at " << c.Rate << (c.Coloured ? " low-passed" : ""));
        const double rms = FromDb(c.Dbfs);
        // The noise's weight at each frequency is the filter's magnitude there, or 1 for white
        // noise. colourA multiplies A-weighting on top of it.
        const auto colour = [&](double hz) { return c.Coloured ? std::abs(lowPass.At(hz, c.Rate)) : 1.0; };
        const auto colourA = [&](double hz) { return colour(hz) * AWeight(hz); };
        const double plain = BandDbfs(rms, c.Rate, colour);
        const double weighted = BandDbfs(rms, c.Rate, colourA);
        const auto noisy = [&](std::vector<double> x) {
            // The noise is built the same way, with seed 11, for every signal in the case. The
            // filter is applied before the noise is added.
            std::vector<double> noise = test::WithNoise(std::vector<double>(x.size(), 0.0), rms, 11);
            if (c.Coloured)
                noise = lowPass.Apply(noise);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += noise[i];
            return x;
        };
        // One second of noise alone, to check the plain and A-weighted levels against BandDbfs.
        const NoiseLevel n =
            MeasureNoise(noisy(std::vector<double>(static_cast<size_t>(c.Rate), 0.0)), c.Rate);
        EXPECT_NEAR(n.Dbfs, plain, 0.5);
        EXPECT_NEAR(n.DbfsA, weighted, 0.5);

        // THD+N of a -1 dBFS tone in that noise, plain and A-weighted; and
        // the dynamic range, 60 dB less the A-weighted THD+N of a -60 dBFS tone.
        for (const bool a : {false, true}) {
            const auto d = MeasureDistortion(noisy(Tones(c.Rate, 1.0, {{1000.0, FromDb(-1)}})), c.Rate, a);
            ASSERT_TRUE(d);
            // A -1 dBFS peak tone has an RMS power of -1 − 3.0103 dBFS. With no harmonics, THD+N
            // is the band's noise power less that. For example, noise at -100 reads -95.99 dB.
            EXPECT_NEAR(d->ThdNDb, (a ? weighted : plain) - (-1 - 3.0103), 0.5) << (a ? "A" : "");
        }
        const auto low = MeasureDistortion(noisy(Tones(c.Rate, 1.0, {{1000.0, FromDb(-60)}})), c.Rate, true);
        ASSERT_TRUE(low);
        // For the -60 dBFS tone, THD+N = weighted + 63.01, so 60 less it is −weighted − 3.01.
        EXPECT_NEAR(60.0 - low->ThdNDb, -weighted - 3.0103, 0.5);
    }
}

// A curve y = x + a2 x^2 + a3 x^3: its products of two tones follow from
// the trigonometric identities.
std::vector<double> Curve(std::vector<double> x, double a2, double a3)
{
    // The cube is taken of the original sample, not of the updated one, because v is read on the
    // right before the assignment.
    for (double& v : x)
        v += a2 * v * v + a3 * v * v * v;
    return x;
}

TEST(ToneAccuracy, IntermodulationOfStaticCurvesWithinHalfADecibelDownToMinus100)
{
    struct Case {
        double A2;
        double A3;
    };
    // The cases run from strong curves down to 1e-5, where the products sit near -100 dB.
    const Case cases[] = {{1e-2, 0.0}, {0.0, 1e-2}, {3e-3, 2e-3}, {1e-5, 1e-5}, {1e-4, 0.0}};
    constexpr int32_t kRate = 96000;
    const double peak = FromDb(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a2 " << c.A2 << ", a3 " << c.A3);
        // SMPTE: 60 Hz and 7 kHz at 4:1.
        const double low = 0.8 * peak, high = 0.2 * peak;
        const std::vector<double> smpte =
            Curve(Tones(kRate, 1.0, {{kSmpteLowHz, low}, {kSmpteHighHz, high}}), c.A2, c.A3);
        // The a2 term gives a2·L·H at 7 kHz ± 60 Hz. The a3 term gives 0.75·a3·L²·H at 7 kHz ± 120
        // Hz, and its own part at 7 kHz raises the carrier.
        const double first = c.A2 * low * high, second = 0.75 * c.A3 * low * low * high;
        const double carrier = high + c.A3 * (0.75 * high * high * high + 1.5 * low * low * high);
        // The result is the RMS of the four sidebands over the carrier. For a2 = 1e-2, low = 0.713
        // and high = 0.178 give 1.008 %.
        const double percent = 100 * std::sqrt(2 * first * first + 2 * second * second) / carrier;
        const auto smpteMeasured = ImdSmptePercent(smpte, kRate);
        ASSERT_TRUE(smpteMeasured);
        // Comparing in dB makes the 0.5 dB tolerance apply equally at 1 % and at 0.0001 %.
        EXPECT_NEAR(20 * std::log10(*smpteMeasured / 100), 20 * std::log10(percent / 100), 0.5);

        // CCIF: 19 and 20 kHz at 1:1.
        const double each = 0.5 * peak;
        const std::vector<double> ccif =
            Curve(Tones(kRate, 1.0, {{kCcifLowHz, each}, {kCcifHighHz, each}}), c.A2, c.A3);
        // The a2 term gives a2·E² at the 1 kHz difference. The a3 term gives 0.75·a3·E³ at each of
        // 18 and 21 kHz, and adds 2.25·a3·E³ to each tone.
        const double difference = c.A2 * each * each, third = 0.75 * c.A3 * each * each * each;
        const double tone = each * (1 + 2.25 * c.A3 * each * each);
        // The result is the products' power over the two tones' combined power. For a2 = 1e-2 and
        // each = 0.446, it is -50.03 dB.
        const double db = 10 * std::log10((difference * difference + 2 * third * third) / (2 * tone * tone));
        const auto ccifMeasured = ImdCcifDb(ccif, kRate);
        ASSERT_TRUE(ccifMeasured);
        EXPECT_NEAR(*ccifMeasured, db, 0.5);
    }
    // At 32000 the 20 kHz tone lies above 16 kHz, and at 11025 the 7 kHz tone lies above 5512.5
    // Hz, so no figure is expected. At 44100 both CCIF tones fit.
    EXPECT_FALSE(ImdCcifDb(Tones(32000, 1.0, {{1000, 0.5}}), 32000));
    EXPECT_FALSE(ImdSmptePercent(Tones(11025, 1.0, {{1000, 0.5}}), 11025));
    EXPECT_TRUE(ImdCcifDb(Tones(44100, 1.0, {{kCcifLowHz, 0.4}, {kCcifHighHz, 0.4}}), 44100));
}

TEST(ToneAccuracy, FrequencyErrorOfAResampledToneWithinAPartPerMillion)
{
    for (const double ppm : {-1000.0, -150.0, 0.0, 37.5, 2000.0}) {
        // The recorder's clock runs ppm fast, so it sees the tone lower.
        const std::vector<double> x = test::Resampled(Tones(48000, 1.2, {{1000.0, FromDb(-1)}}), ppm);
        // 0.1 s is trimmed from each end of the resampled signal.
        const std::vector<double> inner(x.begin() + 4800, x.end() - 4800);
        const auto t = FitTone(inner, 48000, 1000.0);
        ASSERT_TRUE(t);
        // The expected reading is 1/(1+ppm·1e-6) − 1. For +2000 ppm that is -1996.0 ppm, which
        // differs from -2000 by more than the 1 ppm tolerance.
        EXPECT_NEAR(FrequencyErrorPpm(t->Hz, 1000.0), (1.0 / (1.0 + ppm * 1e-6) - 1.0) * 1e6, 1.0) << ppm;
        EXPECT_NEAR(t->LevelDbfs, -1.0, 0.01) << ppm;
    }
}

TEST(ToneAccuracy, AComponentsLevelReadsBelowTheNoise)
{
    struct Case {
        double Dbfs;
        double NoiseDbfs;
    };
    // The cases include a tone 10 dB under the noise and a full-scale tone over faint noise.
    const Case cases[] = {{-120, -110}, {-100, -90}, {-60, -140}, {0, -100}};
    for (const Case& c : cases) {
        const std::vector<double> x =
            test::WithNoise(Tones(48000, 0.5, {{1000.0, FromDb(c.Dbfs), 10.0}}), FromDb(c.NoiseDbfs), 3);
        const WindowedStretch w(x, 48000);
        EXPECT_NEAR(20 * std::log10(w.AmplitudeAt(1000.0)), c.Dbfs, 0.5) << c.Dbfs;
        // The noise read near 1000 Hz must be at least 6 dB under the tone, even where the noise's
        // overall RMS is 10 dB above it.
        EXPECT_LT(w.NoiseAmplitudeNear(1000.0, {}), FromDb(c.Dbfs - 6)) << c.Dbfs;
    }
}

}  // namespace
}  // namespace orv::measure
