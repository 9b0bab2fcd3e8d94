// The sample functions and the frame loop of live output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>

#include "SynthFixture.h"
#include "generator/synth/SweepSteps.h"

namespace orv {
namespace {

// Tests the single-sample helpers (SignOf, TriangleOf, RoundHalfEven, SampleOf, MonoSample) and
// the fill loop AudioOut1FillBuffer, which writes 16-bit frames into a byte buffer. Each fixture
// test sets settings on sw and on text fields such as f and duration, calls Start to prepare the
// state s, then calls Fill to run frames. Phase, PhaseStep and SampleIndex carry over from one
// Fill to the next, so consecutive fills continue one stream. Start brings the phase back to the
// same origin, so two runs separated by Start can be compared sample by sample or by their final
// Phase.
constexpr double kPi = std::numbers::pi;

TEST(Waveforms, SignAndTriangle)
{
    // Zero and negative zero both count as positive; only a strictly negative value, however tiny,
    // gives -1.
    EXPECT_EQ(SignOf(0.0f), 1);
    EXPECT_EQ(SignOf(-0.0f), 1);
    EXPECT_EQ(SignOf(1e-30f), 1);
    EXPECT_EQ(SignOf(-1e-30f), -1);
    // The triangle peaks at plus and minus pi/2 and is linear between, so pi/4 and 3pi/4 both give
    // 0.5 and pi gives 0.
    EXPECT_EQ(TriangleOf(static_cast<float>(kPi / 2)), 1.0f);
    EXPECT_EQ(TriangleOf(static_cast<float>(-kPi / 2)), -1.0f);
    EXPECT_NEAR(TriangleOf(static_cast<float>(kPi / 4)), 0.5f, 1e-6);
    EXPECT_NEAR(TriangleOf(static_cast<float>(3 * kPi / 4)), 0.5f, 1e-6);
    EXPECT_NEAR(TriangleOf(static_cast<float>(kPi)), 0.0f, 1e-6);
}

TEST(Waveforms, RoundingIsTiesToEvenAsNearbyint)
{
    // Halfway values of both signs, some near the 16-bit limit, plus both signed zeros, must match
    // nearbyint in the default rounding mode.
    const double ties[] = {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 32766.5, -32766.5, 16421.5, -0.0, 0.0};
    for (double x : ties)
        EXPECT_EQ(RoundHalfEven(x), std::nearbyint(x)) << x;
    // Values next to the ties round away from them as they should.
    for (double x : {0.5, 2.5, -2.5, 32766.5}) {
        // nextafter towards plus or minus 1e9 gives the neighbouring double just above or just
        // below each tie.
        EXPECT_EQ(RoundHalfEven(std::nextafter(x, 1e9)), std::nearbyint(std::nextafter(x, 1e9))) << x;
        EXPECT_EQ(RoundHalfEven(std::nextafter(x, -1e9)), std::nearbyint(std::nextafter(x, -1e9))) << x;
    }
    // The step is 95/256, exact in binary, so x accumulates without rounding error. Because 95 is
    // odd, the sweep reaches every multiple of 1/256, ties included.
    for (double x = -32767.0; x <= 32767.0; x += 0.37109375)
        ASSERT_EQ(RoundHalfEven(x), std::nearbyint(x)) << x;
    // A NaN value gives 0, and full scale in either direction saturates to plus or minus 32767, so
    // the output range is symmetric and never reaches -32768.
    EXPECT_EQ(SampleOf(32767.0, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SampleOf(65534.0, 1.0), 32767);
    EXPECT_EQ(SampleOf(65534.0, -1.0), -32767);
}

using Synthesis = Generator;

TEST_F(Synthesis, FirstSineSamplesAreTakenAfterTheFirstStep)
{
    Start();
    // The very first sample is already well above zero, so a phase step is taken before the first
    // sample is produced. After four frames SampleIndex is 4.
    const Filled out = Fill(4);
    EXPECT_EQ(out.result, FillResult::More);
    EXPECT_EQ(out.samples, (std::vector<int16_t>{9211, 17679, 24722, 29771}));
    EXPECT_EQ(s.SampleIndex, 4);
}

TEST_F(Synthesis, FirstTriangleSample)
{
    sw.WaveForm = 2;
    Start();
    // The triangle likewise starts one step in, not at zero.
    EXPECT_EQ(Fill(1).samples.front(), 5944);
}

struct LevelCase {
    int waveform;
    const char* amplitude;
    std::set<int16_t> values;
};

// Each LevelCase gives a waveform, an amplitude text and the exact set of sample values that 5000
// frames may contain.
class Levels : public Generator, public ::testing::WithParamInterface<LevelCase> {};

// Square only ever takes its two levels, at the amplitude's scale.
TEST_P(Levels, OnlyTheTwoLevelsOfTheWaveform)
{
    sw.WaveForm = GetParam().waveform;
    AmplitudeChange(s, GetParam().amplitude);
    Start();
    const Filled out = Fill(5000);
    const std::set<int16_t> seen(out.samples.begin(), out.samples.end());
    EXPECT_EQ(seen, GetParam().values);
}

// At +6 dB the square saturates to the same two levels as at 0 dB. At -6 dB both levels shrink to
// plus and minus 16422.
INSTANTIATE_TEST_SUITE_P(Cases, Levels,
                         ::testing::Values(LevelCase{1, "0", {32767, -32767}},
                                           LevelCase{1, "-6", {16422, -16422}},
                                           LevelCase{1, "6", {32767, -32767}}));

// White noise spreads evenly between minus and plus the amplitude: no DC,
// an RMS 4.77 dB below the amplitude, each tenth of the range as often as
// the others, the channels uncorrelated. Bounds are six standard deviations.
TEST_F(Synthesis, WhiteNoiseIsUniformWithoutDcAndTheChannelsIndependent)
{
    // Both amplitudes run in one test, and each loop turn calls Start again with fresh settings.
    for (const char* amplitude : {"0", "-6"}) {
        sw.WaveForm = 3;
        sw.Mono = false;
        AmplitudeChange(s, amplitude);
        Start();
        const Filled out = Fill(100000);
        // The peak is the amplitude in sample units, the bound every noise sample must stay within
        // after rounding.
        const double peak = 32767.0 * s.AmplitudeScale;
        const double frames = out.samples.size() / 2.0;
        for (size_t channel = 0; channel < 2; ++channel) {
            double sum = 0.0, squares = 0.0;
            std::vector<int> tenths(10, 0);
            for (size_t i = channel; i < out.samples.size(); i += 2) {
                const double v = out.samples[i];
                ASSERT_LE(std::fabs(v), std::nearbyint(peak)) << amplitude;
                sum += v;
                squares += v * v;
                // Maps -peak..peak onto bins 0..10. The min folds a sample exactly at +peak into
                // bin 9.
                ++tenths[std::min(9, static_cast<int>((v / peak + 1.0) * 5.0))];
            }
            // A uniform variable on -p..p has standard deviation p/sqrt(3), so the mean of n
            // samples has standard deviation sigma/sqrt(n).
            const double sigma = peak / std::sqrt(3.0);
            EXPECT_LT(std::fabs(sum / frames), 6.0 * sigma / std::sqrt(frames))
                << amplitude << " " << channel;
            // Its mean square is p squared over 3, and 10 log10(1/3) is -4.771 dB.
            EXPECT_NEAR(10.0 * std::log10(squares / frames / (peak * peak)), -4.771, 0.05) << amplitude;
            for (const int n : tenths)
                EXPECT_NEAR(n, frames / 10.0, 6.0 * std::sqrt(frames * 0.09)) << amplitude << " " << channel;
        }
        double product = 0.0;
        for (size_t i = 0; i < out.samples.size(); i += 2)
            product += static_cast<double>(out.samples[i]) * out.samples[i + 1];
        // Dividing by the per-channel variance p squared over 3 makes independent channels give a
        // correlation near 0, with standard deviation about 1/sqrt(n).
        const double correlation = product / frames / (peak * peak / 3.0);
        EXPECT_LT(std::fabs(correlation), 6.0 / std::sqrt(frames)) << amplitude;
    }
}

TEST_F(Synthesis, RightChannelLeadsByAQuarterPeriodAt90Degrees)
{
    // At the fixture's rate of 22050 Hz (11025 samples per half second below), 1102.5 Hz gives 20
    // samples a period. A quarter period is therefore 5 samples, which is the offset used in the
    // check.
    f = "1102.5";  // 20 samples per period
    sw.Mono = false;
    PhaseEditChange(s, "90", '.');
    Start();
    const Filled out = Fill(60);
    for (size_t i = 0; i + 5 < 60; ++i)
        EXPECT_NEAR(out.samples[2 * i + 1], out.samples[2 * (i + 5)], 1) << i;
    // The first right sample is the first step plus the pi/2 offset, rounded as nearbyint would
    // round it.
    EXPECT_EQ(
        out.samples[1],
        static_cast<int16_t>(std::nearbyint(32767.0 * std::sin(s.PhaseStep + static_cast<float>(kPi / 2)))));
}

TEST_F(Synthesis, ClearedLeftBoxSilencesLeftOnlyAndThePhaseRunsOn)
{
    sw.Mono = false;
    Start();
    const Filled both = Fill(300);
    const double phase = s.Phase;
    // Start again, so the right-only run starts where the stereo run started. After the same 300
    // frames the phase must match, which shows a silenced left channel still advances the clock.
    Start();
    EXPECT_FALSE(SetChannels(s, false, true));
    const Filled rightOnly = Fill(300);
    EXPECT_EQ(s.Phase, phase);
    for (size_t i = 0; i < both.samples.size(); i += 2) {
        EXPECT_EQ(rightOnly.samples[i], 0);
        EXPECT_EQ(rightOnly.samples[i + 1], both.samples[i + 1]);
    }
}

// MonoSample takes the gain before the advance and StereoSample after it;
// both read only SampleIndex, so the samples agree.
TEST_F(Synthesis, MonoAndStereoLeftAgreeUnderModulation)
{
    sw.ModulationOn = true;
    sw.ModFunctionLeft = 0;
    ModDepthChange(s.LeftModDepth, "50", '.');
    ModPeriodChange(s.LeftModPeriod, "0.01", '.');
    Start();
    const Filled mono = Fill(1000);
    // Same modulation settings and a fresh Start, so only the mono flag differs between the two
    // runs.
    sw.Mono = false;
    Start();
    const Filled stereo = Fill(1000);
    for (size_t i = 0; i < mono.samples.size(); ++i)
        ASSERT_EQ(mono.samples[i], stereo.samples[2 * i]) << i;
}

TEST_F(Synthesis, CosineModulationRestartsSilentAtEveryPass)
{
    sw.WaveForm = 1;
    sw.ModulationOn = true;
    sw.ModFunctionLeft = 1;
    // At 22050 Hz, 2205 samples is half a 4410-sample period, where the cosine gain reaches full
    // scale. Sample 0 of each pass must be silent, which shows the modulation clock restarts with
    // every pass.
    duration = "0.5";                              // 11025 samples a pass
    ModPeriodChange(s.LeftModPeriod, "0.2", '.');  // 4410 samples a period
    Start();
    const Filled out = Fill(3 * 11025);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(out.samples[pass * 11025], 0) << pass;
        EXPECT_EQ(std::abs(out.samples[pass * 11025 + 2205]), 32767) << pass;
        EXPECT_LT(std::abs(out.samples[pass * 11025 + 1000]), 32767) << pass;
    }
}

struct UnmodulatedCase {
    const char* name;
    int function;
    const char* period;
};

class Unmodulated : public Generator, public ::testing::WithParamInterface<UnmodulatedCase> {};

// Modulation that has no defined gain leaves the carrier as it is.
TEST_P(Unmodulated, GainStaysOne)
{
    sw.Mono = false;
    Start();
    const Filled plain = Fill(2000);
    sw.ModulationOn = true;
    sw.ModFunctionLeft = sw.ModFunctionRight = GetParam().function;
    ModPeriodChange(s.LeftModPeriod, GetParam().period, '.');
    ModPeriodChange(s.RightModPeriod, GetParam().period, '.');
    Start();
    EXPECT_EQ(Fill(2000).samples, plain.samples);
}

// A zero period, an unknown function number and no function at all must each leave the samples
// exactly equal to the unmodulated run.
INSTANTIATE_TEST_SUITE_P(Cases, Unmodulated,
                         ::testing::Values(UnmodulatedCase{"ZeroPeriod", 1, "0"},
                                           UnmodulatedCase{"UnknownFunction", 7, "1"},
                                           UnmodulatedCase{"NoFunction", -1, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Synthesis, NoWaveformIsSilenceWithTheClockRunning)
{
    // The 500 frames of waveform 0 set the reference phase. With an invalid waveform, two
    // 250-frame fills, one mono and one stereo, must be all zero yet end at the same phase.
    for (const int w : {-1, 5, 99}) {
        sw.WaveForm = 0;
        Start();
        Fill(500);
        const double phase = s.Phase;
        sw.WaveForm = w;
        Start();
        for (const bool mono : {true, false}) {
            sw.Mono = mono;
            const Filled out = Fill(250);
            EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](int16_t v) { return v == 0; }))
                << w;
        }
        EXPECT_EQ(s.Phase, phase) << w;
    }
}

TEST_F(Synthesis, ValuesBeyondSixteenBitsSaturate)
{
    sw.WaveForm = 1;
    sw.ModulationOn = true;
    sw.ModFunctionLeft = 0;
    ModDepthChange(s.LeftModDepth, "300", '.');
    // With a 300% depth and a 90 degree phase the gain comes out as -2, so sample 1 at full
    // amplitude saturates to -32767.
    ModPhaseChange(s.LeftModPhase, "90", '.');  // gain 1 - 3 = -2 at the first sample
    Start();
    EXPECT_EQ(MonoSample(s, sw, 1, noise), -32767);

    // A NaN amplitude scale gives a silent sample instead of an undefined one.
    s.AmplitudeScale = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(MonoSample(s, sw, 0, noise), 0);
}

TEST_F(Synthesis, WaveformChangeBetweenFillsKeepsThePhase)
{
    Start();
    // One waveform for all 301 frames, compared with a waveform change before the last frame: the
    // phase must not depend on the waveform.
    Fill(301);
    const double phase = s.Phase;
    Start();
    Fill(300);
    sw.WaveForm = 1;
    Fill(1);
    EXPECT_EQ(s.Phase, phase);
}

using FrameLoop = Generator;

class SinglePass : public Generator, public ::testing::WithParamInterface<int32_t> {};

// The fill that writes index 11024 reports the end of the pass; every frame
// after it is silent, and every later fill reports silence.
TEST_P(SinglePass, EndsInTheFillHoldingTheLastIndex)
{
    const int32_t framesPerFill = GetParam();
    sw.Loop = false;
    duration = "0.5";
    Start();
    ASSERT_EQ(s.SweepLength, 11025);
    int32_t written = 0;
    bool ended = false;
    while (written < 11025 + 3 * framesPerFill) {
        const Filled out = Fill(framesPerFill);
        // The fill covers indices written through written + n - 1. For example, with 2048 frames a
        // fill, the fill starting at 10240 holds index 11024 and is the one that reports
        // PassEnded.
        const bool holdsLast = written <= 11024 && 11024 < written + framesPerFill;
        if (!ended)
            EXPECT_EQ(out.result == FillResult::PassEnded, holdsLast) << written;
        else
            EXPECT_EQ(out.result, FillResult::Silent) << written;
        ended = ended || out.result == FillResult::PassEnded;
        // From index 11025 on, every frame in this fill must be zero. The max(0, ...) covers fills
        // that lie entirely past the end.
        for (int32_t i = std::max(0, 11025 - written); i < framesPerFill; ++i)
            ASSERT_EQ(out.samples[static_cast<size_t>(i)], 0) << written + i;
        written += framesPerFill;
    }
    EXPECT_TRUE(ended);
    // SampleIndex keeps counting through the silent fills after the pass.
    EXPECT_EQ(s.SampleIndex, written);
}

// Sizes of one frame, less than a pass, exactly a pass and more than a pass.
INSTANTIATE_TEST_SUITE_P(BufferSizes, SinglePass, ::testing::Values(1, 2048, 11025, 16384));

TEST_F(FrameLoop, DrainingCountStopsAtTheTopOfTheRange)
{
    sw.Loop = false;
    Start();
    // Three below the int32 maximum, so eight frames would overflow if the count did not stop at
    // the top.
    s.SampleIndex = std::numeric_limits<int32_t>::max() - 2;
    const Filled out = Fill(8);
    EXPECT_EQ(out.result, FillResult::Silent);
    EXPECT_EQ(s.SampleIndex, std::numeric_limits<int32_t>::max());
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(FrameLoop, LoopRestartsTheSweepWithoutAPhaseJump)
{
    sw.SweepPage = true;
    duration = "0.1";  // 2205 samples a pass
    Start();
    const double startStep = s.PhaseStep;
    // 2204 frames leave the last index of the 2205-sample pass for the next fill. That fill must
    // wrap SampleIndex to 0 and restore the first step, while the phase advances by the last step
    // with at most one 2 pi wrap.
    Fill(2204);
    const double before = s.Phase;
    const double lastStep = s.PhaseStep;
    Fill(1);
    EXPECT_EQ(s.SampleIndex, 0);
    EXPECT_EQ(s.PhaseStep, startStep);
    double expected = before + lastStep;
    if (expected > 2 * kPi)
        expected -= 2 * kPi;
    EXPECT_EQ(s.Phase, expected);
}

class Bidirectional : public Generator, public ::testing::WithParamInterface<bool> {};

// Up in one pass, down in the next, and back at exactly the first pass's
// steps after every round trip, however many there are.
TEST_P(Bidirectional, RisesThenFallsAndComesBack)
{
    sw.SweepPage = true;
    sw.Bidirectional = true;
    logarithmic = GetParam();
    duration = "0.1";
    Start();
    const float factor = s.StepFactor;
    const float add = s.StepAdd;
    const double step = s.PhaseStep;
    double peak = 0.0;
    // Forty passes make twenty round trips. Exact equality at every turn shows no error builds up
    // in StepFactor, StepAdd or PhaseStep.
    for (int pass = 0; pass < 40; ++pass) {
        for (int i = 0; i < 2205; ++i) {
            const double previous = s.PhaseStep;
            Fill(1);
            if (pass % 2 == 0)
                ASSERT_GT(s.PhaseStep, previous) << pass << " " << i;
            else
                ASSERT_LT(s.PhaseStep, previous) << pass << " " << i;
        }
        if (pass == 0)
            peak = s.PhaseStep;
        if (pass % 2 == 0) {
            EXPECT_EQ(s.PhaseStep, peak) << pass;
        } else {
            EXPECT_EQ(s.StepFactor, factor) << pass;
            EXPECT_EQ(s.StepAdd, add) << pass;
            EXPECT_EQ(s.PhaseStep, step) << pass;
        }
    }
    // The top of the rise must come within 0.2% of the step for the final frequency.
    EXPECT_NEAR(peak, PhaseStepOf(s.FinalFreqNorm), PhaseStepOf(s.FinalFreqNorm) * 2e-3);
}

INSTANTIATE_TEST_SUITE_P(LinearAndLogarithmic, Bidirectional, ::testing::Bool());

TEST_F(FrameLoop, BusyFillStopsWithoutWriting)
{
    Start();
    // A fill that finds the busy flag set returns Busy, clears the flag and leaves the buffer and
    // SampleIndex alone. The next call then fills normally.
    s.FillBusy = true;
    std::vector<uint8_t> bytes(64, 0xAB);
    EXPECT_EQ(AudioOut1FillBuffer(s, sw, bytes.data(), 64, noise), FillResult::Busy);
    EXPECT_FALSE(s.FillBusy);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(s.SampleIndex, 0);
    EXPECT_EQ(AudioOut1FillBuffer(s, sw, bytes.data(), 64, noise), FillResult::More);
    EXPECT_FALSE(s.FillBusy);
}

struct SizeCase {
    bool mono;
    int32_t size;
    int32_t frames;
};

class PartialFrames : public Generator, public ::testing::WithParamInterface<SizeCase> {};

// Only whole frames are synthesised, the rest of the buffer is zeroed, and
// nothing beyond size is touched.
TEST_P(PartialFrames, FillWholeFramesAndZeroTheRest)
{
    const SizeCase& c = GetParam();
    sw.Mono = c.mono;
    sw.WaveForm = 1;
    Start();
    std::vector<uint8_t> bytes(32, 0xAB);
    EXPECT_EQ(AudioOut1FillBuffer(s, sw, bytes.data(), c.size, noise), FillResult::More);
    // Frames are whole multiples of 2 bytes for mono and 4 for stereo. For example, mono with 7
    // bytes gives 3 frames and a zeroed byte 6. A negative size touches nothing.
    const int32_t frameBytes = c.mono ? 2 : 4;
    const int32_t used = std::max(c.size, 0);
    for (int32_t i = 0; i < c.frames * frameBytes; i += 2)
        EXPECT_EQ(bytes[i] | (bytes[i + 1] << 8), 32767) << i;
    for (int32_t i = c.frames * frameBytes; i < used; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    for (int32_t i = used; i < 32; ++i)
        EXPECT_EQ(bytes[i], 0xAB) << i;
    EXPECT_EQ(s.SampleIndex, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, PartialFrames,
                         ::testing::Values(SizeCase{true, 7, 3}, SizeCase{false, 6, 1}, SizeCase{false, 3, 0},
                                           SizeCase{true, 0, 0}, SizeCase{false, -4, 0},
                                           SizeCase{false, 16, 4}));

}  // namespace
}  // namespace orv
