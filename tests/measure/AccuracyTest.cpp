// The analysis against simulated devices whose properties are known.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "DeviceModels.h"
#include "measure/Analysis.h"
#include "measure/Plausibility.h"

namespace orv::measure {
namespace {

using test::Biquad;
using test::Device;
using test::Gain;

// Simulates a recording of the sweep through the given per-channel devices, analyses it, and
// returns the result. On failure it returns an empty Analysis, so any later size check fails
// instead of crashing.
Analysis Measure(const SweepSettings& s, const std::vector<Device>& devices, const AnalysisOptions& o = {},
                 double tail = 0.0)
{
    const AnalysisOutcome out = Analyse(s, test::Recorded(s, devices, tail), o);
    EXPECT_TRUE(out.Result) << out.Error;
    // A real device's recording is never taken for a faulty one.
    if (out.Result) {
        // Every simulated device here is a working one, so the plausibility check must find
        // nothing wrong.
        EXPECT_EQ(Implausible(*out.Result), std::nullopt);
    }
    return out.Result ? *out.Result : Analysis{};
}

TEST(MeasureAccuracy, LatencyGainAndPolarityOfDelaysWithinATenthOfASample)
{
    struct Case {
        double Delay;
        double GainDb;
        int32_t Rate;
        double Sign;
    };
    // Each case is delay in samples (fractional included), gain in dB, rate and polarity. For
    // example, 480.5 samples at 48000 Hz is 10.01 ms, with the signal inverted and 20 dB down.
    const Case cases[] = {{0.0, 0.0, 48000, 1},      {1.0, -6.0, 48000, -1},    {37.25, 3.0, 48000, 1},
                          {480.5, -20.0, 48000, -1}, {1234.875, 0.0, 44100, 1}, {92.7, -1.5, 96000, -1}};
    for (const Case& c : cases) {
        SweepSettings s;
        s.Rate = c.Rate;
        s.Length = 1.0;
        const Analysis a = Measure(s, {[&](const std::vector<double>& x) {
                                       std::vector<double> y = test::Delayed(x, c.Delay);
                                       for (double& v : y)
                                           v *= c.Sign * std::pow(10.0, c.GainDb / 20);
                                       return y;
                                   }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        SCOPED_TRACE(testing::Message() << "delay " << c.Delay << " sign " << c.Sign);
        EXPECT_NEAR(r.LatencySamples, c.Delay, 0.1);
        // The milliseconds are checked to the same tenth of a sample, converted at each case's own
        // rate.
        EXPECT_NEAR(r.LatencyMs, c.Delay * 1000.0 / c.Rate, 0.1 * 1000.0 / c.Rate);
        EXPECT_NEAR(r.GainDb, c.GainDb, 0.05);
        EXPECT_EQ(r.Inverted, c.Sign < 0);
        EXPECT_NEAR(r.DriftPpm, 0.0, 2.0);
        // The impulse response kept for its plot peaks at its latency, with its polarity.
        ASSERT_FALSE(r.Impulse.empty());
        // Finds the sample with the largest magnitude, whichever its sign.
        size_t top = 0;
        for (size_t i = 0; i < r.Impulse.size(); ++i)
            if (std::fabs(r.Impulse[i]) > std::fabs(r.Impulse[top]))
                top = i;
        // The start time plus the peak's offset must be about 0 ms, within one sample. So the
        // stored impulse is placed with its peak, at the latency, at time zero.
        EXPECT_NEAR(r.ImpulseStartMs + static_cast<double>(top) * 1000.0 / c.Rate, 0.0, 1000.0 / c.Rate);
        // The kept impulse starts more than a millisecond before its peak.
        EXPECT_LT(r.ImpulseStartMs, -1.0);
        // An inverted device must give a negative peak.
        EXPECT_EQ(r.Impulse[top] < 0, c.Sign < 0);
    }
}

TEST(MeasureAccuracy, BiquadResponsesWithinATenthOfADecibelFrom20HzTo20kHz)
{
    constexpr int32_t kRate = 48000;
    struct Case {
        const char* Name;
        Biquad Filter;
    };
    const Case cases[] = {{"low-pass 2 kHz", Biquad::LowPass(2000, 0.707, kRate)},
                          {"high-pass 100 Hz", Biquad::HighPass(100, 0.707, kRate)},
                          {"peaking 1 kHz +6 dB", Biquad::Peaking(1000, 2.0, 6.0, kRate)},
                          {"peaking 60 Hz -9 dB", Biquad::Peaking(60, 1.0, -9.0, kRate)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SweepSettings s;
        s.Rate = kRate;
        const Analysis a = Measure(s, {[&](const std::vector<double>& x) { return c.Filter.Apply(x); }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        ASSERT_GT(r.Response.size(), 200u);
        // The response runs from exactly 20 Hz to 20 kHz.
        EXPECT_DOUBLE_EQ(r.Response.front().Hz, 20.0);
        EXPECT_NEAR(r.Response.back().Hz, 20000.0, 1e-6);
        for (const ResponsePoint& p : r.Response) {
            const std::complex<double> h = c.Filter.At(p.Hz, kRate);
            EXPECT_NEAR(p.Db, 20 * std::log10(std::abs(h)), 0.1) << p.Hz << " Hz";
            // The phase is read with the measured latency taken out.
            const double phase = std::remainder(
                std::arg(h) * 180 / std::numbers::pi + 360.0 * p.Hz * r.LatencySamples / kRate, 360.0);
            // Phase is only compared where the filter's magnitude is above 0.1, that is above -20
            // dB.
            if (std::abs(h) > 0.1) {
                EXPECT_NEAR(std::remainder(p.Degrees - phase, 360.0), 0.0, 1.0) << p.Hz << " Hz";
            }
        }
        // GainDb is compared with the filter's magnitude at 1 kHz.
        EXPECT_NEAR(r.GainDb, 20 * std::log10(std::abs(c.Filter.At(1000, kRate))), 0.1);
    }
}

TEST(MeasureAccuracy, HarmonicsOfAStaticCurveWithinOneDecibelDownToMinus80)
{
    struct Case {
        std::vector<double> LevelsDb;
    };
    // Levels of harmonics 2 to 5 in dB, relative to the fundamental; the middle case mixes strong
    // odd harmonics with -80 dB even ones.
    const Case cases[] = {{{-40, -50, -60, -70}}, {{-80, -30, -80, -45}}, {{-20, -80, -26, -80}}};
    for (const Case& c : cases) {
        SweepSettings s;
        s.Rate = 96000;
        s.To = 9000;  // five times the top stays below half the rate: no aliases
        // Converts the sweep level from dBFS to a linear peak for the distortion curve.
        const double amplitude = std::pow(10.0, s.LevelDb / 20);
        const Analysis a = Measure(
            s, {[&](const std::vector<double>& x) { return test::Distorted(x, amplitude, c.LevelsDb); }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        double thd = 0;
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_TRUE(r.HarmonicsDb[k]) << k + 2;
            EXPECT_NEAR(*r.HarmonicsDb[k], c.LevelsDb[k], 1.0) << "harmonic " << k + 2;
            // THD sums the harmonics' powers. For the first case that is 1e-4 + 1e-5 + 1e-6 + 1e-7
            // = 1.111e-4, or -39.5 dB, about 1.05 %.
            thd += std::pow(10.0, c.LevelsDb[k] / 10);
        }
        // Converts ThdPercent to an amplitude ratio in dB, so it can be compared with the power
        // sum above.
        EXPECT_NEAR(20 * std::log10(r.ThdPercent / 100), 10 * std::log10(thd), 0.5);
    }
}

TEST(MeasureAccuracy, HarmonicsBeyondTheSweepAreNotReported)
{
    SweepSettings s;
    // With the sweep ending at 3.5 kHz, harmonic 3 of 1 kHz still lies inside it, while harmonics
    // 4 and 5 lie above it.
    s.To = 3500;
    const double amplitude = std::pow(10.0, s.LevelDb / 20);
    const Analysis a = Measure(s, {[&](const std::vector<double>& x) {
                                   return test::Distorted(x, amplitude, {-60, -60, -60, -60});
                               }});
    ASSERT_EQ(a.Channels.size(), 1u);
    EXPECT_TRUE(a.Channels[0].HarmonicsDb[1]);  // 3 kHz
    for (const size_t k : {2u, 3u}) {           // 4 and 5 kHz
        EXPECT_FALSE(a.Channels[0].HarmonicsDb[k]);
        // Out of range gives neither a measured level nor an upper bound.
        EXPECT_FALSE(a.Channels[0].HarmonicsBoundDb[k]);
    }
}

TEST(MeasureAccuracy, NoiseFloorWithinOneDecibel)
{
    for (const double db : {-90.0, -70.0, -50.0}) {
        for (const bool weighted : {false, true}) {
            SweepSettings s;
            s.Length = 1.0;
            AnalysisOptions o;
            o.AWeighting = weighted;
            // Converts the noise level in dBFS to an RMS amplitude.
            const double rms = std::pow(10.0, db / 20);
            const Analysis a =
                Measure(s, {[&](const std::vector<double>& x) { return test::WithNoise(x, rms, 7); }}, o);
            ASSERT_EQ(a.Channels.size(), 1u);
            // White noise over a 24 kHz band: A-weighting takes off about 2.6 dB
            // (the weighting's mean power to 24 kHz).
            const double expected = weighted ? db - 2.6 : db;
            EXPECT_NEAR(a.Channels[0].NoiseDbfs, expected, 1.0) << db << (weighted ? " A" : "");
            // The added noise must not move the measured gain.
            EXPECT_NEAR(a.Channels[0].GainDb, 0.0, 0.1);
        }
    }
}

TEST(MeasureAccuracy, ClockDriftWithinTwoPartsPerMillion)
{
    for (const double ppm : {-150.0, 0.0, 100.0}) {
        SweepSettings s;
        s.Length = 1.0;
        const Analysis a = Measure(
            s, {[&](const std::vector<double>& x) { return test::Resampled(test::Delayed(x, 12.5), ppm); }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        EXPECT_TRUE(r.DriftMeasured);
        EXPECT_NEAR(r.DriftPpm, ppm, 2.0);
        // The rest is read as if the clocks ran in step, from the first marker on.
        const double atMarker = 12.5 + LayoutOf(s).MarkerAt[0] * ppm * 1e-6;
        EXPECT_NEAR(r.LatencySamples, atMarker, 0.1) << ppm;
        EXPECT_FALSE(r.Inverted) << ppm;
        EXPECT_NEAR(r.GainDb, 0.0, 0.05) << ppm;
        // Once the drift is taken out, the response must stay flat to 0.1 dB.
        for (const ResponsePoint& p : r.Response)
            EXPECT_NEAR(p.Db, 0.0, 0.1) << p.Hz << " Hz, " << ppm << " ppm";
    }
}

TEST(MeasureAccuracy, StereoBalanceAndPhaseBetweenTheChannels)
{
    SweepSettings s;
    s.Channels = 2;
    s.Length = 2.0;
    // Half a millisecond more delay on the right: 180 degrees at 1 kHz.
    const Analysis a = Measure(s, {[](const std::vector<double>& x) { return test::Delayed(x, 10.0); },
                                   [](const std::vector<double>& x) {
                                       std::vector<double> y = test::Delayed(x, 34.0);
                                       for (double& v : y)
                                           v *= 0.5;
                                       return y;
                                   }});
    ASSERT_EQ(a.Channels.size(), 2u);
    EXPECT_NEAR(a.Channels[0].LatencySamples, 10.0, 0.1);
    EXPECT_NEAR(a.Channels[1].LatencySamples, 34.0, 0.1);
    ASSERT_TRUE(a.BalanceDb && a.PhaseDeg);
    // Half amplitude on the right gives 20·log10(0.5) = -6.02 dB, right against left.
    EXPECT_NEAR(*a.BalanceDb, -6.02, 0.05);
    // The sign of the phase is not checked, only its size.
    EXPECT_NEAR(std::fabs(*a.PhaseDeg), 180.0, 0.5);
}

// Wraps a device so that its output is multiplied by factor; the lambda captures its own copy of
// device.
Device Scaled(double factor, Device device = Gain(0))
{
    return [=](const std::vector<double>& x) {
        std::vector<double> y = device(x);
        for (double& v : y)
            v *= factor;
        return y;
    };
}

TEST(MeasureAccuracy, OneChannelInvertedAtEqualGain)
{
    for (const int32_t inverted : {0, 1}) {
        SweepSettings s;
        s.Channels = 2;
        s.Length = 1.0;
        const Analysis a =
            Measure(s, {Scaled(inverted == 0 ? -1.0 : 1.0), Scaled(inverted == 1 ? -1.0 : 1.0)});
        ASSERT_EQ(a.Channels.size(), 2u) << inverted;
        for (int32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(a.Channels[static_cast<size_t>(c)].Inverted, c == inverted) << c;
            EXPECT_NEAR(a.Channels[static_cast<size_t>(c)].LatencySamples, 0.0, 0.1) << c;
            EXPECT_NEAR(a.Channels[static_cast<size_t>(c)].GainDb, 0.0, 0.05) << c;
        }
        ASSERT_TRUE(a.PhaseDeg);
        // Opposite polarity at equal delay reads as 180 degrees between the channels.
        EXPECT_NEAR(std::fabs(*a.PhaseDeg), 180.0, 0.5);
    }
}

TEST(MeasureAccuracy, EachChannelsLatencyOnItsOwnUpToSeconds)
{
    struct Case {
        int32_t Rate;
        double Left;
        double Right;
    };
    // Delays run from none up to 4.5 s (4.5 × 44100 samples), and sometimes only one channel is
    // delayed.
    const Case cases[] = {{48000, 0.0, 2000.0},        {96000, 0.0, 2000.0},
                          {44100, 0.0, 1.5 * 44100},   {48000, 3.0 * 48000, 0.0},
                          {96000, 250.5, 4.0 * 96000}, {44100, 2.0 * 44100, 4.5 * 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Left << " and " << c.Right);
        SweepSettings s;
        s.Rate = c.Rate;
        s.Channels = 2;
        s.Length = 1.0;
        const Analysis a = Measure(s,
                                   {[&](const std::vector<double>& x) { return test::Delayed(x, c.Left); },
                                    [&](const std::vector<double>& x) { return test::Delayed(x, c.Right); }},
                                   {}, 5.0);
        ASSERT_EQ(a.Channels.size(), 2u);
        EXPECT_NEAR(a.Channels[0].LatencySamples, c.Left, 0.1);
        EXPECT_NEAR(a.Channels[1].LatencySamples, c.Right, 0.1);
        for (const ChannelResult& r : a.Channels) {
            EXPECT_NEAR(r.DriftPpm, 0.0, 2.0);
            EXPECT_NEAR(r.GainDb, 0.0, 0.05);
            EXPECT_FALSE(r.Inverted);
        }
    }
}

TEST(MeasureAccuracy, LowPassesBelowTheMarkersBand)
{
    constexpr int32_t kRate = 48000;
    // Corners from 80 to 150 Hz; drift must still be found and be correct.
    for (const double hz : {80.0, 100.0, 150.0}) {
        SCOPED_TRACE(testing::Message() << "low-pass " << hz << " Hz");
        const Biquad filter = Biquad::LowPass(hz, 0.707, kRate);
        SweepSettings s;
        s.Rate = kRate;
        const Analysis a = Measure(s, {[&](const std::vector<double>& x) { return filter.Apply(x); }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        EXPECT_TRUE(r.DriftMeasured);
        EXPECT_NEAR(r.DriftPpm, 0.0, 2.0);
        EXPECT_FALSE(r.Inverted);
        for (const ResponsePoint& p : r.Response) {
            const double db = 20 * std::log10(std::abs(filter.At(p.Hz, kRate)));
            // Only points where the filter is above -60 dB are compared.
            if (db > -60.0) {
                EXPECT_NEAR(p.Db, db, 0.1) << p.Hz << " Hz";
            }
        }
    }
}

TEST(MeasureAccuracy, ANoisyLowPassLeavesTheDriftUnknownRatherThanWrong)
{
    constexpr int32_t kRate = 48000;
    for (const double hz : {80.0, 150.0}) {
        for (const double noiseDb : {-70.0, -50.0}) {
            SCOPED_TRACE(testing::Message() << "low-pass " << hz << " Hz in " << noiseDb << " dBFS of noise");
            const Biquad filter = Biquad::LowPass(hz, 0.707, kRate);
            SweepSettings s;
            s.Rate = kRate;
            const double rms = std::pow(10.0, noiseDb / 20);
            const Analysis a = Measure(
                s, {[&](const std::vector<double>& x) { return test::WithNoise(filter.Apply(x), rms, 3); }});
            ASSERT_EQ(a.Channels.size(), 1u);
            const ChannelResult& r = a.Channels[0];
            // Either the drift is measured and correct, or it is reported as not measured with
            // DriftPpm exactly zero; a wrong measured value fails.
            if (r.DriftMeasured) {
                EXPECT_NEAR(r.DriftPpm, 0.0, 2.0);
            } else {
                EXPECT_EQ(r.DriftPpm, 0.0);
            }
            // The lowest response point lies in the filter's passband, so it reads 0 dB within 0.2
            // dB, even in the noise.
            EXPECT_NEAR(r.Response.front().Db, 0.0, 0.2);
        }
    }
}

TEST(MeasureAccuracy, NoisyRecordingsMeasure)
{
    // The level of the sweep and of the noise added, both dBFS: the noise 20
    // dB and 33 dB below the sweep's RMS.
    struct Case {
        double LevelDb;
        double NoiseDb;
    };
    for (const Case c : {Case{-24.0, -47.0}, Case{-24.0, -60.0}, Case{-6.0, -29.0}}) {
        SCOPED_TRACE(testing::Message() << c.LevelDb << " dBFS in " << c.NoiseDb << " dBFS of noise");
        SweepSettings s;
        s.LevelDb = c.LevelDb;
        const double rms = std::pow(10.0, c.NoiseDb / 20);
        const Analysis a = Measure(s, {[&](const std::vector<double>& x) {
                                       return test::WithNoise(test::Delayed(x, 40.0), rms, 11);
                                   }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        EXPECT_NEAR(r.LatencySamples, 40.0, 0.1);
        EXPECT_NEAR(r.GainDb, 0.0, 0.25);
        EXPECT_TRUE(r.DriftMeasured);
        // Noise allows a wider drift tolerance of 5 ppm, against 2 ppm elsewhere.
        EXPECT_NEAR(r.DriftPpm, 0.0, 5.0);
        EXPECT_NEAR(r.NoiseDbfs, c.NoiseDb, 1.0);
        for (const ResponsePoint& p : r.Response)
            if (p.Hz >= 40.0) {
                EXPECT_NEAR(p.Db, 0.0, 1.0) << p.Hz << " Hz";
            }
    }
}

TEST(MeasureAccuracy, HarmonicsUnderTheNoiseAreBoundedNotMeasured)
{
    // Harmonics 2 and 3 stand out of the noise, 4 and 5 lie below it.
    struct Case {
        std::vector<double> LevelsDb;
        double NoiseDb;
        std::vector<bool> Clear;
    };
    // In the second case every harmonic sits at -150 dB under -60 dBFS of noise, so none can be
    // measured.
    const Case cases[] = {{{-30, -40, -110, -110}, -70.0, {true, true, false, false}},
                          {{-150, -150, -150, -150}, -60.0, {false, false, false, false}}};
    for (const Case& c : cases) {
        SweepSettings s;
        s.Rate = 96000;
        s.To = 9000;
        s.Length = 2.0;
        const double amplitude = std::pow(10.0, s.LevelDb / 20);
        const double rms = std::pow(10.0, c.NoiseDb / 20);
        const Analysis a =
            Measure(s, {[&](const std::vector<double>& x) {
                        return test::WithNoise(test::Distorted(x, amplitude, c.LevelsDb), rms, 5);
                    }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        double thd = 0;
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "harmonic " << k + 2 << " in " << c.NoiseDb << " dBFS of noise");
            EXPECT_EQ(r.HarmonicsDb[k].has_value(), c.Clear[k]);
            // Each harmonic gets exactly one of the two: a measured level if it is clear of the
            // noise, otherwise an upper bound.
            EXPECT_NE(r.HarmonicsBoundDb[k].has_value(), c.Clear[k]);
            if (r.HarmonicsDb[k]) {
                EXPECT_NEAR(*r.HarmonicsDb[k], c.LevelsDb[k], 1.0);
            }
            if (r.HarmonicsBoundDb[k]) {
                // A bound must lie above the true level, and below -40 dB.
                EXPECT_GT(*r.HarmonicsBoundDb[k], c.LevelsDb[k]);
                EXPECT_LT(*r.HarmonicsBoundDb[k], -40.0);
            }
            if (c.Clear[k])
                thd += std::pow(10.0, c.LevelsDb[k] / 10);
        }
        // THD counts only the harmonics that were measured; if none were, ThdPercent must be
        // exactly zero.
        if (thd > 0) {
            EXPECT_NEAR(20 * std::log10(r.ThdPercent / 100), 10 * std::log10(thd), 0.5);
        } else {
            EXPECT_EQ(r.ThdPercent, 0.0);
        }
    }
}

TEST(MeasureAccuracy, DcOffsetIsTakenOutAndReported)
{
    const Biquad filter = Biquad::Peaking(1000, 2.0, 6.0, 48000);
    for (const double dc : {0.2, 0.05, -0.01}) {
        SweepSettings s;
        s.Length = 1.0;
        const Analysis a = Measure(s, {[&](const std::vector<double>& x) {
                                       // The device delays by 3 samples, boosts by 6 dB at 1 kHz,
                                       // and then adds a constant offset.
                                       std::vector<double> y = filter.Apply(test::Delayed(x, 3.0));
                                       for (double& v : y)
                                           v += dc;
                                       return y;
                                   }});
        ASSERT_EQ(a.Channels.size(), 1u);
        const ChannelResult& r = a.Channels[0];
        // The offset is reported to within 1e-4, for either sign.
        EXPECT_NEAR(r.DcOffset, dc, 1e-4);
        EXPECT_NEAR(r.LatencySamples, 3.0, 0.1);
        // Nothing but the offset: the floor counts no DC.
        EXPECT_LT(r.NoiseDbfs, -100.0) << dc;
        // With the offset taken out, the response follows the filter's own curve.
        for (const ResponsePoint& p : r.Response)
            EXPECT_NEAR(p.Db, 20 * std::log10(std::abs(filter.At(p.Hz, 48000))), 0.1)
                << p.Hz << " Hz, DC " << dc;
    }
}

TEST(MeasureAccuracy, WhatTheSettingsAllowIsMeasured)
{
    struct Case {
        int32_t Rate;
        double From;
        double To;
        double Length;
    };
    // The cases span 8 kHz to 384 kHz, sweeps from 1 Hz to just under half the rate, narrow bands
    // such as 100 to 200 Hz, and lengths of 0.5 to 60 s.
    const Case cases[] = {{8000, 1, 3999, 0.5},      {8000, 20, 120, 0.5},    {8000, 1000, 2000, 0.5},
                          {8000, 20, 3000, 60},      {48000, 20, 20000, 60},  {48000, 2, 23999, 0.5},
                          {44100, 3000, 20000, 0.5}, {96000, 20, 47000, 0.5}, {384000, 10000, 191000, 0.5},
                          {8000, 100, 200, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Rate << " Hz, " << c.From << " to " << c.To << " Hz in " << c.Length << " s");
        SweepSettings s;
        s.Rate = c.Rate;
        s.From = c.From;
        s.To = c.To;
        s.Length = c.Length;
        // Each case must first pass CheckSettings before it is measured.
        ASSERT_EQ(CheckSettings(s), std::nullopt);
        const Analysis a = Measure(s, {[](const std::vector<double>& x) { return test::Delayed(x, 7.0); }});
        ASSERT_EQ(a.Channels.size(), 1u);
        EXPECT_NEAR(a.Channels[0].LatencySamples, 7.0, 0.1);
        EXPECT_NEAR(a.Channels[0].GainDb, 0.0, 0.05);
    }
}

}  // namespace
}  // namespace orv::measure
