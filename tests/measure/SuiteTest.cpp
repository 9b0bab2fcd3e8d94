// The suite's analysis against simulated devices whose figures follow from
// theory, the path checks against the faults they name, and recordings it
// must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "SuiteRecordings.h"
#include "measure/ReportHtml.h"
#include "measure/Suite.h"

namespace orv::measure {
namespace {

using Path = test::SuitePath;

// Every channel through the same device.
Path Each(const test::Device& device)
{
    // The lambda copies the device into itself, so the returned Path stays valid after a temporary
    // device passed by the caller is gone. It takes the channels by value and replaces each one in
    // place, and every channel goes through the same device without reaching the others.
    return [device](std::vector<std::vector<double>> x) {
        for (auto& channel : x)
            channel = device(channel);
        return x;
    };
}

// Records the suite through the path and analyses the recording with the same settings. A refused
// recording counts as a test failure, with the analysis's error text. A default SuiteResult is
// still returned, so the caller's size assertions on Channels fail cleanly instead of
// dereferencing an empty result.
SuiteResult Measure(const SuiteSettings& s, const Path& path, const SuiteOptions& o = {})
{
    const SuiteOutcome out = AnalyseSuite(s, test::RecordSuite(s, path), o);
    EXPECT_TRUE(out.Result) << out.Error;
    return out.Result ? *out.Result : SuiteResult{};
}

// Returns the flag of the first check whose Field matches. A field that no check carries is
// recorded as a failure rather than read as "no warning", so a misspelt name cannot pass
// unnoticed.
bool Warns(const SuiteResult& r, const std::string& field)
{
    for (const PathCheck& p : r.Path)
        if (p.Field == field)
            return p.Warning;
    ADD_FAILURE() << "no check " << field;
    return false;
}

// Keeps the order of r.Path, so a comparison against an expected vector depends on that order. An
// empty vector means no check warned.
std::vector<std::string> Warnings(const SuiteResult& r)
{
    std::vector<std::string> w;
    for (const PathCheck& p : r.Path)
        if (p.Warning)
            w.push_back(p.Field);
    return w;
}

// Amplitude decibels to a linear ratio: -6 dB gives about 0.501, and -1 dB gives about 0.891.
double FromDb(double db)
{
    return std::pow(10.0, db / 20);
}

TEST(SuiteAccuracy, APerfectPathAtSeveralRatesGivesCleanFiguresAndNoWarning)
{
    struct Case {
        int32_t Rate;
        int32_t Channels;
    };
    // The mono cases check that no crosstalk is reported, and 22050 Hz checks that CCIF is left
    // out. The 37.5-sample delay is a half-sample shift that a perfect path may add without
    // changing any figure.
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{96000, 2}, Case{22050, 1}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " channels");
        const SuiteSettings s{c.Rate, c.Channels};
        // Each with a pure delay: nothing but latency differs from the signal played.
        const SuiteResult r =
            Measure(s, Each([](const std::vector<double>& x) { return test::Delayed(x, 37.5); }));
        ASSERT_EQ(r.Channels.size(), static_cast<size_t>(c.Channels));
        EXPECT_EQ(Warnings(r), std::vector<std::string>{});
        for (const SuiteChannel& ch : r.Channels) {
            // The tone is expected back at -1 dBFS within a thousandth of a decibel, because the
            // path changes no level.
            EXPECT_NEAR(ch.Fundamental.LevelDbfs, -1.0, 0.001);
            EXPECT_NEAR(ch.FrequencyErrorPpm, 0.0, 0.01);
            EXPECT_LT(ch.ThdNDb, -130.0);
            // Rounding to 32-bit floats stands clear as harmonics where the
            // tone repeats after a few samples, and stays noise elsewhere.
            EXPECT_LT(ch.ThdDb.value_or(-200.0), -130.0);
            // SMPTE is expected at every rate in the list, including 22050 Hz.
            EXPECT_EQ(ch.ImdSmptePercent.has_value(), true);
            EXPECT_LT(*ch.ImdSmptePercent, 1e-5);
            // 22.05 kHz has no room for the CCIF products.
            EXPECT_EQ(ch.ImdCcifDb.has_value(), c.Rate >= 44100);
            // The test expects thirteen linearity steps, each with a deviation and each flat to
            // 0.01 dB on a lossless path.
            ASSERT_EQ(ch.LinearityDb.size(), 13u);
            for (const auto& [set, deviation] : ch.LinearityDb) {
                ASSERT_TRUE(deviation) << set;
                EXPECT_NEAR(*deviation, 0.0, 0.01) << set;
            }
            // A lower bound only, since the number of distortion points may grow with the rate.
            EXPECT_GE(ch.Distortion.size(), 7u);
        }
        // Crosstalk exists only for two channels; with no leak at all it reads below -200 dB.
        EXPECT_EQ(r.CrosstalkLeftToRightDb.has_value(), c.Channels == 2);
        if (c.Channels == 2) {
            // Guarded by the channel count, so the optional is only dereferenced where the line
            // above expects it to be set.
            EXPECT_LT(*r.CrosstalkLeftToRightDb, -200.0);
        }
    }
}

TEST(SuiteAccuracy, NoiseOfKnownLevelGivesNoiseSnrDynamicRangeAndThdNWithinHalfADecibel)
{
    // Three noise levels 20 dB apart, all well below the tone, so each figure is limited by the
    // added noise alone.
    for (const double db : {-110.0, -90.0, -70.0}) {
        SCOPED_TRACE(testing::Message() << db << " dBFS");
        const SuiteSettings s{48000, 1};
        // A fixed seed of 5 keeps the noise and its figures the same on every run.
        const SuiteResult r =
            Measure(s, Each([&](const std::vector<double>& x) { return test::WithNoise(x, FromDb(db), 5); }));
        ASSERT_EQ(r.Channels.size(), 1u);
        const SuiteChannel& ch = r.Channels[0];
        // White noise over 24 kHz: the band from 20 Hz to 20 kHz holds 19980 / 24000 of its power,
        // and A-weighting over that band leaves 10 log10(0.6077) = -2.16 dB of it (the curve's mean square).
        const double inBand = db + 10 * std::log10(19980.0 / 24000.0);
        // Worked example at -90 dBFS: -90 + 10 log10(0.8325) = -90.80 dBFS in band.
        EXPECT_NEAR(ch.NoiseDbfs, inBand, 0.5);
        // SNR is taken against a full-scale sine, whose power lies 3.0103 dB below its peak. At
        // -90 dBFS this gives -3.01 + 90.80 = 87.79 dB.
        EXPECT_NEAR(ch.SnrDb, -3.0103 - inBand, 0.5);
        // THD+N is taken against the -1 dBFS tone, whose power is -4.01 dB. At -90 dBFS this gives
        // -90.80 + 4.01 = -86.79 dB.
        EXPECT_NEAR(ch.ThdNDb, inBand - (-1 - 3.0103), 0.5);
        ASSERT_TRUE(ch.DynamicRangeDb);
        // Dynamic range uses the A-weighted noise against a full-scale sine, unlike SNR, which
        // uses the unweighted band.
        EXPECT_NEAR(*ch.DynamicRangeDb, -ch.NoiseDbfsA - 3.0103, 0.5);
        // White noise loses power under the weighting, so the A-weighted figure must come out
        // lower.
        EXPECT_LT(ch.NoiseDbfsA, ch.NoiseDbfs);
        EXPECT_EQ(Warnings(r), std::vector<std::string>{});
    }
}

// THD counts a harmonic that stands clear of the noise beside it, and not
// the noise's own reading where the harmonic would be.
TEST(SuiteAccuracy, ThdCountsOnlyHarmonicsThatStandClearOfTheNoise)
{
    struct Case {
        double HarmonicDb;
        double NoiseDbfs;
        bool Counted;
    };
    // The first two cases put the harmonic 50 and 40 dB above the noise. The last two bury it 50
    // dB and 240 dB below.
    for (const Case c :
         {Case{-80, -130, true}, Case{-100, -140, true}, Case{-130, -80, false}, Case{-300, -60, false}}) {
        // The trace names both the harmonic and the noise, so a failure shows which pair did it.
        SCOPED_TRACE(testing::Message() << c.HarmonicDb << " dB in " << c.NoiseDbfs << " dBFS of noise");
        // y = x + a2 x^2: a 2nd harmonic of a2 A / 2 against A.
        const double a2 = 2 * FromDb(c.HarmonicDb) / FromDb(-1);
        // Solving a2 A / 2 = r for a2 gives a2 = 2 r / A. At -80 dB, with A = 0.891, a2 is about
        // 2.24e-4. The lambda takes the channel by value because it edits it in place, and the
        // noise seed 7 is fixed.
        const SuiteResult r = Measure(SuiteSettings{48000, 1}, Each([&](std::vector<double> x) {
                                          for (double& v : x)
                                              v += a2 * v * v;
                                          return test::WithNoise(x, FromDb(c.NoiseDbfs), 7);
                                      }));
        ASSERT_EQ(r.Channels.size(), 1u);
        const SuiteChannel& ch = r.Channels[0];
        // An unmeasured THD must be an empty optional, not a small number.
        EXPECT_EQ(ch.ThdDb.has_value(), c.Counted);
        // Checking ThdDb as well keeps a failed has_value expectation from turning into a bad
        // dereference.
        if (c.Counted && ch.ThdDb) {
            EXPECT_NEAR(*ch.ThdDb, c.HarmonicDb, 0.5);
        }
        // The summary text must show either a decibel figure or the below-the-noise wording,
        // matching whether THD was counted.
        EXPECT_NE(SuiteSummaryText(r).find(c.Counted ? " dB\n" : "THD              below the noise"),
                  std::string::npos);
    }
}

TEST(SuiteAccuracy, ChannelMixingOfKnownCrosstalkWithinHalfADecibelBothWays)
{
    struct Case {
        double LeftToRightDb;
        double RightToLeftDb;
    };
    for (const Case c : {Case{-40, -60}, Case{-100, -80}, Case{-70, -100}}) {
        SCOPED_TRACE(testing::Message() << c.LeftToRightDb << " / " << c.RightToLeftDb);
        // Channel mixing needs the whole path, so Each cannot be used here.
        const SuiteResult r = Measure(SuiteSettings{48000, 2}, [&](std::vector<std::vector<double>> x) {
            // The sums read from the untouched x, so the right-to-left leak does not carry the
            // left-to-right leak already added to y.
            std::vector<std::vector<double>> y = x;
            // Indexes both channels by the length of the first, which assumes the recording gives
            // them equal lengths.
            for (size_t i = 0; i < x[0].size(); ++i) {
                y[1][i] += FromDb(c.LeftToRightDb) * x[0][i];
                y[0][i] += FromDb(c.RightToLeftDb) * x[1][i];
            }
            return y;
        });
        // Both directions must be present for a stereo run.
        ASSERT_TRUE(r.CrosstalkLeftToRightDb && r.CrosstalkRightToLeftDb);
        EXPECT_NEAR(*r.CrosstalkLeftToRightDb, c.LeftToRightDb, 0.5);
        EXPECT_NEAR(*r.CrosstalkRightToLeftDb, c.RightToLeftDb, 0.5);
        // The leak does not depend on frequency, so every point across the band must show the set
        // level.
        ASSERT_GT(r.CrosstalkAcrossBand.size(), 25u);
        for (const CrosstalkPoint& p : r.CrosstalkAcrossBand) {
            EXPECT_NEAR(p.LeftToRightDb, c.LeftToRightDb, 0.5) << p.Hz << " Hz";
            EXPECT_NEAR(p.RightToLeftDb, c.RightToLeftDb, 0.5) << p.Hz << " Hz";
        }
        EXPECT_EQ(Warnings(r), std::vector<std::string>{});
    }
}

TEST(SuiteAccuracy, StaticCurvesHarmonicsAndIntermodulationWithinHalfADecibel)
{
    // y = x + a2 x^2 + a3 x^3 at 96 kHz, where no product aliases.
    struct Case {
        double A2;
        double A3;
    };
    // The three cases are both terms, a second-order term alone, and a third-order term alone.
    for (const Case c : {Case{1e-2, 1e-3}, Case{1e-5, 0.0}, Case{0.0, 1e-4}}) {
        SCOPED_TRACE(testing::Message() << c.A2 << ", " << c.A3);
        // Running at 96 kHz keeps every harmonic and intermodulation product below half the rate.
        const SuiteResult r = Measure(SuiteSettings{96000, 1}, Each([&](std::vector<double> x) {
                                          for (double& v : x)
                                              v += c.A2 * v * v + c.A3 * v * v * v;
                                          return x;
                                      }));
        ASSERT_EQ(r.Channels.size(), 1u);
        const SuiteChannel& ch = r.Channels[0];
        // The tone's peak amplitude at -1 dBFS, about 0.891.
        const double a = FromDb(-1);
        // Harmonic 2 of a A cos: a2 A^2 / 2; harmonic 3: a3 A^3 / 4; the
        // fundamental A + 3 a3 A^3 / 4.
        const double h2 = c.A2 * a * a / 2, h3 = c.A3 * a * a * a / 4, f = a + 0.75 * c.A3 * a * a * a;
        // THD is the harmonics' combined amplitude over the compressed fundamental. For A2 = 1e-2
        // and A3 = 0: h2 = 0.01 × 0.794 / 2 = 0.00397, and 0.00397 / 0.891 gives -47.0 dB.
        ASSERT_TRUE(ch.ThdDb);
        EXPECT_NEAR(*ch.ThdDb, 20 * std::log10(std::hypot(h2, h3) / f), 0.5);
        // SMPTE uses a low tone and a high tone at 4:1, whose sum peaks at a.
        const double low = 0.8 * a, high = 0.2 * a;
        // The sidebands beside the high tone: a2 × low × high from the square term, and 0.75 a3 ×
        // low² × high from the cube term.
        const double first = c.A2 * low * high, second = 0.75 * c.A3 * low * low * high;
        // The high tone's own amplitude, changed by the cube term through its own level and the
        // low tone's.
        const double carrier = high + c.A3 * (0.75 * high * high * high + 1.5 * low * low * high);
        ASSERT_TRUE(ch.ImdSmptePercent);
        // The percentage is turned into a ratio and compared in decibels. The factor 2 counts the
        // sidebands on both sides of the carrier.
        EXPECT_NEAR(20 * std::log10(*ch.ImdSmptePercent / 100),
                    20 * std::log10(std::sqrt(2 * first * first + 2 * second * second) / carrier), 0.5);
        // CCIF uses two equal tones, each at half of a, so their sum peaks at a.
        const double each = 0.5 * a;
        // The square term gives the difference tone. The cube term gives the two products at 2f1 -
        // f2 and 2f2 - f1.
        const double difference = c.A2 * each * each, third = 0.75 * c.A3 * each * each * each;
        // Each tone grows by (3/4 + 3/2) a3 each², the cube term's gain from itself and from the
        // other tone.
        const double tone = each * (1 + 2.25 * c.A3 * each * each);
        ASSERT_TRUE(ch.ImdCcifDb);
        // A power ratio: the difference tone and both third-order products over the power of the
        // two tones.
        EXPECT_NEAR(*ch.ImdCcifDb,
                    10 * std::log10((difference * difference + 2 * third * third) / (2 * tone * tone)), 0.5);
    }
}

TEST(SuiteAccuracy, ResamplingByAKnownRatioGivesTheFrequencyErrorWithinAPartPerMillion)
{
    // Both signs are tested. Only 1500 ppm lies beyond the 1000 ppm at which the check warns.
    for (const double ppm : {-80.0, 0.0, 250.0, 1500.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        const SuiteResult r =
            Measure(SuiteSettings{48000, 2},
                    Each([&](const std::vector<double>& x) { return test::Resampled(x, ppm); }));
        ASSERT_EQ(r.Channels.size(), 2u);
        // The expected error reads the measured frequency as 1 / (1 + ppm·1e-6) of nominal. At 250
        // ppm this gives 1/1.00025 - 1, about -249.94 ppm.
        for (const SuiteChannel& ch : r.Channels)
            EXPECT_NEAR(ch.FrequencyErrorPpm, (1.0 / (1.0 + ppm * 1e-6) - 1.0) * 1e6, 1.0);
        // The rate check warns only when the magnitude exceeds 1000 ppm.
        EXPECT_EQ(Warns(r, "rate_error"), std::fabs(ppm) > 1000.0);
    }
}

TEST(SuiteAccuracy, ThePathChecksNameWhatChangedTheSignal)
{
    struct Case {
        const char* Name;
        Path Device;
        std::vector<std::string> Expected;
    };
    // Applied twice below, this becomes a fourth-order fall above 15 kHz.
    const test::Biquad lowPass = test::Biquad::LowPass(15000, 0.707, 48000);
    // Each device is expected to raise exactly the one warning it is named for, and no other.
    const Case cases[] = {
        {"a level control at -6 dB", Each(test::Gain(-6)), {"level_change"}},
        {"a hard clip at 0.95",
         Each([](std::vector<double> x) {
             for (double& v : x)
                 v = std::clamp(v, -0.95, 0.95);
             return x;
         }),
         {"clipping"}},
        {"both channels inverted",
         Each([](std::vector<double> x) {
             for (double& v : x)
                 v = -v;
             return x;
         }),
         {"inverted"}},
        {"the channels swapped",
         [](std::vector<std::vector<double>> x) {
             // Swapping channels needs the whole path, so Each cannot be used here.
             std::swap(x[0], x[1]);
             return x;
         },
         {"channels_swapped"}},
        {"a band limit at 15 kHz",
         Each([&](const std::vector<double>& x) { return lowPass.Apply(lowPass.Apply(x)); }),
         {"band_limit"}},
        {"images 0.3 times the rate away",
         Each([](std::vector<double> x) {
             // Multiplying by 1 + 1e-4 cos(2π·0.3·i) places small copies of each tone 0.3 times
             // the rate above and below it.
             for (size_t i = 0; i < x.size(); ++i)
                 x[i] += 1e-4 * std::cos(2 * std::numbers::pi * 0.3 * static_cast<double>(i)) * x[i];
             return x;
         }),
         {"images"}},
        {"a rate converted 0.2 % wrong",
         Each([](const std::vector<double>& x) { return test::Resampled(x, 2000); }),
         {"rate_error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stereo at 48 kHz, so both the swap case and the inversion case have two channels to
        // compare.
        const SuiteResult r = Measure(SuiteSettings{48000, 2}, c.Device);
        EXPECT_EQ(Warnings(r), c.Expected);
        // Also guards the indexing into the second channel on the next line.
        ASSERT_EQ(r.Channels.size(), 2u);
        // The figures stay those of the channels as played.
        EXPECT_NEAR(r.Channels[0].Fundamental.Hz, r.Channels[1].Fundamental.Hz, 1e-6);
    }
}

// What the sound server told of a live run's devices against the streams'
// format: each change in one sentence, the devices' channels beside the
// sweep's figures, and the formats in the JSON.
TEST(SuiteAccuracy, TheGraphCheckNamesWhatTheSoundServerDoesToTheStreams)
{
    // A planar float sink against an interleaved float stream at the same rate and channel count.
    // The first case expects no warning for this pair.
    const ServerFormat floatSink{"F32P", 32, true, 48000, 2};
    const ServerFormat stream{"F32", 32, true, 48000, 2};
    struct Case {
        const char* Name;
        ServerGraph Graph;
        ServerFormat Stream;
        bool Warning;
        std::vector<std::string> Said;
        std::optional<bool> Remixed;  // nothing when the devices' channels are not known
    };
    const Case cases[] = {
        {"float devices at the stream's rate",
         {floatSink, floatSink, 48000},
         stream,
         false,
         {"takes the streams as they are: the output F32P at 48000 Hz, the input F32P at 48000 Hz, the "
          "graph at 48000 Hz."},
         false},
        {"a graph that does not tell its rate",
         {floatSink, floatSink},
         stream,
         false,
         {"at 48000 Hz. It does not tell the rate its graph ran at: whether it resamples cannot be known."},
         false},
        {"a graph forced to 44.1 kHz under devices and streams at 48 kHz",
         {floatSink, floatSink, 44100},
         stream,
         true,
         {"The sound server changes the signal: the graph runs at 44100 Hz, the stream at 48000 Hz: the "
          "server resamples it."},
         false},
        {"only the graph's rate told",
         {std::nullopt, std::nullopt, 48000},
         stream,
         false,
         {"the graph at 48000 Hz. It does not tell the format of its devices."},
         std::nullopt},
        {"a 24-bit card",
         {ServerFormat{"S24_32LE", 24, false, 48000, 2}, floatSink},
         stream,
         false,
         {"as they are"},
         false},
        {"a 16-bit card",
         {ServerFormat{"S16LE", 16, false, 48000, 2}, floatSink},
         stream,
         true,
         {"the output takes S16LE: the stream's 32-bit float samples are cut to 16 bits"},
         false},
        {"a stream at 44.1 kHz in a 48 kHz graph",
         {floatSink, floatSink},
         ServerFormat{"F32", 32, true, 44100, 2},
         true,
         {"the output runs at 48000 Hz, the stream at 44100 Hz: the server resamples it; the input runs at "
          "48000 Hz"},
         false},
        {"one channel through a stereo sink",
         {floatSink, floatSink, 48000},
         ServerFormat{"F32", 32, true, 48000, 1},
         true,
         {"the output has 2 channels, the stream 1 channel: the server mixes them",
          "Its mix raises a signal alike on every channel by 3.01 dB, so the suite played that much lower"},
         true},
        {"only the output told",
         {floatSink, std::nullopt},
         stream,
         false,
         {"the output F32P at 48000 Hz."},
         std::nullopt},
        {"nothing told",
         {},
         stream,
         false,
         {"does not tell the format of its devices nor the rate its graph runs at: whether it changes the "
          "signal cannot be known."},
         std::nullopt},
    };
    // Measured once. Each case below works on a copy, so the check added by one case cannot leak
    // into the next.
    const SuiteResult measured = Measure(SuiteSettings{48000, 2}, Each(test::Gain(0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SuiteResult r = measured;
        // The test expects the check to be appended last to r.Path, as graph_format.
        AddGraphCheck(r, c.Graph, c.Stream);
        // A fatal assertion, so the Sentence and Warning lines below read the graph check and
        // nothing else.
        ASSERT_EQ(r.Path.back().Field, "graph_format");
        EXPECT_EQ(r.Path.back().Warning, c.Warning);
        for (const std::string& said : c.Said)
            EXPECT_NE(r.Path.back().Sentence.find(said), std::string::npos) << r.Path.back().Sentence;
        // DevicesOf is expected to be empty exactly where the case leaves Remixed unknown, that
        // is, where a device's format is not told.
        const auto devices = DevicesOf(c.Graph, c.Stream.Channels);
        EXPECT_EQ(devices ? std::optional<bool>(devices->Remixed) : std::nullopt, c.Remixed);
        // The JSON must carry the check's flag and a graph object in every case, even when nothing
        // was told.
        const std::string json = SuiteJsonText(r);
        EXPECT_NE(json.find(std::string("\"graph_format\": ") + (c.Warning ? "true" : "false")),
                  std::string::npos);
        EXPECT_NE(json.find("\"graph\": {\"output\": "), std::string::npos);
    }
    // A result that never went through AddGraphCheck must not mention a graph anywhere in its
    // JSON.
    EXPECT_EQ(SuiteJsonText(measured).find("graph"), std::string::npos) << "a file's analysis has no graph";
}

// The level PipeWire's channel mixer adds to a signal alike on every
// channel, out through the sink and back from the source: copying one
// channel to two keeps its level, summing two at -3.01 dB each adds 3.01 dB.
// The headroom a live run leaves is that gain where it raises the level.
TEST(SuiteAccuracy, TheServersMixGainAndTheHeadroomFollowTheStreamAndDeviceChannels)
{
    // 20 log10(2/√2) = 20 log10 √2, about 3.0103 dB: two copies of a signal, each at -3.01 dB,
    // summed.
    const double sum = 20.0 * std::log10(2.0 / std::numbers::sqrt2);
    // Devices differ only in channel count, so only the mix can change the gain.
    const auto device = [](int32_t channels) { return ServerFormat{"F32P", 32, true, 48000, channels}; };
    struct Case {
        const char* Name;
        int32_t Stream;
        std::optional<int32_t> Output, Input;
        std::optional<double> GainDb;
    };
    // The gain is unknown for a 5.1 sink and for an untold input, and there the headroom falls
    // back to 0 dB.
    const Case cases[] = {
        {"stereo through stereo", 2, 2, 2, 0.0},
        {"mono through mono", 1, 1, 1, 0.0},
        {"mono into a stereo sink, back from its stereo monitor", 1, 2, 2, sum},
        {"mono into a stereo sink, back from a mono microphone", 1, 2, 1, 0.0},
        {"stereo into a mono sink, back from its mono monitor", 2, 1, 1, sum},
        {"mono from a stereo source", 1, 1, 2, sum},
        {"mono into a 5.1 sink", 1, 6, 1, std::nullopt},
        {"the input not told", 1, 2, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ServerGraph g;
        if (c.Output)
            g.Output = device(*c.Output);
        if (c.Input)
            g.Input = device(*c.Input);
        // The presence of the gain is compared first, so the value is only dereferenced when both
        // sides have one.
        const std::optional<double> gain = MixGainDb(g, c.Stream);
        ASSERT_EQ(gain.has_value(), c.GainDb.has_value());
        if (gain) {
            EXPECT_NEAR(*gain, *c.GainDb, 1e-9);
        }
        // Headroom equals the mix gain, or 0 dB where the gain is unknown.
        EXPECT_NEAR(HeadroomDb(g, c.Stream), c.GainDb.value_or(0.0), 1e-9);
    }
}

// The graph's own rate names a resampler the devices' formats do not show,
// and beside them it says nothing more.
TEST(SuiteAccuracy, TheGraphsRateNamesAResamplerOnlyWhereTheDevicesDoNot)
{
    const ServerFormat sink{"F32P", 32, true, 48000, 2};
    const ServerFormat stream{"F32", 32, true, 48000, 2};
    const ServerFormat slower{"F32", 32, true, 44100, 2};
    struct Case {
        const char* Name;
        ServerGraph Graph;
        ServerFormat Stream;
        std::vector<std::string> Changes;
    };
    // The list is expected empty where every rate agrees, and empty as well where the graph's rate
    // is not told.
    const Case cases[] = {
        {"all at one rate", {sink, sink, 48000}, stream, {}},
        {"the graph forced lower",
         {sink, sink, 44100},
         stream,
         {"the graph runs at 44100 Hz, the stream at 48000 Hz: the server resamples it"}},
        {"the graph forced, the devices not told",
         {std::nullopt, std::nullopt, 96000},
         stream,
         {"the graph runs at 96000 Hz, the stream at 48000 Hz: the server resamples it"}},
        {"the stream slower than devices and graph",
         {sink, sink, 48000},
         slower,
         {"the output runs at 48000 Hz, the stream at 44100 Hz: the server resamples it",
          "the input runs at 48000 Hz, the stream at 44100 Hz: the server resamples it"}},
        {"the rate not told", {sink, sink}, stream, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Compared as whole vectors, so both the order of the sentences and their wording count.
        EXPECT_EQ(GraphChanges(c.Graph, c.Stream), c.Changes);
    }
    // The JSON carries the graph's rate, the mix's gain and the headroom.
    SuiteResult r = Measure(SuiteSettings{48000, 1}, Each(test::Gain(0)));
    // A 44.1 kHz graph with a mono stream into stereo devices gives one case with both a resampler
    // and a 3.01 dB mix gain.
    AddGraphCheck(r, {sink, sink, 44100}, ServerFormat{"F32", 32, true, 48000, 1});
    const std::string json = SuiteJsonText(r);
    // The mix gain is printed to five decimals, right after the graph's rate.
    EXPECT_NE(json.find("\"rate\": 44100, \"mix_gain_db\": 3.01029"), std::string::npos) << json;
    EXPECT_NE(json.find("\"headroom_db\": 3.01029"), std::string::npos) << json;
}

TEST(SuiteAccuracy, RecordingsItCannotMeasureAreRefusedWithTheReason)
{
    const SuiteSettings s{48000, 2};
    // A valid stereo recording; each refused case below is derived from it or recorded beside it.
    const Audio good = test::RecordSuite(s, Each(test::Gain(0)));
    Audio truncated = good;
    // Keeps two thirds of the samples, which cuts off the end of the suite.
    truncated.Samples.resize(truncated.Samples.size() * 2 / 3);
    // The plain sweep carries the suite's rate and channel count, so only its content marks it as
    // the wrong signal.
    Audio plainSweep;
    plainSweep.Rate = 48000;
    plainSweep.Channels = 2;
    {
        SweepSettings sweep;
        sweep.Channels = 2;
        const std::vector<float> x = MakeSignal(sweep);
        plainSweep.Samples = x;
    }
    // The same samples, labelled with another rate.
    Audio otherRate = good;
    otherRate.Rate = 44100;
    // A mono recording, analysed below against the stereo settings.
    const Audio otherChannels = test::RecordSuite(SuiteSettings{48000, 1}, Each(test::Gain(0)));
    // Doubling before clamping to ±1 drives the loudest parts past full scale.
    const Audio clipped = test::RecordSuite(s, Each([](std::vector<double> x) {
                                                for (double& v : x)
                                                    v = std::clamp(2.0 * v, -1.0, 1.0);
                                                return x;
                                            }));
    struct Case {
        const char* Name;
        // A reference to the locals above, which outlive the cases array.
        const Audio& Recording;
        const char* Words;
    };
    const Case cases[] = {
        {"cut short", truncated, "it was cut short"},
        {"the plain sweep", plainSweep, "the suite's sweep: "},
        {"another rate", otherRate, "another suite"},
        {"another number of channels", otherChannels, "another suite"},
        {"clipped", clipped, "clipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every recording is analysed against the same stereo 48 kHz settings, so the mismatch
        // lies in the recording itself.
        const SuiteOutcome out = AnalyseSuite(s, c.Recording, {});
        EXPECT_FALSE(out.Result);
        // Matched by a fragment of the error text, so the rest of the wording may change.
        EXPECT_NE(out.Error.find(c.Words), std::string::npos) << out.Error;
    }
}

TEST(SuiteSignal, HoldsItsPartsWhereTheLayoutSaysAndItsTextReadsBack)
{
    // Three valid settings, covering a low rate, mono and a high rate.
    for (const SuiteSettings s :
         {SuiteSettings{48000, 2}, SuiteSettings{8000, 1}, SuiteSettings{192000, 2}}) {
        // CheckSuite must give nothing for valid settings; at the end of the test it gives
        // something for 3 channels and for 4000 Hz.
        ASSERT_FALSE(CheckSuite(s));
        const SuiteLayout l = SuiteLayoutOf(s);
        const std::vector<float> x = MakeSuite(s);
        // The samples are interleaved: frames times channels.
        ASSERT_EQ(x.size(), static_cast<size_t>(l.TotalFrames * s.Channels));
        for (const SuitePart& p : l.Parts) {
            double peak = 0;
            // Reads channel 0 only, at i × Channels in the interleaved buffer.
            for (int64_t i = p.At; i < p.At + p.Frames; ++i)
                peak = std::max(peak, static_cast<double>(std::fabs(x[static_cast<size_t>(i * s.Channels)])));
            // Silence, and parts meant for the second channel, must leave channel 0 at exactly
            // zero.
            const bool plays = p.Kind != PartKind::Silence && p.Channel != 1;
            // A combined peak of -1 dBFS, or the step's level.
            if (plays)
                EXPECT_NEAR(20 * std::log10(peak), p.LevelDbfs, 0.05)
                    << static_cast<int>(p.Kind) << " " << p.Hz;
            else
                EXPECT_EQ(peak, 0.0);
        }
        // The settings written as text must read back with the same rate and channel count.
        const auto back = ParseSuiteText(SuiteText(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Rate, s.Rate);
        EXPECT_EQ(back->Channels, s.Channels);
    }
    EXPECT_TRUE(CheckSuite(SuiteSettings{48000, 3}));
    EXPECT_TRUE(CheckSuite(SuiteSettings{4000, 1}));
    // Text carrying only a header and a rate is rejected.
    EXPECT_FALSE(ParseSuiteText("orv-measure signal 1\nrate 48000\n"));
}

TEST(SuiteReport, ThePageStandsAloneEscapesWhatItQuotesAndGivesTheSpreadOfSeveralRuns)
{
    const SuiteSettings s{48000, 2};
    // Gains of -3 and -4 dB put the -1 dBFS tone at -4 and -5 dBFS, giving the -4.500 mean and the
    // range expected below.
    const SuiteResult one = Measure(s, Each(test::Gain(-3)));
    const SuiteResult other = Measure(s, Each(test::Gain(-4)));
    ReportHeader header;
    // Markup characters and quotes, which the page must escape.
    header.Output = "Card <A> & \"B\"";
    // A raw escape byte, which the page must show as the text \e.
    header.Input = "In\x1b[31m";
    header.Rate = 48000;
    header.Channels = 2;
    header.Date = "2026-01-02 03:04:05 UTC";
    header.Version = "9.9";
    // Two runs, so the page shows the mean of each figure with its range.
    const std::string page = ReportHtml(header, {one, other});
    // The page must load nothing from outside and carry no raw markup or control byte from the
    // header.
    for (const char* absent : {"<script", "src=", "href=", "url(", "@import", "Card <A>", "\x1b"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    for (const char* present : {"Card &lt;A&gt; &amp; &quot;B&quot;", "In\\e[31m", "2026-01-02 03:04:05 UTC",
                                "orv-measure (Orvana) 9.9", "(in 2 of 2 runs)",
                                "-4.500 dBFS<br><small>-5.000 dBFS to -4.000 dBFS</small>"})
        EXPECT_NE(page.find(present), std::string::npos) << present;
    // Both channels: the crosstalk plot too.
    size_t plots = 0;
    // Each search restarts one past the last match, so every <svg tag is counted once.
    for (size_t at = page.find("<svg "); at != std::string::npos; at = page.find("<svg ", at + 1))
        ++plots;
    // Eight plots for two channels, crosstalk included; ReportPlots must give the same count for a
    // single run.
    EXPECT_EQ(plots, 8u);
    EXPECT_EQ(ReportPlots({one}).size(), 8u);
    const std::string json = ReportJson({one, other});
    // Several runs are wrapped in a runs array, while one run's JSON equals the suite's own JSON.
    EXPECT_EQ(json.rfind("{\"runs\": [{", 0), 0u);
    EXPECT_EQ(ReportJson({one}), SuiteJsonText(one));
}

// The figure in a row of the report's table, as the page shows it.
std::string ReportCell(const std::string& page, const std::string& figure)
{
    // Finds the figure's cell and returns the text of the cell after it, up to the next </td>.
    const std::string head = "<td class=\"figure\">" + figure + "</td><td>";
    const size_t at = page.find(head);
    // A missing row gives a marker text that no formatted value can equal, so the comparison fails
    // and names the row.
    if (at == std::string::npos)
        return "no row " + figure;
    const size_t from = at + head.size();
    return page.substr(from, page.find("</td>", from) - from);
}

// Formats like the page's table: -72.345 with " dBFS" gives "-72.3 dBFS". Thirty-two characters
// hold any double printed this way.
std::string OneDecimal(double v, const char* unit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text + std::string(unit);
}

// White noise: its A-weighted level lies 2 dB below the unweighted one, and
// each row shows the figure it names.
TEST(SuiteReport, EachNoiseRowShowsItsOwnFigure)
{
    const SuiteSettings s{48000, 1};
    const SuiteResult r =
        Measure(s, Each([](const std::vector<double>& x) { return test::WithNoise(x, FromDb(-70), 3); }));
    ASSERT_EQ(r.Channels.size(), 1u);
    const SuiteChannel& ch = r.Channels[0];
    // A gap of more than 1 dB means a row showing the other noise figure would differ even at one
    // decimal.
    ASSERT_GT(ch.NoiseDbfs - ch.NoiseDbfsA, 1.0);
    ASSERT_TRUE(ch.DynamicRangeDb);
    // Only the tables, under an empty header.
    const std::string page = ReportTablesHtml(ReportHeader{}, {r});
    const struct {
        const char* Figure;
        double Value;
        const char* Unit;
    } rows[] = {{"Noise", ch.NoiseDbfs, " dBFS"},
                {"Noise, A-weighted", ch.NoiseDbfsA, " dBFS(A)"},
                {"Signal-to-noise ratio", ch.SnrDb, " dB"},
                {"Dynamic range", *ch.DynamicRangeDb, " dB"}};
    // The unit is part of the comparison, so each row must also carry its own unit.
    for (const auto& row : rows)
        EXPECT_EQ(ReportCell(page, row.Figure), OneDecimal(row.Value, row.Unit)) << row.Figure;
}

}  // namespace
}  // namespace orv::measure
