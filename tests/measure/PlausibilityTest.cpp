// Recordings that lost, repeated or gained sound on the way are refused, and
// the recordings of real devices are not.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "measure/Analysis.h"
#include "measure/Plausibility.h"

namespace orv::measure {
namespace {

struct Fault {
    const char* Name;
    double DropAt;    // share of the sweep where a block is lost; negative for none
    double RepeatAt;  // and where one is recorded twice
    double ToneDb;    // another program's tone in the middle of the sweep, dB below the sweep; 0 for none
    int64_t Frames;
};

test::Device Faulty(const SweepSettings& s, const Fault& f)
{
    return [s, f](const std::vector<double>& x) {
        const SignalLayout l = LayoutOf(s);
        std::vector<double> y = test::Delayed(x, 20.0);
        const auto at = [&](double share) {
            return y.begin() + l.SweepAt[0] +
                   static_cast<int64_t>(share * static_cast<double>(l.SweepFrames));
        };
        if (f.ToneDb != 0.0) {
            const double amplitude = std::pow(10.0, (s.LevelDb - f.ToneDb) / 20.0);
            const int64_t from = l.SweepAt[0] + l.SweepFrames / 2;
            for (int64_t i = 0; i < s.Rate / 10; ++i)
                y[static_cast<size_t>(from + i)] +=
                    amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / s.Rate);
        }
        // The later fault first, so that the earlier one's place holds.
        if (f.RepeatAt >= 0.0) {
            const auto where = at(f.RepeatAt);
            const std::vector<double> block(where - f.Frames, where);
            y.insert(where, block.begin(), block.end());
            y.resize(x.size());
        }
        if (f.DropAt >= 0.0) {
            y.erase(at(f.DropAt), at(f.DropAt) + f.Frames);
            y.resize(x.size(), 0.0);
        }
        return y;
    };
}

// Each fault is refused by the check that sees it; the same recording
// without the fault is taken.
TEST(MeasurePlausibility, ALostRepeatedOrAddedSoundIsRefusedNamingWhatShowsIt)
{
    struct Case {
        Fault F;
        double Length;
        const char* Reason;
    };
    const char* smeared = "impulse response of the recording is smeared";
    const char* unexplained = "holds a sound the measured response does not explain";
    // A block lost or repeated alone moves the second marker too.
    const char* drift = "ppm apart";
    const Case cases[] = {
        {{"a block lost", 0.5, -1, 0, 480}, 0.5, drift},
        {{"a block repeated", -1, 0.5, 0, 480}, 5.0, drift},
        {{"a block lost and a later one repeated", 0.4, 0.6, 0, 480}, 0.5, smeared},
        {{"a block lost and a later one repeated", 0.4, 0.6, 0, 480}, 5.0, smeared},
        {{"a short block lost and a later one repeated", 0.4, 0.6, 0, 32}, 0.5, unexplained},
        {{"a short block lost and a later one repeated", 0.4, 0.6, 0, 32}, 5.0, unexplained},
        {{"another program's tone 20 dB below the sweep", -1, -1, 20, 0}, 5.0, unexplained},
        {{"none", -1, -1, 0, 0}, 0.5, nullptr},
        {{"none", -1, -1, 0, 0}, 5.0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.F.Name << " in a sweep of " << c.Length << " s");
        SweepSettings s;
        s.Length = c.Length;
        const AnalysisOutcome out = Analyse(s, test::Recorded(s, {Faulty(s, c.F)}), {});
        ASSERT_TRUE(out.Result) << out.Error;
        const std::optional<std::string> doubt = Implausible(*out.Result);
        if (!c.Reason) {
            EXPECT_EQ(doubt, std::nullopt);
            continue;
        }
        ASSERT_TRUE(doubt);
        EXPECT_NE(doubt->find(c.Reason), std::string::npos) << *doubt;
    }
}

// A dropout (10 ms of silence in place of the sound, nothing shifted) is
// refused wherever it falls in the sweep, its first moments included, or
// leaves the response as it was. Its last 10 ms have no sound after them: a
// sweep cut short there looks like a device that stops the band.
TEST(MeasurePlausibility, ADropoutAnywhereInTheSweepIsRefusedOrHarmless)
{
    for (const double length : {0.5, 5.0}) {
        SweepSettings s;
        s.Length = length;
        const SignalLayout l = LayoutOf(s);
        const test::Device device = [](const std::vector<double>& x) {
            return test::WithNoise(test::Gain(-6)(x), 3e-5, 5);
        };
        const AnalysisOutcome clean = Analyse(s, test::Recorded(s, {device}), {});
        ASSERT_TRUE(clean.Result) << clean.Error;
        const int64_t gap = s.Rate / 100;
        for (int i = 0; i < 24; ++i) {
            const int64_t at = l.SweepAt[0] + (l.SweepFrames - 2 * gap) * i / 23;
            SCOPED_TRACE(testing::Message() << "a sweep of " << length << " s, the dropout at "
                                            << static_cast<double>(at - l.SweepAt[0]) / s.Rate << " s");
            const AnalysisOutcome out =
                Analyse(s, test::Recorded(s, {[&](const std::vector<double>& x) {
                                              std::vector<double> y = device(x);
                                              std::fill(y.begin() + at, y.begin() + at + gap, 0.0);
                                              return y;
                                          }}),
                        {});
            if (!out.Result || Implausible(*out.Result))
                continue;
            const std::vector<ResponsePoint>& got = out.Result->Channels[0].Response;
            const std::vector<ResponsePoint>& truth = clean.Result->Channels[0].Response;
            ASSERT_EQ(got.size(), truth.size());
            double worst = 0.0, worstHz = 0.0;
            for (size_t k = 0; k < got.size(); ++k)
                if (got[k].Hz >= s.From && got[k].Hz <= s.To && std::fabs(got[k].Db - truth[k].Db) > worst) {
                    worst = std::fabs(got[k].Db - truth[k].Db);
                    worstHz = got[k].Hz;
                }
            EXPECT_LT(worst, 0.5) << "accepted, the response off by " << worst << " dB at " << worstHz
                                  << " Hz";
        }
    }
}

// A device with a reverberation's tail (noise decaying by 60 dB in 0.2 s)
// is no fault while the tail holds up to a third of the direct sound's
// energy.
TEST(MeasurePlausibility, AReverberationsTailIsTakenUpToAThirdOfTheDirectSound)
{
    for (const double tailDb : {-20.0, -10.0, -5.0}) {
        SCOPED_TRACE(testing::Message() << "the tail " << tailDb << " dB against the direct sound");
        SweepSettings s;
        s.Length = 0.5;
        const size_t length = static_cast<size_t>(0.2 * s.Rate);
        std::vector<double> h = test::WithNoise(std::vector<double>(length, 0.0), 1.0, 9);
        double energy = 0.0;
        for (size_t i = 0; i < length; ++i) {
            h[i] *= std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(length));
            energy += h[i] * h[i];
        }
        for (double& v : h)
            v *= std::sqrt(std::pow(10.0, tailDb / 10.0) / energy);
        h[0] = 1.0;
        const AnalysisOutcome out = Analyse(
            s, test::Recorded(s, {[&](const std::vector<double>& x) {
                                  std::vector<double> y(x.size(), 0.0);
                                  for (size_t n = 0; n < x.size(); ++n)
                                      for (size_t k = 0; x[n] != 0.0 && k < length && n + k < y.size(); ++k)
                                          y[n + k] += x[n] * h[k];
                                  return y;
                              }}),
            {});
        ASSERT_TRUE(out.Result) << out.Error;
        EXPECT_EQ(Implausible(*out.Result), std::nullopt);
    }
}

// A result read back from a file or averaged was judged when it was
// measured; without the judgement it passes on its drift alone.
TEST(MeasurePlausibility, AResultWithoutItsFitIsJudgedByItsDrift)
{
    Analysis a;
    a.Channels.resize(2);
    EXPECT_EQ(Implausible(a), std::nullopt);
    a.Channels[1].DriftPpm = -600.0;
    const std::optional<std::string> doubt = Implausible(a);
    ASSERT_TRUE(doubt);
    EXPECT_NE(doubt->find("channel 2 shows the clocks -600 ppm apart"), std::string::npos) << *doubt;
}

}  // namespace
}  // namespace orv::measure
