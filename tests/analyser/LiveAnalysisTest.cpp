// The live analysis on known signals: the tone readouts against the
// figures the signals were made with, and the spectrum, oscilloscope and
// meters drawn from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "generator/analyser/LiveAnalysis.h"
#include "generator/analyser/ToneReadout.h"
#include "measure/ToneAnalysis.h"
#include "tests/analyser/Signals.h"

namespace orv::analyser {
namespace {

using test::BandNoiseDb;
using test::Interleave;
using test::Tone;
using test::ToneSpec;

// Most cases read at 48 kHz. Cases that need another rate, such as the 44.1 kHz harmonic case,
// carry their own rate.
constexpr double kRate = 48000.0;

// One signal and what ReadTone must make of it. The ToneSpec gives frequency, peak level in dBFS,
// harmonics in dB relative to the tone, and noise RMS in dBFS. A noise of -400 dBFS counts as no
// noise, because the check further down treats anything below -300 as clean.
struct ToneCase {
    std::string Name;
    ToneSpec Signal;
    double Rate;
    double Seconds;
    // An empty Hz means the readout must give no frequency at all, because presence is compared
    // exactly. The other empty optionals mean only that the figure is not checked.
    std::optional<double> Hz;  // expected, within HzTolerance
    double HzTolerance;
    std::optional<double> LevelDbfs;  // within LevelTolerance
    double LevelTolerance;
    std::optional<double> ThdDb;      // within 0.5 dB; nothing: not given
    std::optional<double> ThdNDb;     // within 0.5 dB
    std::optional<double> NoiseDbfs;  // within 0.5 dB
};

TEST(ToneReadoutTest, ReadsTheFiguresTheSignalWasMadeWith)
{
    // The audio band's width: 19980 Hz. For "noise alone", white noise spreads evenly up to 24
    // kHz, so 19980/24000 of its power lies in band: 10·log10(0.8325) ≈ -0.80 dB, giving about
    // -40.80 dBFS.
    const double band = 20000.0 - 20.0;
    // For the harmonics case, -60 and -70 dB are powers 1e-6 and 1e-7, which sum to about -59.6
    // dB. For the noise cases, THD+N is the in-band noise power over the tone's power. A sine
    // peaking at -20 dBFS has power 3.01 dB lower, which is why 10·log10(2) is taken off.
    const std::vector<ToneCase> cases = {
        {"clean 997 Hz, 0.1 s",
         {997.0, -20.0, {}, -400.0},
         kRate,
         0.1,
         997.0,
         0.0005,
         -20.0,
         0.005,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"clean 997 Hz, 1 s",
         {997.0, -20.0, {}, -400.0},
         kRate,
         1.0,
         997.0,
         0.0005,
         -20.0,
         0.005,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"harmonics at -60 and -70 dB",
         {1000.0, -6.0, {-60.0, -70.0}, -400.0},
         kRate,
         1.0,
         1000.0,
         0.0005,
         -6.0,
         0.005,
         10.0 * std::log10(1e-6 + 1e-7),
         10.0 * std::log10(1e-6 + 1e-7),
         std::nullopt},
        {"white noise at -80 dBFS",
         {997.0, -20.0, {}, -80.0},
         kRate,
         1.0,
         997.0,
         0.01,
         -20.0,
         0.05,
         std::nullopt,
         BandNoiseDb(-80.0, 20.0, 20000.0, kRate) - (-20.0 - 10.0 * std::log10(2.0)),
         std::nullopt},
        {"white noise at -70 dBFS, 0.1 s",
         {3000.0, -10.0, {}, -70.0},
         kRate,
         0.1,
         3000.0,
         0.05,
         -10.0,
         0.1,
         std::nullopt,
         BandNoiseDb(-70.0, 20.0, 20000.0, kRate) - (-10.0 - 10.0 * std::log10(2.0)),
         std::nullopt},
        {"noise alone",
         {1000.0, -400.0, {}, -40.0},
         kRate,
         1.0,
         std::nullopt,
         0.0,
         std::nullopt,
         0.0,
         std::nullopt,
         std::nullopt,
         -40.0 + 10.0 * std::log10(band / (kRate / 2.0))},
        {"a harmonic beyond the band at 44.1 kHz",
         {15000.0, -3.0, {}, -400.0},
         44100.0,
         0.5,
         15000.0,
         0.0005,
         -3.0,
         0.005,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    // Every case runs under its own SCOPED_TRACE, so a failure names the signal it came from.
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The length comes from seconds and rate, e.g. 0.1 s × 48000 = 4800 frames, or 0.5 s ×
        // 44100 = 22050.
        const auto frames = static_cast<size_t>(c.Seconds * c.Rate);
        const ToneReadout r = ReadTone(Tone(c.Signal, c.Rate, frames), c.Rate);
        // A frequency must be given exactly when one is expected; noise alone must give none.
        ASSERT_EQ(r.FrequencyHz.has_value(), c.Hz.has_value());
        if (c.Hz) {
            EXPECT_NEAR(*r.FrequencyHz, *c.Hz, c.HzTolerance);
            EXPECT_NEAR(*r.LevelDbfs, *c.LevelDbfs, c.LevelTolerance);
            // With a tone found, no noise figure is given: NoiseDbfs belongs only to readouts
            // without a tone.
            EXPECT_FALSE(r.NoiseDbfs);
            ASSERT_TRUE(r.ThdNDb);
        }
        if (c.ThdDb) {
            ASSERT_TRUE(r.ThdDb);
            EXPECT_NEAR(*r.ThdDb, *c.ThdDb, 0.5);
        }
        if (c.ThdNDb) {
            EXPECT_NEAR(*r.ThdNDb, *c.ThdNDb, 0.5);
        }
        // This applies only to a clean tone: one expected at a frequency, with no distortion
        // figure given and noise below -300 dBFS.
        if (c.Hz && !c.ThdDb && !c.ThdNDb && c.Signal.NoiseRmsDbfs < -300.0) {
            // A clean tone: nothing but rounding beside it.
            EXPECT_LT(r.ThdNDb.value_or(0.0), -120.0);
            // THD is only expected when the second harmonic lies inside the band. At 997 Hz, 1994
            // Hz does. At 15 kHz and 44.1 kHz, 30 kHz does not, so ThdDb must then be absent.
            if (2.0 * *c.Hz <= measure::AudioBand(static_cast<int32_t>(c.Rate)).HighHz) {
                // No harmonic stands clear of the rounding: the bound is what is given.
                EXPECT_LT(r.ThdDb.value_or(r.ThdBoundDb.value_or(0.0)), -120.0);
            } else {
                EXPECT_FALSE(r.ThdDb) << "no harmonic lies within the band";
            }
        }
        // A noise figure, when expected, must be there and lie within 0.5 dB of the case's value.
        if (c.NoiseDbfs) {
            ASSERT_TRUE(r.NoiseDbfs);
            EXPECT_NEAR(*r.NoiseDbfs, *c.NoiseDbfs, 0.5);
        }
    }
}

// 4800 zero samples are 0.1 s of digital silence. Every optional figure of the readout must stay
// empty.
TEST(ToneReadoutTest, DigitalSilenceGivesNoFigure)
{
    const ToneReadout r = ReadTone(std::vector<double>(4800, 0.0), kRate);
    EXPECT_FALSE(r.FrequencyHz || r.LevelDbfs || r.ThdDb || r.ThdBoundDb || r.ThdNDb || r.TwoTones ||
                 r.NoiseDbfs);
}

// Every tone of the band, read from the stretch the live view reads it
// from: its frequency and level as made, in noise at -100 dBFS.
TEST(ToneReadoutTest, ReadsTonesFrom20HzTo20kHzAtTheLiveStretches)
{
    // The list runs from the band's bottom to its top, so both the long stretches of low tones and
    // the short default stretch are read.
    for (const double hz : {20.0, 22.0, 25.0, 31.5, 50.0, 80.0, 120.0, 160.0, 239.0, 240.0, 1000.0, 5000.0,
                            12000.0, 19000.0, 20000.0}) {
        SCOPED_TRACE(hz);
        // ReadoutSeconds is the stretch the live view reads a tone of this frequency from. It must
        // lie between the two stretch constants and hold at least kReadoutPeriods cycles; the 1e-9
        // absorbs rounding.
        const double seconds = ReadoutSeconds(hz);
        EXPECT_GE(seconds, kReadoutSeconds);
        EXPECT_LE(seconds, kLongReadoutSeconds);
        EXPECT_GE(seconds * hz, kReadoutPeriods - 1e-9);
        const ToneReadout r = ReadTone(
            Tone({hz, -20.0, {}, -100.0}, kRate, static_cast<size_t>(std::lround(seconds * kRate))), kRate);
        ASSERT_TRUE(r.FrequencyHz);
        // The frequency tolerance is relative: ±0.002 Hz at 20 Hz and ±2 Hz at 20 kHz.
        EXPECT_NEAR(*r.FrequencyHz, hz, 1e-4 * hz);
        EXPECT_NEAR(*r.LevelDbfs, -20.0, 0.01);
    }
    // The stretch grows with the period, in whole steps, up to 20 Hz's.
    EXPECT_DOUBLE_EQ(ReadoutSeconds(1000.0), kReadoutSeconds);
    // 110 Hz gets 0.11 s, not twelve of its periods (0.109 s), which is why the check uses a
    // tolerance rather than a period multiple.
    EXPECT_NEAR(ReadoutSeconds(100.0), 0.12, 1e-12);
    EXPECT_NEAR(ReadoutSeconds(110.0), 0.11, 1e-12);
    EXPECT_NEAR(ReadoutSeconds(20.0), kLongReadoutSeconds, 1e-12);
    // Below 20 Hz the stretch is capped at kLongReadoutSeconds.
    EXPECT_NEAR(ReadoutSeconds(5.0), kLongReadoutSeconds, 1e-12);
}

// A clean tone in noise: no harmonic stands clear, so THD is no figure but
// the bound it lies under, at the live stretches and the monitor's second
// alike; harmonics that stand clear read the same at all of them.
TEST(ToneReadoutTest, ThdIsABoundWhereNoHarmonicStandsClearOfTheNoise)
{
    // Each case pairs a signal with an expected THD. An empty THD means no harmonic stands clear,
    // so only ThdBoundDb may be given.
    const struct {
        ToneSpec Signal;
        std::optional<double> ThdDb;  // nothing: a bound
    } cases[] = {
        {{997.0, -20.0, {}, -100.0}, std::nullopt},
        {{997.0, -3.0, {}, -120.0}, std::nullopt},
        {{100.0, -6.0, {}, -90.0}, std::nullopt},
        {{25.0, -6.0, {}, -100.0}, std::nullopt},
        {{6000.0, -10.0, {}, -90.0}, std::nullopt},
        {{997.0, -6.0, {-60.0, -70.0}, -110.0}, 10.0 * std::log10(1e-6 + 1e-7)},
        {{100.0, -6.0, {-50.0}, -100.0}, -50.0},
        // The third harmonic lies in the noise: only the second counts.
        {{1000.0, -6.0, {-60.0, -130.0}, -100.0}, -60.0},
    };
    for (const auto& c : cases) {
        // Each signal is read at four lengths: the short stretch, its own stretch, the long
        // stretch and a whole second.
        for (const double seconds :
             {kReadoutSeconds, ReadoutSeconds(c.Signal.Hz), kLongReadoutSeconds, 1.0}) {
            SCOPED_TRACE(testing::Message()
                         << c.Signal.Hz << " Hz, noise " << c.Signal.NoiseRmsDbfs << ", " << seconds << " s");
            // Lengths shorter than the tone's own stretch are skipped, since the live view never
            // reads that tone from them.
            if (seconds < ReadoutSeconds(c.Signal.Hz))
                continue;
            // Two noise seeds ensure a pass does not rest on one lucky draw of noise.
            for (unsigned seed = 1; seed <= 2; ++seed) {
                const ToneReadout r = ReadTone(
                    Tone(c.Signal, kRate, static_cast<size_t>(std::lround(seconds * kRate)), 0.0, seed),
                    kRate);
                ASSERT_TRUE(r.FrequencyHz && r.ThdNDb);
                // A harmonic that stands clear must be given as a figure, with no bound beside it.
                if (c.ThdDb) {
                    ASSERT_TRUE(r.ThdDb);
                    EXPECT_NEAR(*r.ThdDb, *c.ThdDb, 0.5);
                    EXPECT_FALSE(r.ThdBoundDb);
                    continue;
                }
                EXPECT_FALSE(r.ThdDb) << *r.ThdDb;
                ASSERT_TRUE(r.ThdBoundDb);
                // Above the noise in one harmonic's bins, below all of it.
                EXPECT_LT(*r.ThdBoundDb, *r.ThdNDb);
                // The floor is THD+N less the share of one bin among seconds × 20000. At 1 s that
                // is 10·log10(20000) ≈ 43 dB below THD+N; at 0.1 s it is 33 dB below.
                EXPECT_GT(*r.ThdBoundDb, *r.ThdNDb - 10.0 * std::log10(seconds * 20000.0));
            }
        }
    }
}

// This is noise only: the tone is at -400 dBFS, so its 1000 Hz plays no part.
ToneSpec Noise(double rmsDbfs)
{
    return {1000.0, -400.0, {}, rmsDbfs};
}

// The two signals are added sample by sample. It reads b at a's length, so b must be at least as
// long; the callers make both the same length.
std::vector<double> Sum(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> x(a.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = a[i] + b[i];
    return x;
}

// Two tones that carry the band together are both read, the stronger
// first; a tone with noise as strong as itself is no two tones.
TEST(ToneReadoutTest, TwoTonesThatStandOutTogetherAreBothRead)
{
    const struct {
        const char* Name;
        ToneSpec First, Second;
        bool Two;
    } cases[] = {
        {"1 kHz and 3.1 kHz", {1000.0, -10.0, {}, -100.0}, {3100.0, -12.0, {}, -400.0}, true},
        {"19 and 20 kHz of one level", {19000.0, -12.0, {}, -100.0}, {20000.0, -12.0, {}, -400.0}, true},
        {"100 Hz and 1234 Hz", {1234.0, -20.0, {}, -90.0}, {100.0, -18.0, {}, -400.0}, true},
        {"60 Hz and 7 kHz at 4 to 1", {60.0, -2.0, {}, -100.0}, {7000.0, -14.0, {}, -400.0}, true},
        {"a tone in as much noise", {1000.0, -20.0, {}, -23.0}, {1000.0, -400.0, {}, -400.0}, false},
        {"a tone and its harmonic as strong",
         {1000.0, -10.0, {}, -100.0},
         {2000.0, -11.0, {}, -400.0},
         false},
        {"a tone far below the other", {1000.0, -10.0, {}, -100.0}, {3100.0, -40.0, {}, -400.0}, false},
    };
    for (const auto& c : cases) {
        for (const double seconds : {0.2, 1.0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << seconds << " s");
            // 0.2 s and 1 s give 9600 and 48000 frames.
            const auto frames = static_cast<size_t>(seconds * kRate);
            const ToneReadout r =
                ReadTone(Sum(Tone(c.First, kRate, frames), Tone(c.Second, kRate, frames, 0.0, 2)), kRate);
            // Two tones must be reported exactly when the case expects them.
            ASSERT_EQ(r.TwoTones.has_value(), c.Two);
            if (!c.Two) {
                // A single signal still gives either a tone or a noise figure, never nothing.
                EXPECT_TRUE(r.FrequencyHz || r.NoiseDbfs);
                continue;
            }
            // A two-tone readout gives no single-tone figures at all.
            EXPECT_FALSE(r.FrequencyHz || r.ThdDb || r.ThdNDb || r.NoiseDbfs);
            // The stronger tone is picked by level; on a tie the first one is taken.
            const ToneSpec& stronger = c.First.LevelDbfs >= c.Second.LevelDbfs ? c.First : c.Second;
            const ToneSpec& weaker = &stronger == &c.First ? c.Second : c.First;
            const auto& [a, b] = *r.TwoTones;
            // At equal levels either order is accepted, so the expectations swap when the readout
            // put the other tone first.
            if (stronger.LevelDbfs == weaker.LevelDbfs && a.Hz != stronger.Hz) {
                EXPECT_NEAR(a.Hz, weaker.Hz, 0.01);
                EXPECT_NEAR(b.Hz, stronger.Hz, 0.01);
            } else {
                EXPECT_NEAR(a.Hz, stronger.Hz, 0.01);
                EXPECT_NEAR(b.Hz, weaker.Hz, 0.01);
            }
            // Levels are checked against the stronger and weaker by level, whatever order the
            // frequencies came in.
            EXPECT_NEAR(a.LevelDbfs, stronger.LevelDbfs, 0.05);
            EXPECT_NEAR(b.LevelDbfs, weaker.LevelDbfs, 0.05);
        }
    }
}

// The monitor's second: a block whose halves read as different signals
// spans a change, and is said so.
TEST(ToneReadoutTest, ABlockThatSpansAChangeIsMarked)
{
    const struct {
        const char* Name;
        ToneSpec Before, After;
        bool Changed;
    } cases[] = {
        {"a steady tone in noise", {997.0, -20.0, {-70.0}, -90.0}, {997.0, -20.0, {-70.0}, -90.0}, false},
        {"steady noise", Noise(-60.0), Noise(-60.0), false},
        {"a low steady tone", {20.0, -10.0, {}, -100.0}, {20.0, -10.0, {}, -100.0}, false},
        {"a step of frequency", {997.0, -20.0, {}, -100.0}, {1000.0, -20.0, {}, -100.0}, true},
        {"a step of level", {997.0, -20.0, {}, -100.0}, {997.0, -18.0, {}, -100.0}, true},
        {"a tone that stops", {997.0, -20.0, {}, -90.0}, Noise(-90.0), true},
        {"noise that grows", Noise(-80.0), Noise(-70.0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each half is 24000 frames, 0.5 s. The first half uses seed 1.
        std::vector<double> x = Tone(c.Before, kRate, 24000, 0.0, 1);
        // The second half starts at 0.5 s, so an unchanged tone continues in phase and only a real
        // step shows. Seed 2 gives it fresh noise.
        const std::vector<double> after = Tone(c.After, kRate, 24000, 0.5, 2);
        x.insert(x.end(), after.begin(), after.end());
        // The whole second is read as one block, the way the monitor reads it.
        const SteadyReadout s = ReadSteadyTone(x, kRate);
        EXPECT_EQ(s.Changed, c.Changed);
        if (!c.Changed)
            EXPECT_FALSE(ReadDifferently(s.Tone, ReadTone(after, kRate)));
    }
}

// The mono signal is copied onto two channels and fed in one call, with a frame count of x.size().
LiveAnalysis Fed(const std::vector<double>& x, const LiveSettings& settings)
{
    LiveAnalysis a(kRate, 2, settings);
    const std::vector<float> samples = Interleave(x, 2);
    a.Add(samples.data(), x.size());
    return a;
}

// The loudest bin is searched from bin 1, so the DC bin never counts as the peak.
size_t PeakBin(const std::vector<float>& db)
{
    return static_cast<size_t>(std::max_element(db.begin() + 1, db.end()) - db.begin());
}

TEST(LiveAnalysisTest, TheSpectrumPeaksAtTheTonesFrequencyAndLevel)
{
    // The spectrum is checked at the smallest FFT size, at 32768 and at the largest.
    for (const size_t size : {kMinFftSize, size_t{32768}, kMaxFftSize}) {
        SCOPED_TRACE(size);
        LiveSettings s;
        s.FftSize = size;
        s.Window = FftWindow::FlatTop;
        LiveAnalysis a = Fed(Tone({1234.5, -12.0, {}, -400.0}, kRate, 70000), s);
        const auto frame = a.Analyse();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->Channels.size(), 2u);
        const std::vector<float>& db = frame->Channels[1].SpectrumDb();
        // The spectrum has one bin per frequency from DC to Nyquist, size/2 + 1, e.g. 16385 for
        // 32768.
        ASSERT_EQ(db.size(), size / 2 + 1);
        const size_t peak = PeakBin(db);
        // The peak must lie within one bin width of 1234.5 Hz.
        EXPECT_NEAR(static_cast<double>(peak) * frame->BinHz, 1234.5, frame->BinHz);
        // The flat-top window reads the level within 0.02 dB even though 1234.5 Hz falls between
        // bins.
        EXPECT_NEAR(db[peak], -12.0, 0.02);
    }
}

// The level of a power, taken for every point drawn and every bin exported.
TEST(LiveAnalysisTest, ThePowersLevelIsTenTimesItsLogarithm)
{
    // 2e-38 lies just above the least normal float, about 1.18e-38, and 1e300 lies far beyond
    // float's range. The tolerance is relative to the dB value, and never below 1e-4 dB.
    for (const double power :
         {1.0, 2.0, 0.5, 1.41421, 1.41422, 0.70711, 3.0e-7, 1.234e-15, 9.87e-30, 2.0e-38, 1.0e10, 1.0e300}) {
        SCOPED_TRACE(power);
        EXPECT_NEAR(PowerDb(power), 10.0 * std::log10(power),
                    1e-4 * std::max(1.0, std::fabs(10.0 * std::log10(power))));
    }
    // Nothing, and what lies below the least normal float, is the floor.
    for (const double power : {0.0, -1.0, 1.0e-39, 1.0e-300})
        EXPECT_EQ(PowerDb(power), -400.0f) << power;
    // NaN and infinity pass through as NaN and infinity rather than being floored.
    EXPECT_TRUE(std::isnan(PowerDb(std::nan(""))));
    EXPECT_TRUE(std::isinf(PowerDb(std::numeric_limits<double>::infinity())));
}

// A clean tone's far bins and silence: no power below the least normal
// float (each reading of one costs a hundred times as much), shown at the floor.
TEST(LiveAnalysisTest, TheSpectrumHoldsNoSubnormalPower)
{
    // Two cases are run: a tone at -20 dBFS and silence (-400 dBFS).
    for (const double level : {-20.0, -400.0}) {
        SCOPED_TRACE(level);
        LiveSettings s;
        s.FftSize = 8192;
        s.PeakHold = true;
        LiveAnalysis a = Fed(Tone({1000.0, level, {}, -400.0}, kRate, 9000), s);
        const auto frame = a.Analyse();
        ASSERT_TRUE(frame);
        for (const ChannelFrame& c : frame->Channels) {
            for (const std::vector<float>* power : {&c.SpectrumPower, &c.PeakHoldPower}) {
                for (const float p : *power) {
                    // isnormal fails for zero too, so the floor must be a small normal power, not
                    // 0.
                    ASSERT_TRUE(std::isnormal(p)) << p;
                }
            }
        }
        // With silence, every bin of the spectrum reads -400 dB.
        if (level < -300.0) {
            for (const float db : frame->Channels[0].SpectrumDb()) {
                ASSERT_EQ(db, -400.0f);
            }
        }
    }
}

TEST(LiveAnalysisTest, NothingBeforeAWholeBlock)
{
    LiveSettings s;
    s.FftSize = 8192;
    // 8191 frames is one short of the 8192-point FFT, so no frame can be made yet.
    LiveAnalysis a = Fed(Tone({}, kRate, 8191), s);
    EXPECT_FALSE(a.Analyse());
}

// The spectrum's level at a bin over frames of noise, averaged or not.
TEST(LiveAnalysisTest, AveragingSteadiesTheNoiseAndPeakHoldKeepsTheHighest)
{
    // Forty 4096-frame blocks of noise at -30 dBFS are fed, one per analysis. The result is the
    // standard deviation in dB across bins 100 to 1499, averaged over the last ten frames. The
    // first thirty frames let the averaging settle.
    auto spread = [](Averaging mode, bool peakHold, std::vector<float>* held) {
        LiveSettings s;
        s.FftSize = 4096;
        s.Mode = mode;
        s.Frames = 16;
        // Frames averages 16 frames, and Exponential uses a 0.5 s time constant.
        s.TimeConstantSeconds = 0.5;
        s.PeakHold = peakHold;
        LiveAnalysis a(kRate, 1, s);
        // One noise of 40 blocks with seed 7 is made at once and cut into blocks, so every mode
        // sees the same noise.
        const std::vector<double> noise = Tone({1000.0, -400.0, {}, -30.0}, kRate, 4096 * 40, 0.0, 7);
        std::vector<float> last;
        double deviation = 0.0;
        for (size_t f = 0; f < 40; ++f) {
            const std::vector<float> block =
                Interleave(std::vector<double>(noise.begin() + static_cast<std::ptrdiff_t>(f * 4096),
                                               noise.begin() + static_cast<std::ptrdiff_t>((f + 1) * 4096)),
                           1);
            a.Add(block.data(), 4096);
            const auto frame = a.Analyse();
            if (f >= 30) {
                // Bin to bin within one frame, in dB.
                const std::vector<float>& db = frame->Channels[0].SpectrumDb();
                double sum = 0.0, sq = 0.0;
                for (size_t k = 100; k < 1500; ++k)
                    sum += db[k], sq += double(db[k]) * db[k];
                // This is the population standard deviation over 1400 bins: the square root of the
                // mean square less the square of the mean.
                deviation += std::sqrt(sq / 1400.0 - (sum / 1400.0) * (sum / 1400.0));
                last = db;
                if (held)
                    *held = frame->Channels[0].PeakHoldDb();
            }
        }
        // Peak hold must never lie below the spectrum of the last frame in any bin.
        if (held) {
            for (size_t k = 0; k < last.size(); ++k)
                EXPECT_GE((*held)[k], last[k]);
        }
        return deviation / 10.0;
    };
    const double off = spread(Averaging::Off, false, nullptr);
    EXPECT_GT(off, 4.0);  // a single frame of noise scatters by about 5.6 dB
    // Averaging 16 frames must cut the scatter to under a third of a single frame's; exponential
    // averaging must cut it to under half.
    EXPECT_LT(spread(Averaging::Frames, false, nullptr), off / 3.0);
    EXPECT_LT(spread(Averaging::Exponential, false, nullptr), off / 2.0);
    std::vector<float> held;
    spread(Averaging::Off, true, &held);
    EXPECT_FALSE(held.empty());
}

// Frames averaging takes the mean of exactly the last N frames' powers:
// each frame here holds a bin-centred tone of its own level alone.
TEST(LiveAnalysisTest, FramesAveragingIsTheMeanOfTheLastNFrames)
{
    constexpr size_t kSize = 4096;
    // 100 × 48000 / 4096 = 1171.875 Hz lies exactly on bin 100. With the rectangular window it
    // leaks nowhere, so bin 100 holds amplitude² alone.
    const double hz = 100.0 * kRate / kSize;  // bin 100
    for (const int n : {2, 4, 8}) {
        SCOPED_TRACE(n);
        LiveSettings s;
        s.FftSize = kSize;
        s.Window = FftWindow::Rectangular;
        s.Mode = Averaging::Frames;
        s.Frames = n;
        LiveAnalysis a(kRate, 1, s);
        std::vector<double> powers;
        for (int f = 0; f < 12; ++f) {
            // Amplitudes rise 0.05, 0.10, …, giving powers 0.0025, 0.01, … per frame.
            const double amplitude = 0.05 * (f + 1);
            powers.push_back(amplitude * amplitude);
            const std::vector<float> block = Interleave(
                Tone({hz, 20.0 * std::log10(amplitude), {}, -400.0}, kRate, kSize, f * kSize / kRate), 1);
            a.Add(block.data(), kSize);
            const auto frame = a.Analyse();
            ASSERT_TRUE(frame);
            // Before n frames have come, the mean is over those there are. E.g. with n = 4 at
            // frame 1, (0.0025 + 0.01) / 2 = 0.00625.
            const size_t counted = std::min<size_t>(powers.size(), static_cast<size_t>(n));
            double mean = 0.0;
            for (size_t i = powers.size() - counted; i < powers.size(); ++i)
                mean += powers[i] / static_cast<double>(counted);
            EXPECT_NEAR(frame->Channels[0].SpectrumPower[100], mean, 1e-4 * mean) << "frame " << f;
        }
    }
}

// Another window at the same FFT size applies at once: the spectrum is
// the one an analysis made with that window gives.
TEST(LiveAnalysisTest, AnotherWindowAppliesAtTheSameSize)
{
    // 20000 frames are fed once. Each window is then set on the same analyser without new input.
    const std::vector<double> x = Tone({1234.5, -12.0, {}, -100.0}, kRate, 20000);
    LiveSettings s;
    s.FftSize = 8192;
    LiveAnalysis a = Fed(x, s);
    for (const FftWindow w :
         {FftWindow::Rectangular, FftWindow::Hann, FftWindow::FlatTop, FftWindow::BlackmanHarris7}) {
        SCOPED_TRACE(static_cast<int>(w));
        s.Window = w;
        a.Configure(s);
        const auto frame = a.Analyse();
        // A new analyser fed the same samples with the same settings gives the spectrum to compare
        // against. Equality is exact, so Configure must re-window the samples already held.
        const auto fresh = Fed(x, s).Analyse();
        ASSERT_TRUE(frame && fresh);
        EXPECT_EQ(frame->Channels[0].SpectrumPower, fresh->Channels[0].SpectrumPower);
    }
}

// How many frames, 36 ms of input apart as the window makes them, a
// changed input takes to read as its new tone: no more than its stretch
// takes to fill, and one frame.
TEST(LiveAnalysisTest, AChangedToneShowsOnceItsStretchHasPassed)
{
    const struct {
        ToneSpec Before, After;
    } cases[] = {
        {Noise(-90.0), {20.0, -10.0, {}, -100.0}},
        {{1000.0, -10.0, {}, -100.0}, {20.0, -10.0, {}, -100.0}},
        {{1000.0, -10.0, {}, -100.0}, {23.0, -30.0, {}, -110.0}},
        {{1000.0, -10.0, {}, -100.0}, {100.0, -10.0, {}, -100.0}},
        {{1000.0, -10.0, {}, -100.0}, {40.0, -10.0, {}, -100.0}},
        {{20.0, -10.0, {}, -100.0}, {1000.0, -10.0, {}, -100.0}},
        {{100.0, -10.0, {}, -100.0}, {5000.0, -10.0, {}, -100.0}},
        {{5000.0, -10.0, {}, -100.0}, {160.0, -10.0, {}, -100.0}},
        {{997.0, -10.0, {}, -100.0}, {19000.0, -10.0, {}, -100.0}},
        {{997.0, -10.0, {}, -100.0}, Noise(-60.0)},
    };
    // Each feed is 0.036 × 48000 = 1728 frames.
    const auto frame = static_cast<size_t>(0.036 * kRate);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Before.Hz << " Hz to " << c.After.Hz << " Hz");
        LiveSettings s;
        s.FftSize = kMinFftSize;
        LiveAnalysis a(kRate, 1, s);
        // One chunk is added and one frame analysed. When no frame can be made yet, an empty
        // readout is given.
        const auto feed = [&](const ToneSpec& t, double at) {
            const std::vector<float> block = Interleave(Tone(t, kRate, frame, at), 1);
            a.Add(block.data(), frame);
            const auto made = a.Analyse();
            return made ? made->Channels[0].Tone : ToneReadout();
        };
        // A silent tone reads as a noise figure with no frequency. Any other tone must read within
        // 0.1 % in frequency and 0.1 dB in level.
        const auto reads = [](const ToneReadout& r, const ToneSpec& t) {
            if (t.LevelDbfs < -300.0)
                return r.NoiseDbfs && !r.FrequencyHz;
            return r.FrequencyHz && std::fabs(*r.FrequencyHz - t.Hz) < 1e-3 * t.Hz &&
                   std::fabs(*r.LevelDbfs - t.LevelDbfs) < 0.1;
        };
        double at = 0.0;
        ToneReadout r;
        // Enough for 20 Hz's stretch to pass.
        for (int f = 0; f < 20; ++f, at += static_cast<double>(frame) / kRate)
            r = feed(c.Before, at);
        ASSERT_TRUE(reads(r, c.Before));
        // A low tone's stretch may be read up to kLongReadoutEvery late,
        // and it shows once two frames read it alike.
        const bool low = c.After.LevelDbfs > -300.0 && ReadoutSeconds(c.After.Hz) > kReadoutSeconds;
        const double stretch = low ? ReadoutSeconds(c.After.Hz) + kLongReadoutEvery : kReadoutSeconds;
        // The frame limit is the stretch in frames, rounded up, plus one, plus one more for a low
        // tone. A stretch of 0.1 s, for instance, would give ceil(2.78) + 1 = 4.
        const int most = static_cast<int>(std::ceil(stretch * kRate / static_cast<double>(frame))) + 1 + low;
        int frames = 0;
        // The loop feeds at least once. It ends when the new tone reads or once frames exceeds
        // most, so the check that follows catches the overrun.
        do {
            r = feed(c.After, at);
            at += static_cast<double>(frame) / kRate;
            ++frames;
            // While its stretch fills, a low tone shows no figure of
            // what it is not.
            if (low && r.FrequencyHz && !reads(r, c.After))
                EXPECT_TRUE(reads(r, c.Before)) << *r.FrequencyHz << " Hz, " << *r.LevelDbfs << " dBFS";
        } while (!reads(r, c.After) && frames <= most);
        EXPECT_LE(frames, most);
        // And stays.
        for (int f = 0; f < 6; ++f, at += static_cast<double>(frame) / kRate)
            EXPECT_TRUE(reads(feed(c.After, at), c.After)) << f;
    }
}

TEST(LiveAnalysisTest, TheOscilloscopeStartsAtARisingZeroCrossing)
{
    // 0.1 ms, 1 ms and 10 ms per division.
    for (const double perDivision : {0.0001, 0.001, 0.01}) {
        SCOPED_TRACE(perDivision);
        LiveSettings s;
        s.FftSize = 4096;
        s.ScopeSecondsPerDivision = perDivision;
        LiveAnalysis a = Fed(Tone({440.0, -6.0, {}, -400.0}, kRate, 50000), s);
        const auto frame = a.Analyse();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->Triggered);
        const std::vector<float>& trace = frame->Channels[0].Scope;
        ASSERT_EQ(trace.size(), frame->ScopeFrames);
        // The trace covers all divisions: per division × kScopeDivisions × rate, rounded. E.g. 1
        // ms × 48000 gives 48 frames per division.
        EXPECT_EQ(frame->ScopeFrames,
                  static_cast<size_t>(std::lround(perDivision * kScopeDivisions * kRate)));
        EXPECT_GE(trace[0], 0.0f);
        // The bound 0.5 × 2π × 440/48000 ≈ 0.029 is about one sample's rise of a sine peaking at
        // -6 dBFS (0.501) at its crossing. The trace must therefore start within a sample after
        // the rising zero crossing.
        EXPECT_LT(trace[0], 0.5f * 2.0f * std::numbers::pi * 440.0 / kRate);
        EXPECT_GT(trace[1], trace[0]);
    }
    LiveSettings s;
    s.FftSize = 4096;
    // 8000 frames of silence fill a 4096-point block, so a frame is made, but it has no crossing
    // to trigger on.
    LiveAnalysis silent = Fed(std::vector<double>(8000, 0.0), s);
    EXPECT_FALSE(silent.Analyse()->Triggered);
}

TEST(LiveAnalysisTest, TheMetersReadPeakRmsHoldAndClip)
{
    LiveSettings s;
    s.FftSize = 4096;
    LiveAnalysis a(kRate, 1, s);
    const auto add = [&a](const std::vector<double>& x) {
        const std::vector<float> f = Interleave(x, 1);
        a.Add(f.data(), x.size());
        return a.Analyse();
    };
    // 9600 frames at -6 dBFS. RMS reads -6 too, so RMS is scaled so that a sine's RMS reads as its
    // peak level.
    auto frame = add(Tone({1000.0, -6.0, {}, -400.0}, kRate, 9600));
    EXPECT_NEAR(frame->Channels[0].PeakDbfs, -6.0, 0.01);
    EXPECT_NEAR(frame->Channels[0].RmsDbfs, -6.0, 0.01);
    EXPECT_FALSE(frame->Channels[0].Clipped);
    // Quieter: the peak holds, for the hold time.
    frame = add(Tone({1000.0, -20.0, {}, -400.0}, kRate, 4800));
    EXPECT_NEAR(frame->Channels[0].PeakDbfs, -20.0, 0.01);
    EXPECT_NEAR(frame->Channels[0].PeakHoldDbfs, -6.0, 0.01);
    // One hold time plus 10 frames lets the held peak fall to the current level.
    frame = add(Tone({1000.0, -20.0, {}, -400.0}, kRate, static_cast<size_t>(kHoldSeconds * kRate) + 10));
    EXPECT_NEAR(frame->Channels[0].PeakHoldDbfs, -20.0, 0.01);
    // A full-scale square clips, and the clip shows for the hold time.
    std::vector<double> square(4800);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 == 0 ? 1.0 : -1.0;
    EXPECT_TRUE(add(square)->Channels[0].Clipped);
    // 0.1 s of silence later, the clip still shows; after a whole hold time of silence it clears.
    EXPECT_TRUE(add(std::vector<double>(4800, 0.0))->Channels[0].Clipped);
    EXPECT_FALSE(
        add(std::vector<double>(static_cast<size_t>(kHoldSeconds * kRate), 0.0))->Channels[0].Clipped);
}

TEST(LiveAnalysisTest, HeardFramesCountFromTheFirstSound)
{
    LiveSettings s;
    s.FftSize = 4096;
    LiveAnalysis a(kRate, 2, s);
    const std::vector<float> silence(2 * 1000, 0.0f);
    a.Add(silence.data(), 1000);
    // Silence alone counts no heard frames.
    EXPECT_EQ(a.HeardFrames(), 0u);
    std::vector<float> sound(2 * 500, 0.0f);
    sound[2 * 200 + 1] = 0.25f;  // the second channel, frame 200
    a.Add(sound.data(), 500);
    // The first non-zero sample is frame 200 of the 500-frame chunk, on the second channel, so 500
    // − 200 = 300 frames count. Any channel starts the count.
    EXPECT_EQ(a.HeardFrames(), 300u);
    a.Add(silence.data(), 1000);
    // Once started, silence counts too: 300 + 1000 = 1300.
    EXPECT_EQ(a.HeardFrames(), 1300u);
    a.Restart();
    // Restart sets the count back to zero.
    EXPECT_EQ(a.HeardFrames(), 0u);
}

TEST(LiveAnalysisTest, SettingsOutsideTheirRangesAreRefused)
{
    LiveSettings good;
    // The default settings give no complaint.
    EXPECT_FALSE(CheckLiveSettings(good));
    // Each of the five bad copies changes one setting of the defaults, so any complaint comes from
    // that setting alone.
    std::vector<LiveSettings> bad(5, good);
    bad[0].FftSize = 3000;
    bad[1].FftSize = 131072;
    bad[2].Mode = Averaging::Frames, bad[2].Frames = 1;
    bad[3].Mode = Averaging::Exponential, bad[3].TimeConstantSeconds = 0.0;
    bad[4].ScopeSecondsPerDivision = 0.5;
    for (const LiveSettings& s : bad)
        EXPECT_TRUE(CheckLiveSettings(s));
}

}  // namespace
}  // namespace orv::analyser
