// The transfer function, coherence and delay against simulated devices whose
// filter, delay, noise and clock are known: pink noise and music-like
// material through biquads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "measure/Fft.h"
#include "measure/Transfer.h"

namespace orv::measure {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kRate = 48000;

// Takes x by value, so the caller's vector is left as it was. It scales by k = rms / sqrt(mean
// square), which gives the result an RMS of exactly rms. For example, x = {1, -1, 1, -1} has a
// mean square of 1, so rms 0.1 gives k = 0.1.
std::vector<double> Scaled(std::vector<double> x, double rms)
{
    double power = 0.0;
    for (double v : x)
        power += v * v;
    const double k = rms / std::sqrt(power / static_cast<double>(x.size()));
    for (double& v : x)
        v *= k;
    return x;
}

// Gaussian noise whose power falls 3 dB per octave, RMS 0.1; `shape` may
// change the spectrum further (a factor per frequency).
std::vector<double> PinkNoise(
    double seconds, uint32_t seed, const std::function<double(double)>& shape = [](double) { return 1.0; })
{
    // The length in samples is truncated from seconds * kRate, so 6.0 s gives 288000 samples.
    const auto length = static_cast<size_t>(seconds * kRate);
    const std::vector<double> white = test::WithNoise(std::vector<double>(length, 0.0), 1.0, seed);
    // The transform runs at a length n chosen by FastSize. Once the spectrum has been shaped, the
    // inverse is cut back to length.
    const size_t n = FastSize(length);
    Spectrum s = Forward(white, n);
    // The DC bin is cleared. The loop below starts at bin 1 and never divides by sqrt(0).
    s[0] = 0.0;
    for (size_t k = 1; k < s.size(); ++k) {
        // Bin k lies at k * kRate / n Hz. With a hypothetical n of 480000, bin 10 would be 1 Hz.
        const double hz = static_cast<double>(k) * kRate / static_cast<double>(n);
        // Dividing the amplitude by sqrt(hz) makes the power fall as 1/hz, so each doubling of
        // frequency halves the power (-3 dB). A shape of 0 empties a band completely, which the
        // coherence tests rely on.
        s[k] *= shape(hz) / std::sqrt(hz);
    }
    std::vector<double> x = Inverse(s, n);
    x.resize(length);
    // Scaling comes after shaping, so a band-limited call and the full-band call come out at the
    // same RMS of 0.1.
    return Scaled(x, 0.1);
}

// Notes, each a decaying sine with a sudden start, of frequencies spread
// evenly over log frequency and amplitudes falling with it (a pink-ish
// whole), with two stretches of 0.3 s where no note starts.
std::vector<double> MusicLike(double seconds, uint32_t seed)
{
    const auto length = static_cast<size_t>(seconds * kRate);
    std::vector<double> x(length, 0.0);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // There are 300 note draws per second of signal. Draws whose onset falls in a gap are skipped,
    // so fewer notes sound.
    const int notes = static_cast<int>(300 * seconds);
    for (int i = 0; i < notes; ++i) {
        const double onset = unit(gen) * seconds;
        // 30 * 600^u with u uniform on [0, 1) spreads notes evenly in log frequency from 30 Hz to
        // just under 18 kHz.
        const double hz = 30.0 * std::pow(600.0, unit(gen));
        // The decay time constant runs from 20 ms to 200 ms.
        const double tau = 0.02 + 0.18 * unit(gen);
        const double phase = 2 * kPi * unit(gen);
        // The onset is taken as a fraction of the whole signal. For 6 s, no note starts in 2.1 to
        // 2.4 s or in 4.2 to 4.5 s. Notes that started earlier still ring into those stretches.
        const double gap = onset / seconds;
        if ((gap > 0.35 && gap < 0.35 + 0.3 / seconds) || (gap > 0.7 && gap < 0.7 + 0.3 / seconds))
            continue;
        // A 1/sqrt(hz) amplitude gives the same tilt as PinkNoise.
        const double amplitude = 1.0 / std::sqrt(hz);
        // A damped resonator: s[n] = 2 r cos w s[n-1] - r^2 s[n-2].
        const double w = 2 * kPi * hz / kRate, r = std::exp(-1.0 / (tau * kRate));
        const auto start = static_cast<size_t>(onset * kRate);
        // A note stops after 6 tau (envelope about e^-6, or 0.25 %) or at the end of the signal,
        // whichever comes first.
        const size_t end = std::min(length, start + static_cast<size_t>(6 * tau * kRate));
        // The first two samples of amplitude * r^n * sin(w n + phase) seed the recurrence, which
        // then continues that same damped sine.
        double s2 = amplitude * std::sin(phase), s1 = amplitude * r * std::sin(w + phase);
        for (size_t n = start; n < end; ++n) {
            // The current sample is added before the two-step state advances.
            x[n] += s2;
            const double next = 2 * r * std::cos(w) * s1 - r * r * s2;
            s2 = s1;
            s1 = next;
        }
    }
    return Scaled(x, 0.1);
}

// One simulated device: the stimulus, the analysis FFT size, the filter, a delay in samples, the
// RMS of the noise added at its output, and how far the delay found may stray.
struct DeviceCase {
    std::string Name;
    // When set, the stimulus is MusicLike instead of PinkNoise.
    bool Music = false;
    size_t FftSize = 16384;
    test::Biquad Filter;
    // The delay is in samples. The cases below use fractional and negative values.
    double Delay = 0.0;
    double NoiseRms = 0.0;
    // Where the filter's own delay moves the correlation's peak (a
    // low-pass), the phase is read against the delay found.
    double DelayTolerance = 0.5;
};

std::vector<double> Through(const std::vector<double>& x, const test::Biquad& filter, double delay,
                            double noise, uint32_t seed)
{
    // The filter acts first, then the delay, then the noise. The added noise is therefore neither
    // filtered nor delayed.
    return test::WithNoise(test::Delayed(filter.Apply(x), delay), noise, seed);
}

double PhaseDifferenceDeg(std::complex<double> a, std::complex<double> b)
{
    // The angle of a / b is taken instead of subtracting the two args, so nearly equal phases on
    // either side of ±180 degrees give a small difference rather than about 360.
    return std::arg(a / b) * 180.0 / kPi;
}

// The measured response against the filter's with the delay found taken
// out: every unmarked point from fromHz to toHz within 0.3 dB and 3 degrees.
void ExpectResponse(const TransferResult& r, const test::Biquad& filter, double trueDelay, double fromHz,
                    double toHz, int atLeast)
{
    int checked = 0;
    for (const TransferPoint& p : r.Estimate.Points) {
        if (p.Mark != PointMark::None || p.Hz < fromHz || p.Hz > toHz)
            continue;
        // The estimate is referenced to the delay found, so any residual offset d = found - true
        // shows up as a linear phase of 2 pi f d / kRate. For d = 0.1 sample at 12 kHz that is
        // about 9 degrees, already beyond the 3-degree limit without this term.
        const std::complex<double> truth =
            filter.At(p.Hz, kRate) * std::polar(1.0, 2 * kPi * p.Hz * (r.DelaySamples - trueDelay) / kRate);
        EXPECT_NEAR(p.MagnitudeDb(), 20 * std::log10(std::abs(truth)), 0.3) << p.Hz << " Hz";
        EXPECT_NEAR(PhaseDifferenceDeg(p.Response, truth), 0.0, 3.0) << p.Hz << " Hz";
        ++checked;
    }
    // atLeast keeps the check from passing emptily when most points are marked.
    EXPECT_GE(checked, atLeast);
}

class TransferDevices : public testing::TestWithParam<DeviceCase> {};

TEST_P(TransferDevices, ResponseAndDelayWhereTheCoherenceIsHigh)
{
    const DeviceCase& c = GetParam();
    // Every device case gets the same stimulus seed, so only the device differs between them.
    const std::vector<double> x = c.Music ? MusicLike(6.0, 11) : PinkNoise(6.0, 11);
    const std::vector<double> y = Through(x, c.Filter, c.Delay, c.NoiseRms, 5);
    const TransferOutcome o = AnalyseTransfer(x, y, kRate, TransferSettings{c.FftSize, 0});
    ASSERT_TRUE(o.Result) << o.Error;
    const TransferResult& r = *o.Result;
    // The device clock equals the reference clock, so the drift must read close to 0 ppm and must
    // not be followed.
    EXPECT_NEAR(r.DelaySamples, c.Delay, c.DelayTolerance);
    ASSERT_TRUE(r.DriftPpm);
    EXPECT_NEAR(*r.DriftPpm, 0.0, 0.5);
    EXPECT_FALSE(r.DriftFollowed);
    // Below its lowest notes (30 Hz) music holds only their onsets: a few
    // lines, each the response where it lies, no longer at the point. At
    // least three quarters of the points from 20 Hz to 20 kHz.
    ExpectResponse(r, c.Filter, c.Delay, c.Music ? 40.0 : 20.0, 20000.0, 180);
}

// Each instance is named after its Name field, so the names must be unique and valid test names.
// The low-pass case is the only one with a wider delay tolerance. The last music case runs at FFT
// size 32768, and 47000.6 samples is about 0.98 s at 48 kHz.
INSTANTIATE_TEST_SUITE_P(Simulated, TransferDevices,
                         testing::Values(DeviceCase{"PinkHalvedAndDelayed", false, 16384, {0.5}, 100.0, 1e-4},
                                         DeviceCase{"PinkPeakingFractionalDelay", false, 16384,
                                                    test::Biquad::Peaking(1000, 2, 6, kRate), 37.3, 1e-4},
                                         DeviceCase{"PinkLowPass", false, 16384,
                                                    test::Biquad::LowPass(2000, 0.7, kRate), 12.5, 1e-5,
                                                    20.0},
                                         DeviceCase{"PinkHighPassQuarterSample", false, 16384,
                                                    test::Biquad::HighPass(100, 0.7, kRate), 0.25, 1e-4},
                                         DeviceCase{"PinkInvertedAhead", false, 16384, {-1.0}, -250.5, 1e-4},
                                         DeviceCase{"MusicPeakingNearlyASecond", true, 16384,
                                                    test::Biquad::Peaking(3000, 1, -9, kRate), 47000.6, 1e-5},
                                         DeviceCase{"MusicHighPass", true, 32768,
                                                    test::Biquad::HighPass(200, 0.7, kRate), 480.0, 1e-5}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.Name; });

TEST(TransferCoherence, FallsWhereTheOutputIsUnrelatedAndTheMarksSaySo)
{
    // The device notches 4 kHz by 60 dB and delays by 64 samples. Unrelated noise limited to 2 to
    // 2.5 kHz is then added to its output.
    const std::vector<double> x = PinkNoise(6.0, 21);
    // A deep notch at 4 kHz leaves only the device's noise there; a band of
    // noise from elsewhere covers 2 to 2.5 kHz.
    const test::Biquad notch = test::Biquad::Peaking(4000, 2, -60, kRate);
    std::vector<double> y = Through(x, notch, 64.0, 1e-3, 6);
    const std::vector<double> other =
        PinkNoise(6.0, 99, [](double hz) { return hz > 2000 && hz < 2500 ? 1.0 : 0.0; });
    for (size_t i = 0; i < y.size(); ++i)
        y[i] += other[i];
    const TransferOutcome o = AnalyseTransfer(x, y, kRate, TransferSettings{});
    ASSERT_TRUE(o.Result) << o.Error;
    int interfered = 0, notched = 0;
    for (const TransferPoint& p : o.Result->Estimate.Points) {
        const double db = 20 * std::log10(std::abs(notch.At(p.Hz, kRate)));
        // Points 100 Hz inside the interfering band, or where the notch is below -45 dB, must show
        // low coherence and be marked for it. Each is counted under its own cause.
        if ((p.Hz > 2100 && p.Hz < 2400) || db < -45) {
            EXPECT_LT(p.Coherence, 0.5) << p.Hz;
            EXPECT_EQ(p.Mark, PointMark::LowCoherence) << p.Hz;
            ++(db < -45 ? notched : interfered);
        } else if (p.Hz > 100 && p.Hz < 15000 && (p.Hz < 1800 || p.Hz > 2800) && db > -1) {
            EXPECT_GT(p.Coherence, 0.99) << p.Hz;
            EXPECT_EQ(p.Mark, PointMark::None) << p.Hz;
        }
    }
    EXPECT_GE(interfered, 4);
    EXPECT_GE(notched, 2);
    // The band named is the longest stretch without a mark.
    const auto band = CoherentBand(o.Result->Estimate.Points);
    ASSERT_TRUE(band);
    EXPECT_LT(band->first, 21.0);
    EXPECT_GT(band->second, 1500.0);
    EXPECT_LT(band->second, 2100.0) << band->first;
}

TEST(TransferCoherence, AReferenceWithAGapInItsSpectrumLeavesThoseFrequenciesWithoutAFigure)
{
    // The reference holds nothing from 3 to 5 kHz.
    const std::vector<double> x =
        PinkNoise(6.0, 31, [](double hz) { return hz > 3000 && hz < 5000 ? 0.0 : 1.0; });
    // Noise from the device fills the gap in the measurement.
    const test::Biquad peak = test::Biquad::Peaking(1000, 1, 4, kRate);
    const TransferOutcome o = AnalyseTransfer(x, Through(x, peak, 10.0, 1e-4, 7), kRate, TransferSettings{});
    ASSERT_TRUE(o.Result) << o.Error;
    int gap = 0;
    for (const TransferPoint& p : o.Result->Estimate.Points) {
        // Only points well inside the gap are required to carry LowReference. Points well outside
        // it must stay unmarked, and the edges are left unchecked.
        if (p.Hz > 3200 && p.Hz < 4800) {
            EXPECT_EQ(p.Mark, PointMark::LowReference) << p.Hz;
            ++gap;
        } else if (p.Hz < 2800 || p.Hz > 5400) {
            EXPECT_EQ(p.Mark, PointMark::None) << p.Hz;
        }
    }
    // The response is checked across the whole range. ExpectResponse skips the gap because those
    // points are marked.
    EXPECT_GE(gap, 12);
    ExpectResponse(*o.Result, peak, 10.0, 20.0, 20000.0, 180);
}

TEST(TransferDelay, FoundToAHundredthOfASampleOrNotAtAll)
{
    const std::vector<double> pink = PinkNoise(4.0, 41);
    const std::vector<double> music = MusicLike(4.0, 42);
    const struct {
        const std::vector<double>* Signal;
        double Delay;
        double Gain;
    } cases[] = {{&pink, 0.0, 1.0},     {&pink, 0.5, 1.0},     {&pink, -3.75, -0.3},
                 {&pink, 95999.2, 1.0}, {&music, 12.125, 1.0}, {&music, -47999.5, 2.0}};
    for (const auto& c : cases) {
        std::vector<double> y = test::Delayed(*c.Signal, c.Delay);
        // A leading output is built by dropping ceil(-delay) samples and then delaying by the
        // positive remainder. For -3.75, four samples are dropped and then delayed by 0.25. For
        // -47999.5, 48000 are dropped and then delayed by 0.5.
        if (c.Delay < 0) {
            y = std::vector<double>(c.Signal->begin() + static_cast<std::ptrdiff_t>(std::ceil(-c.Delay)),
                                    c.Signal->end());
            y = test::Delayed(y, std::ceil(-c.Delay) + c.Delay);
        }
        for (double& v : y)
            v *= c.Gain;
        const size_t from = c.Delay < 0 ? 48000 : 0;
        // Low-level noise (1e-3) is added so that the match is not exact.
        const auto found = FindDelay(*c.Signal, test::WithNoise(y, 1e-3, 3), from, 96000, 96000);
        ASSERT_TRUE(found) << c.Delay;
        EXPECT_NEAR(found->Samples, c.Delay, 0.01) << c.Delay;
        EXPECT_GT(found->Strength, 50.0) << c.Delay;
    }
    // Pink noise with another seed shares nothing with the reference, so no delay may be reported.
    EXPECT_FALSE(FindDelay(pink, PinkNoise(4.0, 43), 48000, 96000, 96000));
}

class TransferDrift : public testing::TestWithParam<double> {};

TEST_P(TransferDrift, IsFoundAndFollowed)
{
    const double ppm = GetParam();
    const std::vector<double> x = PinkNoise(8.0, 51);
    // The 200.3-sample delay comes first and the clock error second, so the output's time scale is
    // stretched by ppm.
    const std::vector<double> y = test::WithNoise(test::Resampled(test::Delayed(x, 200.3), ppm), 1e-4, 8);
    const TransferOutcome o = AnalyseTransfer(x, y, kRate, TransferSettings{});
    ASSERT_TRUE(o.Result) << o.Error;
    ASSERT_TRUE(o.Result->DriftPpm);
    // The drift is read to within 0.2 ppm and must also be followed, unlike the same-clock device
    // cases.
    EXPECT_NEAR(*o.Result->DriftPpm, ppm, 0.2);
    EXPECT_TRUE(o.Result->DriftFollowed);
    // The recorder's sample (t + 200.3) (1 + ppm 1e-6) holds the reference's t.
    EXPECT_NEAR(o.Result->DelaySamples, 200.3 * (1 + ppm * 1e-6), 0.1);
    // Read on the reference's time scale the response is flat again.
    ExpectResponse(*o.Result, test::Biquad{}, 200.3 * (1 + ppm * 1e-6), 20.0, 16000.0, 170);
}

// The names come out as Fast100ppm, Slow100ppm and Fast20ppm. The sign picks the word and the
// magnitude is truncated to an int.
INSTANTIATE_TEST_SUITE_P(Clocks, TransferDrift, testing::Values(100.0, -100.0, 20.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return (info.param < 0 ? "Slow" : "Fast") +
                                    std::to_string(static_cast<int>(std::fabs(info.param))) + "ppm";
                         });

TEST(TransferDrift, WhatCannotBeFollowedIsRefusedWithItsReason)
{
    const std::vector<double> x = PinkNoise(6.0, 61);
    // 100 samples lost at 2 s, where the middle stretch starts: it lies 50
    // samples off the line through the start and the end.
    std::vector<double> lost = test::Delayed(x, 30.0);
    // Erasing 100 samples at 96000 (2 s at 48 kHz) makes everything after that point 100 samples
    // earlier. The delay therefore steps from 30 to -70, as the expected message states.
    lost.erase(lost.begin() + 96000, lost.begin() + 96100);
    const TransferOutcome uneven = AnalyseTransfer(x, lost, kRate, TransferSettings{});
    EXPECT_FALSE(uneven.Result);
    EXPECT_EQ(uneven.Error,
              "the delay does not change evenly: 30.00 samples at the start, -70.00 in the middle, -70.00 at "
              "the end; were frames lost or repeated?");

    // A 1500 ppm clock error is too far off for any stretch to show a peak.
    const TransferOutcome rates = AnalyseTransfer(x, test::Resampled(x, 1500.0), kRate, TransferSettings{});
    EXPECT_FALSE(rates.Result);
    // So far off, even short stretches hold no peak.
    EXPECT_EQ(rates.Error,
              "no delay within 2.00 s stands out: the measurement does not follow the reference, "
              "or its clock runs far from the reference's");

    // Too short to tell a drift: still measured, without one.
    const std::vector<double> shortX(x.begin(), x.begin() + 30000);
    // 30000 samples, about 0.63 s, analysed at FFT size 2048.
    const TransferOutcome brief =
        AnalyseTransfer(shortX, test::Delayed(shortX, 3.0), kRate, TransferSettings{2048, 0});
    ASSERT_TRUE(brief.Result) << brief.Error;
    EXPECT_FALSE(brief.Result->DriftPpm);
    EXPECT_NEAR(brief.Result->DelaySamples, 3.0, 0.05);
}

TEST(TransferAnalysis, RefusesWhatGivesNoTrustworthyResult)
{
    const std::vector<double> x = PinkNoise(2.0, 71);
    // y is x delayed by 5 samples. That delay is valid in itself, so each refusal below comes from
    // the settings or the other input alone.
    const std::vector<double> y = test::Delayed(x, 5.0);
    const struct {
        std::vector<double> Reference, Measured;
        TransferSettings Settings;
        std::string Error;
    } cases[] = {
        {x, y, {1000, 0}, "the FFT size must be a power of two from 256 to 262144"},
        {x, y, {128, 0}, "the FFT size must be a power of two from 256 to 262144"},
        {x, y, {16384, 4}, "at least 8 blocks must be averaged"},
        {std::vector<double>(x.size(), 0.0), y, {}, "the reference is silent"},
        {x, std::vector<double>(x.size(), 0.0), {}, "the measurement is silent"},
        {x,
         PinkNoise(2.0, 72),
         {},
         "no delay within 2.00 s stands out: the measurement does not follow the reference, or its clock "
         "runs far "
         "from the reference's"},
        {x,
         y,
         {32768, 0},
         "the files hold 2.00 s in common once aligned; an FFT of 32768 needs 3.07 s (8 blocks, half "
         "overlapped)"},
    };
    for (const auto& c : cases) {
        const TransferOutcome o = AnalyseTransfer(c.Reference, c.Measured, kRate, c.Settings);
        EXPECT_FALSE(o.Result) << c.Error;
        EXPECT_EQ(o.Error, c.Error);
    }
    std::vector<double> bad = y;
    // A single NaN in the measurement is enough for the whole analysis to be refused.
    bad[100] = NAN;
    EXPECT_EQ(AnalyseTransfer(x, bad, kRate, {}).Error, "the samples must be numbers");
}

// The accumulator as a live caller uses it: blocks in, the estimate of the
// last N, the sums kept exact over many rounds of the ring.
TEST(TransferAccumulator, TheLastBlocksFollowAChangedDevice)
{
    constexpr size_t kN = 1024;
    const std::vector<double> x = PinkNoise(1.0, 81);
    const test::Biquad before = test::Biquad::Peaking(2000, 1, 10, kRate);
    const test::Biquad after = test::Biquad::LowPass(5000, 0.7, kRate);
    const std::vector<double> y1 = before.Apply(x), y2 = after.Apply(x);
    // last is expected to hold only the 8 newest blocks and all to hold every block. fresh is fed
    // only the final 8 blocks, as the exact reference for what last should contain.
    TransferAccumulator last(kN, 8), all(kN);
    TransferAccumulator fresh(kN);
    // Blocks advance by half a block. With 48000 samples this gives (48000 - 1024) / 512 = 91
    // blocks: the first 83 come from the peaking device and the last 8 from the low-pass device.
    const size_t blocks = (x.size() - kN) / (kN / 2);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = b * kN / 2;
        const std::vector<double>& y = b < blocks - 8 ? y1 : y2;
        last.Add(x.data() + at, y.data() + at);
        all.Add(x.data() + at, y.data() + at);
        if (b >= blocks - 8)
            fresh.Add(x.data() + at, y.data() + at);
    }
    EXPECT_EQ(last.Blocks(), 8u);
    EXPECT_EQ(all.Blocks(), blocks);
    // last's cross spectrum and reference power must match fresh's to 1e-9 relative. Blocks
    // dropped from its sums must leave no residue after more than ten rounds of the ring.
    for (size_t k = 0; k < last.Bins(); ++k) {
        EXPECT_NEAR(std::abs(last.Cross()[k] - fresh.Cross()[k]), 0.0,
                    1e-9 * (1 + std::abs(fresh.Cross()[k])));
        EXPECT_NEAR(last.ReferencePower()[k], fresh.ReferencePower()[k],
                    1e-9 * (1 + fresh.ReferencePower()[k]));
    }
    const TransferEstimate e = EstimateTransfer(last, kRate, 0.0);
    int checked = 0;
    for (const TransferPoint& p : e.Points)
        if (p.Mark == PointMark::None && p.Hz > 300 && p.Hz < 15000) {
            // The estimate from the last 8 blocks must follow only the low-pass device, with
            // nothing left of the earlier peak.
            EXPECT_NEAR(p.MagnitudeDb(), 20 * std::log10(std::abs(after.At(p.Hz, kRate))), 0.3) << p.Hz;
            ++checked;
        }
    EXPECT_GT(checked, 60);
    // Too few blocks make every coherence high: none is trusted.
    last.Reset();
    EXPECT_EQ(last.Blocks(), 0u);
    for (size_t b = 0; b < 4; ++b)
        last.Add(x.data() + b * kN, y1.data() + b * kN);
    for (const TransferPoint& p : EstimateTransfer(last, kRate, 0.0).Points)
        EXPECT_NE(p.Mark, PointMark::None) << p.Hz;
}

TEST(TransferAnalysis, TheImpulseResponseIsTheDevicesFromTheDelayOn)
{
    constexpr size_t kN = 8192;
    const std::vector<double> x = PinkNoise(4.0, 91);
    const test::Biquad filter = test::Biquad::Peaking(1000, 2, 6, kRate);
    const TransferOutcome o =
        AnalyseTransfer(x, Through(x, filter, 321.0, 1e-5, 9), kRate, TransferSettings{kN, 0});
    ASSERT_TRUE(o.Result) << o.Error;
    EXPECT_NEAR(o.Result->DelaySamples, 321.0, 0.1);
    const std::vector<double>& h = o.Result->Estimate.ImpulseResponse;
    ASSERT_EQ(h.size(), kN);
    // The filter's own response, from the delay found on.
    Spectrum b(kN / 2 + 1);
    for (size_t k = 0; k < b.size(); ++k) {
        const double hz = static_cast<double>(k) * kRate / kN;
        b[k] =
            filter.At(hz, kRate) * std::polar(1.0, 2 * kPi * hz * (o.Result->DelaySamples - 321.0) / kRate);
    }
    const std::vector<double> truth = Inverse(b, kN);
    // The first 200 taps hold the peaking filter's ringing. The last tap is checked too, because a
    // circular transform puts there anything that falls just ahead of sample 0.
    for (size_t i = 0; i < 200; ++i)
        EXPECT_NEAR(h[i], truth[i], 0.002) << i;
    EXPECT_NEAR(h[kN - 1], truth[kN - 1], 0.002);
}

}  // namespace
}  // namespace orv::measure
