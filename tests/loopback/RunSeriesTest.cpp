// Several sweeps through the fake loop, one after the other, as one
// averaged result.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "generator/audioin/FakeWaveIn.h"
#include "generator/audioout/FakeWaveOut.h"
#include "generator/loopback/RunSeries.h"
#include "tests/audioout/QtSupport.h"
#include "tests/loopback/FakeLoop.h"
#include "tests/measure/DeviceModels.h"

namespace orv::measure {
namespace {

// Holds one run's fakes and everything the series reports through its signals; Run fills the
// vectors and counters, and the tests read them afterwards.
struct Series {
    FakeWaveOut out;
    FakeWaveIn in;
    std::vector<std::string> stages;
    // Each percentage from Progress, in the order it arrived; the first test expects it never to
    // fall and to end at 100.
    std::vector<int> progress;
    // Counts Finished signals, so a test can check that the series ended exactly once.
    int finished = 0;
    RunOutcome outcome;

    // Runs `sweeps` through a loop whose gain steps by 0.5 dB from one sweep
    // to the next: -3.5, -3 and -2.5 dB, again and again.
    void Run(int sweeps, bool failSecond = false)
    {
        orv::test::App();
        SweepSettings s;
        s.Length = 0.5;
        int calls = 0;
        // The fake loop calls this once per thing played: calls 0 and 1 are sweep 0's tone and
        // signal, calls 2 and 3 are sweep 1's, and so on.
        orv::test::FakeLoop loop(out, in, s.Rate, s.Channels, [&](const std::vector<double>& x) {
            // Each run plays the level check's tone, then the signal.
            const int sweep = calls++ / 2;
            std::vector<double> y = test::Delayed(x, 12.0);
            // With failSecond, only the second sweep's signal is lost at -200 dB. Its level check
            // passes, because calls is 3 there, which is odd. The signal comes at calls 4, which
            // is even, so that sweep's analysis fails.
            const double db =
                failSecond && sweep == 1 && calls % 2 == 0 ? -200.0 : -3.0 + 0.5 * (sweep % 3 - 1);
            for (double& v : y)
                v *= std::pow(10.0, db / 20.0);
            return y;
        });
        loop.StartInputClock();
        RunSeries series(out, -1, in, -1, s, {}, sweeps);
        QObject::connect(&series, &RunSeries::Stage,
                         [&](const QString& text) { stages.push_back(text.toStdString()); });
        QObject::connect(&series, &RunSeries::Progress, [&](int percent) { progress.push_back(percent); });
        QObject::connect(&series, &RunSeries::Finished, [&](const RunOutcome& o) {
            ++finished;
            outcome = o;
        });
        series.Start();
        // The step cap and the 60 s wait keep a series that never finishes from hanging the test;
        // it breaks out instead.
        for (int step = 0; step < 200000 && finished == 0; ++step) {
            orv::test::Deliver();
            // The stage count is taken before stepping so the wait below ends as soon as a new
            // stage arrives, and not only at Finished.
            const size_t before = stages.size();
            // Nothing left to drive: an analysis runs on its own thread.
            if (finished == 0 && !loop.Step() &&
                !orv::test::WaitFor([&] { return finished > 0 || stages.size() > before; }, 60000))
                break;
        }
        // Delivers the signals still queued when the loop stopped, so the last stages and progress
        // values are recorded.
        orv::test::Deliver();
    }
};

TEST(RunSeries, AveragesTheSweepsAndKeepsTheirSpread)
{
    Series series;
    series.Run(3);
    EXPECT_EQ(series.finished, 1);
    ASSERT_TRUE(series.outcome.Result) << series.outcome.Error;
    const Analysis& a = *series.outcome.Result;
    EXPECT_EQ(a.Sweeps, 3);
    const ChannelResult& r = a.Channels[0];
    // The expected gain is the mean of the three sweeps' power, not of their decibels: (0.4467 +
    // 0.5012 + 0.5623) / 3 = 0.5034, which is -2.98 dB.
    const double mean =
        10 * std::log10((std::pow(10.0, -0.35) + std::pow(10.0, -0.3) + std::pow(10.0, -0.25)) / 3);
    EXPECT_NEAR(r.GainDb, mean, 0.05);
    EXPECT_NEAR(r.LatencySamples, 12.0, 0.1);
    ASSERT_EQ(r.Spread.size(), r.Response.size());
    for (const SpreadPoint& p : r.Spread) {
        if (p.Hz < 40 || p.Hz > 18000)
            continue;
        // The spread across sweeps is the gap between the loudest and quietest sweep: -2.5 minus
        // -3.5 gives 1 dB at every frequency.
        EXPECT_NEAR(p.HighDb - p.LowDb, 1.0, 0.1) << p.Hz;
    }
    EXPECT_EQ(series.stages.front(), "Sweep 1 of 3: Checking the level");
    EXPECT_EQ(series.stages.back(), "Sweep 3 of 3: Analysing");
    // Three stages per sweep, over three sweeps.
    EXPECT_EQ(series.stages.size(), 9u);
    EXPECT_EQ(series.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(series.progress.begin(), series.progress.end()));
    // Both fake devices must be closed again once the series has finished.
    EXPECT_FALSE(series.out.IsOpen());
    EXPECT_FALSE(series.in.IsOpen());
}

TEST(RunSeries, OneSweepIsASingleMeasurementAndAFailedSweepEndsTheSeries)
{
    Series one;
    one.Run(1);
    ASSERT_TRUE(one.outcome.Result) << one.outcome.Error;
    EXPECT_EQ(one.outcome.Result->Sweeps, 1);
    // A single sweep has nothing to spread across, so Spread stays empty.
    EXPECT_TRUE(one.outcome.Result->Channels[0].Spread.empty());
    // With one sweep the stage text has no "Sweep n of m: " prefix.
    EXPECT_EQ(one.stages.front(), "Checking the level");

    Series failing;
    failing.Run(3, true);
    EXPECT_EQ(failing.finished, 1);
    EXPECT_FALSE(failing.outcome.Result);
    // rfind with position 0 only matches at the start, so this checks that the error begins with
    // the failing sweep's prefix.
    EXPECT_EQ(failing.outcome.Error.rfind("sweep 2 of 3: ", 0), 0u) << failing.outcome.Error;
    // The series stops at the second sweep's analysis; the third sweep never starts.
    EXPECT_EQ(failing.stages.back(), "Sweep 2 of 3: Analysing");
}

}  // namespace
}  // namespace orv::measure
