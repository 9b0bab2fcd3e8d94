// The live measurement on the fake devices wired into a simulated loopback:
// what the output plays passes through a device model into the input, with
// a known delay between the playback's start and the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/audioin/FakeWaveIn.h"
#include "generator/audioout/FakeWaveOut.h"
#include "generator/loopback/LoopbackRun.h"
#include "measure/Suite.h"
#include "tests/loopback/FakeLoop.h"
#include "tests/audioout/QtSupport.h"
#include "tests/measure/DeviceModels.h"

namespace orv::measure {
namespace {

using Model = orv::test::FakeLoop::Model;
using test::Gain;

// Listed as Loopback's first base, so out and in are built before FakeLoop, which holds references
// to them, and destroyed after it.
struct FakeDevices {
    FakeWaveOut out;
    FakeWaveIn in;
};

// A run on the fake devices wired into a loop, driven one step at a time.
class Loopback : public FakeDevices, public orv::test::FakeLoop {
public:
    // FakeLoop is handed the devices of the FakeDevices base, already built by then; the settings
    // are kept to build each run.
    Loopback(const SweepSettings& s, Model model)
        : FakeLoop(out, in, s.Rate, s.Channels, std::move(model)), settings_(s)
    {
        orv::test::App();
    }

    // Builds a run on the two devices, records its stages, progress and outcome through its
    // signals, and drives it step by step until it finishes; a run that never finishes leaves
    // finished at 0 and outcome as default-built.
    RunOutcome Run(const AnalysisOptions& options = {}, int outDevice = -1, int inDevice = -1)
    {
        // The input's clock starts at the same epoch as the output's pairings: with Delay 1234 and
        // the recording at 0 when the output opens, output frame 2400 is paired with the time of
        // input frame 3634, 1234 frames on, which is how a run can take the delay off the two
        // clocks.
        if (Clocks)
            StartInputClock();
        LoopbackRun run(out, outDevice, in, inDevice, settings_, options);
        run.SetStallLimit(StallLimit);
        // When set, the run plays it in place of the test signal; the last test shows such a run
        // ending after Measuring with no result and no error.
        if (Signal)
            run.PlaySignal(*Signal);
        // The slots write into this Loopback's fields; the run is local, so its connections go
        // with it when Run returns.
        QObject::connect(&run, &LoopbackRun::Stage,
                         [&](const QString& text) { stages.push_back(text.toStdString()); });
        QObject::connect(&run, &LoopbackRun::Progress, [&](int percent) { progress.push_back(percent); });
        // finished counts every Finished, so a test can tell a run that ends twice from one that
        // ends once.
        QObject::connect(&run, &LoopbackRun::Finished, [&](const RunOutcome& o) {
            ++finished;
            outcome = o;
        });
        run.Start();
        // The bound of 100000 steps keeps a run that never ends from hanging the test; finished
        // then stays 0 and the tests' checks on it fail.
        for (int step = 0; step < 100000 && finished == 0; ++step) {
            // Nothing left to drive: the analysis runs on its own thread, or
            // a device has stalled; until the run ends or starts over.
            const size_t calls = in.Calls().size();
            // Taking the count before the step lets the wait notice any new call on the input,
            // such as the Open of a run started over; with neither that nor a finish within 60 s,
            // the loop gives up.
            if (!Step(run) &&
                !orv::test::WaitFor([&] { return finished > 0 || in.Calls().size() != calls; }, 60000))
                break;
        }
        // Delivers what is still queued once the loop has ended, before outcome is read.
        orv::test::Deliver();
        return outcome;
    }

    // Called before every step until it returns true.
    std::function<bool(LoopbackRun&)> Hook;
    // Played in place of the test signal.
    std::optional<std::vector<float>> Signal;
    // Only the stall cases wait on the watchdog; a loaded machine must not.
    std::chrono::milliseconds StallLimit{60000};

    std::vector<std::string> stages;
    std::vector<int> progress;
    int finished = 0;
    RunOutcome outcome;

private:
    // Delivers queued events around the hook, so that what the hook did, such as a cancel, is seen
    // before the devices move; once finished it returns true without a device step, and Run's loop
    // then ends on finished.
    bool Step(LoopbackRun& run)
    {
        orv::test::Deliver();
        if (Hook && Hook(run))
            Hook = nullptr;
        orv::test::Deliver();
        if (finished > 0)
            return true;
        // Time passes for the watchdog while a stalled output's input records.
        if (OutputStalls)
            orv::test::WaitFor([&] { return finished > 0; }, 20);
        return FakeLoop::Step();
    }

    // A copy, kept to build each run.
    SweepSettings settings_;
};

// A half-second sweep on the given channels, the other settings left at their defaults.
SweepSettings Short(int32_t channels = 1)
{
    SweepSettings s;
    s.Length = 0.5;
    s.Channels = channels;
    return s;
}

// The model delays by 37.25 frames, shapes with a peaking filter and takes off 3 dB; the result
// must show all three, with or without the devices' clocks and on one or two channels.
TEST(LoopbackRun, MeasuresWhatTheLoopAddsAlignedByTheDeviceClocks)
{
    const test::Biquad filter = test::Biquad::Peaking(1000, 2.0, 6.0, 48000);
    struct Case {
        bool Clocks;
        // The output's first pairing is then off by 5000 frames against the later ones, yet the
        // latency expected stays 37.25, so that first pairing must not decide it.
        bool Settling;
        int32_t Channels;
        // In frames; for the case without clocks, 37.25 + 1234 = 1271.25.
        double ExpectedLatency;
    };
    // Without clocks the delay between writing and playing counts as latency.
    const Case cases[] = {{true, false, 1, 37.25},
                          {true, true, 1, 37.25},
                          {false, false, 1, 37.25 + 1234},
                          {true, false, 2, 37.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "clocks " << c.Clocks << " settling " << c.Settling << " channels " << c.Channels);
        Loopback loop(Short(c.Channels), [&](const std::vector<double>& x) {
            std::vector<double> y = filter.Apply(test::Delayed(x, 37.25));
            for (double& v : y)
                v *= std::pow(10.0, -3.0 / 20.0);
            return y;
        });
        loop.Clocks = c.Clocks;
        loop.SettlingClock = c.Settling;
        const RunOutcome o = loop.Run();
        EXPECT_EQ(loop.finished, 1);
        ASSERT_TRUE(o.Result) << o.Error;
        EXPECT_FALSE(o.Cancelled);
        ASSERT_EQ(o.Result->Channels.size(), static_cast<size_t>(c.Channels));
        for (const ChannelResult& r : o.Result->Channels) {
            EXPECT_NEAR(r.LatencySamples, c.ExpectedLatency, 0.1);
            // The filter's own magnitude at 1 kHz in dB, less the 3 dB the model takes off.
            EXPECT_NEAR(r.GainDb, 20 * std::log10(std::abs(filter.At(1000, 48000))) - 3.0, 0.1);
            for (const ResponsePoint& p : r.Response) {
                // Only 40 Hz to 18 kHz is held to the filter's curve, within 0.2 dB.
                if (p.Hz < 40 || p.Hz > 18000)
                    continue;
                EXPECT_NEAR(p.Db, 20 * std::log10(std::abs(filter.At(p.Hz, 48000))) - 3.0, 0.2)
                    << p.Hz << " Hz";
            }
        }
        EXPECT_EQ(loop.stages, (std::vector<std::string>{"Checking the level", "Measuring", "Analysing"}));
        EXPECT_EQ(loop.progress.front(), 0);
        EXPECT_EQ(loop.progress.back(), 100);
        // Progress runs from 0 to 100 and never goes back.
        EXPECT_TRUE(std::is_sorted(loop.progress.begin(), loop.progress.end()));
        EXPECT_EQ(o.Recording.Rate, 48000);
        EXPECT_EQ(o.Recording.Channels, c.Channels);
        // The recording's length: the layout's TotalFrames for this channel count plus the
        // MaxLatencyFrames of the one-channel layout.
        EXPECT_EQ(o.Recording.Frames(),
                  LayoutOf(Short(c.Channels)).TotalFrames + LayoutOf(Short()).MaxLatencyFrames);
        // The run leaves both devices closed once it has finished.
        EXPECT_FALSE(loop.out.IsOpen());
        EXPECT_FALSE(loop.in.IsOpen());
        EXPECT_EQ(loop.out.LastFormat().FormatTag, kFormatFloat);
        EXPECT_EQ(loop.out.LastFormat().Channels, c.Channels);
    }
}

// The device on one channel of a stereo loop, the others straight through:
// the loop asks the model for each channel in turn.
Model OnChannel(int channel, Model device)
{
    // The count is shared because the returned std::function may be copied; the loop asks the
    // model for channel 0 then channel 1 in each Feed, and the device applies when the count mod 2
    // equals channel, so calls 0, 1, 2 go to channels 0, 1, 0.
    return [calls = std::make_shared<int>(0), channel, device](const std::vector<double>& x) {
        return (*calls)++ % 2 == channel ? device(x) : x;
    };
}

// Compresses the level check's tone so that its peak reaches 0.99: a clip
// that never touches full scale.
std::vector<double> SoftClip(const std::vector<double>& x)
{
    // peak is the level check's amplitude at Short().LevelDb; at v = peak the curve gives 0.99 *
    // tanh(3) / tanh(3) = 0.99, and it flattens well before, so the tone is bent while no sample
    // reaches 1.
    const double peak = std::pow(10.0, Short().LevelDb / 20.0);
    std::vector<double> y(x);
    for (double& v : y)
        v = 0.99 * std::tanh(3.0 * v / peak) / std::tanh(3.0);
    return y;
}

// Each case spoils the level check's tone on one or all channels; the run must stop there, before
// the measuring open, naming the channel when there are two.
TEST(LoopbackRun, LevelCheckRefusesAClippingOrQuietInputBeforeTheSignalPlays)
{
    struct Case {
        const char* Name;
        Model Device;
        int32_t Channels;
        const char* Says;
    };
    const Case cases[] = {
        {"clips", Gain(20.0), 1, "The input clips at the level check; lower the level"},
        {"clamps at full scale",
         [](const std::vector<double>& x) {
             // Louder by 20 dB, then held to [-1, 1]: no sample goes above full scale, yet it must
             // still count as clipping.
             std::vector<double> y = Gain(20.0)(x);
             for (double& v : y)
                 v = std::clamp(v, -1.0, 1.0);
             return y;
         },
         1, "The input clips at the level check; lower the level"},
        {"quiet", Gain(-45.0), 1, "The input hears the level check at only -57.0 dBFS (below -50.0 dBFS)"},
        {"silent", [](const std::vector<double>& x) { return std::vector<double>(x.size(), 1e-9); }, 1,
         "The input hears nothing of the level check; check that the output"},
        {"soft clip", SoftClip, 1, "The input clips at the level check; lower the level"},
        {"first channel clips softly", OnChannel(0, SoftClip), 2,
         "Channel 1 of the input clips at the level check"},
        {"second channel clips softly", OnChannel(1, SoftClip), 2,
         "Channel 2 of the input clips at the level check"},
        {"second channel clips", OnChannel(1, Gain(20.0)), 2,
         "Channel 2 of the input clips at the level check"},
        {"first channel quiet", OnChannel(0, Gain(-45.0)), 2,
         "Channel 1 of the input hears the level check at only -57.0 dBFS"},
        {"second channel quiet", OnChannel(1, Gain(-45.0)), 2,
         "Channel 2 of the input hears the level check at only -57.0 dBFS"},
        {"first channel silent",
         OnChannel(0, [](const std::vector<double>& x) { return std::vector<double>(x.size(), 0.0); }), 2,
         "Channel 1 of the input hears nothing"},
        {"second channel silent",
         OnChannel(1, [](const std::vector<double>& x) { return std::vector<double>(x.size(), 0.0); }), 2,
         "Channel 2 of the input hears nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Loopback loop(Short(c.Channels), c.Device);
        const RunOutcome o = loop.Run();
        EXPECT_EQ(loop.finished, 1);
        EXPECT_FALSE(o.Result);
        EXPECT_FALSE(o.Cancelled);
        EXPECT_NE(o.Error.find(c.Says), std::string::npos) << o.Error;
        EXPECT_EQ(loop.out.OpenCount(), 1);  // the signal never played
        EXPECT_EQ(loop.stages, std::vector<std::string>{"Checking the level"});
        EXPECT_FALSE(loop.out.IsOpen());
        EXPECT_FALSE(loop.in.IsOpen());
    }
}

// Cancels (twice) once the run has reached the stage, while the output
// plays in the first two.
std::function<bool(LoopbackRun&)> CancelIn(Loopback& loop, const std::string& stage)
{
    // False until the run's latest stage is the one asked for and, for the two playing stages, the
    // output is open; the second Cancel checks that a repeated cancel still ends the run only
    // once.
    return [&loop, stage](LoopbackRun& run) {
        if (loop.stages.empty() || loop.stages.back() != stage ||
            (stage != "Analysing" && !loop.out.IsOpen()))
            return false;
        run.Cancel();
        run.Cancel();
        return true;
    };
}

// For each stage, a cancel there must end the run once, cancelled, with no result or error, and in
// that same stage.
TEST(LoopbackRun, CancelEndsEachStageOnceWithBothDevicesClosed)
{
    for (const std::string stage : {"Checking the level", "Measuring", "Analysing"}) {
        SCOPED_TRACE(stage);
        Loopback loop(Short(), Gain(0.0));
        loop.Hook = CancelIn(loop, stage);
        const RunOutcome o = loop.Run();
        EXPECT_EQ(loop.finished, 1);
        EXPECT_TRUE(o.Cancelled);
        EXPECT_FALSE(o.Result);
        EXPECT_TRUE(o.Error.empty());
        EXPECT_EQ(loop.stages.back(), stage);
        EXPECT_FALSE(loop.out.IsOpen());
        EXPECT_FALSE(loop.in.IsOpen());
        // No buffer is left queued on the output.
        EXPECT_EQ(loop.out.QueuedCount(), 0);
    }
}

TEST(LoopbackRun, DeviceFailuresEndTheRunNamingTheDevice)
{
    // True once the second output open, the measurement after the level check, has had more than
    // 20 buffers written.
    const auto measuring = [](Loopback& loop) {
        return loop.out.OpenCount() == 2 && loop.out.Written().size() > 20;
    };
    struct Case {
        const char* Name;
        std::function<bool(Loopback&)> Act;
        const char* Says;
    };
    const Case cases[] = {
        {"input does not open",
         [](Loopback& l) {
             l.in.FailOpen(-19);
             return true;
         },
         "Cannot record from Fake input: Fake wave-in error -19"},
        {"output does not open",
         [](Loopback& l) {
             l.out.FailOpen(-16);
             return true;
         },
         "Cannot play through Fake device: Fake error -16"},
        {"output lost", [&](Loopback& l) { return measuring(l) && (l.out.FailDevice(-32), true); },
         "Playback through Fake device failed: Fake error -32"},
        {"input lost", [&](Loopback& l) { return measuring(l) && (l.in.Fail(-19), true); },
         "Recording from Fake input failed: Fake wave-in error -19"},
        {"input overruns in every attempt",
         [&, last = std::make_shared<int>(0)](Loopback& l) {
             // Acts once per measuring open, the even ones 2, 4 and 6, while the output is open
             // and the input started; last keeps it from acting twice in one open.
             const int opens = l.out.OpenCount();
             if (opens % 2 != 0 || opens == *last || !l.out.IsOpen() || !l.in.IsStarted())
                 return false;
             *last = opens;
             // One overrun of 480 frames in each attempt; returning true at open 2 * kRunAttempts
             // clears the hook after the last attempt, and the message expects 3 of them.
             l.in.Overrun(480);
             return opens == 2 * kRunAttempts;
         },
         "Recording from Fake input lost frames: the system did not keep up (in each of 3 attempts)"},
        {"output stalls", [&](Loopback& l) { return measuring(l) && (l.OutputStalls = true); },
         "Playback through Fake device stopped: it took nothing for 0.2 s"},
        {"input stalls",
         [&](Loopback& l) { return l.out.OpenCount() == 2 && !l.out.IsOpen() && (l.InputStalls = true); },
         "Recording from Fake input stopped: nothing came in for 0.2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Loopback loop(Short(), Gain(0.0));
        // Only the stall cases get the 0.2 s limit their messages name; the others keep 60 s.
        if (std::string(c.Name).find("stalls") != std::string::npos)
            loop.StallLimit = std::chrono::milliseconds(200);
        // The open failures must be set before Run, as the devices open when the run starts; the
        // rest act from the hook once the run is under way.
        const bool before = std::string(c.Name).find("open") != std::string::npos;
        if (before)
            c.Act(loop);
        else
            loop.Hook = [&](LoopbackRun&) { return c.Act(loop); };
        // Device 0 rather than -1: the messages name the fake devices, where -1 gives the default
        // output's wording, as the next test's message shows.
        const RunOutcome o = loop.Run({}, 0, 0);
        EXPECT_EQ(loop.finished, 1);
        EXPECT_FALSE(o.Result);
        EXPECT_FALSE(o.Cancelled);
        EXPECT_NE(o.Error.find(c.Says), std::string::npos) << o.Error;
        EXPECT_FALSE(loop.out.IsOpen());
        EXPECT_FALSE(loop.in.IsOpen());
    }
}

// The input records on while the output takes nothing: the run gives up on
// the output within the stall limit, long before the recording runs out. A
// step records 50 ms and takes at least 20 ms, so 2 s of recording take
// four times the limit.
TEST(LoopbackRun, AnOutputThatStallsIsSeenWhileTheInputStillRecords)
{
    Loopback loop(Short(), Gain(0.0));
    loop.StallLimit = std::chrono::milliseconds(200);
    uint64_t stalledAt = 0;
    loop.Hook = [&](LoopbackRun&) {
        if (loop.out.OpenCount() != 2 || loop.out.Written().size() <= 20)
            return false;
        loop.OutputStalls = true;
        // The input's position when the output stops taking anything.
        stalledAt = loop.in.RecordedFrames();
        return true;
    };
    const RunOutcome o = loop.Run();
    EXPECT_EQ(loop.finished, 1);
    EXPECT_FALSE(o.Result);
    EXPECT_NE(o.Error.find("Playback through the default output stopped: it took nothing for 0.2 s"),
              std::string::npos)
        << o.Error;
    ASSERT_GT(stalledAt, 0u);
    // Less than 2 s of recording, 96000 frames at 48 kHz, passes before the run gives up.
    EXPECT_LT(loop.in.RecordedFrames() - stalledAt, 2u * 48000u);
    EXPECT_FALSE(loop.out.IsOpen());
    EXPECT_FALSE(loop.in.IsOpen());
}

// A capture that loses or repeats a block of the sweep without a word: the
// run measures again, and gives no result while it keeps happening.
TEST(LoopbackRun, ACaptureThatDropsOrRepeatsABlockIsMeasuredAgainOrRefused)
{
    using Glitch = orv::test::FakeLoop::Glitch;
    // RepeatAfter: a lost block made up for within the sweep, which leaves
    // the clocks in step; Seen: what the refusal names.
    struct Case {
        Glitch Kind;
        int64_t Frames;
        // How many plays, from the first, are glitched; kRunAttempts or more means every attempt
        // is.
        int Plays;
        int64_t RepeatAfter;
        const char* Seen;
    };
    const char* drift = "ppm apart";
    // Plays of 1 or 2 leave a clean attempt, which must give the result; 1000 glitches every
    // attempt, which must be refused. Blocks lost or repeated outright are refused with words
    // about clocks ppm apart; a lost block that comes back 4800 frames later is called smeared,
    // and a 32-frame one made up for later is met with "does not explain".
    const Case cases[] = {{Glitch::Drop, 480, 1, 0, drift},
                          {Glitch::Repeat, 480, 1, 0, drift},
                          {Glitch::Drop, 64, 2, 0, drift},
                          {Glitch::Drop, 480, 1000, 0, drift},
                          {Glitch::Repeat, 1024, 1000, 0, drift},
                          {Glitch::Drop, 480, 1, 4800, "smeared"},
                          {Glitch::Drop, 480, 1000, 4800, "smeared"},
                          {Glitch::Drop, 32, 1000, 4800, "does not explain"}};
    const SignalLayout layout = LayoutOf(Short());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.Kind == Glitch::Drop ? "drops " : "repeats ") << c.Frames << " frames in "
                     << c.Plays << " plays, made up for after " << c.RepeatAfter);
        Loopback loop(Short(), [](const std::vector<double>& x) { return test::Delayed(x, 20.0); });
        loop.CaptureGlitch = c.Kind;
        loop.GlitchFrames = c.Frames;
        loop.GlitchedPlays = c.Plays;
        loop.RepeatAfter = c.RepeatAfter;
        // The glitch is put two fifths into the sweep, so the block and its repeat 4800 frames
        // later both fall in it.
        if (c.RepeatAfter > 0)
            loop.GlitchAt = layout.SweepAt[0] + layout.SweepFrames * 2 / 5;
        const RunOutcome o = loop.Run();
        EXPECT_EQ(loop.finished, 1);
        // Refused: one repeat reason for each attempt but the last, whose failure is the error.
        if (c.Plays >= kRunAttempts) {
            EXPECT_FALSE(o.Result);
            EXPECT_NE(o.Error.find("frames were lost or repeated"), std::string::npos) << o.Error;
            EXPECT_NE(o.Error.find(c.Seen), std::string::npos) << o.Error;
            EXPECT_NE(o.Error.find("(in each of 3 attempts)"), std::string::npos) << o.Error;
            EXPECT_EQ(o.Repeats.size(), static_cast<size_t>(kRunAttempts - 1));
            continue;
        }
        ASSERT_TRUE(o.Result) << o.Error;
        // Each glitched play costs one attempt, and the clean one after it gives the result.
        EXPECT_EQ(o.Repeats.size(), static_cast<size_t>(c.Plays));
        for (const std::string& why : o.Repeats) {
            EXPECT_NE(why.find("frames were lost or repeated"), std::string::npos) << why;
            EXPECT_NE(why.find(c.Seen), std::string::npos) << why;
        }
        EXPECT_NE(std::find(loop.stages.begin(), loop.stages.end(), "Measuring again (attempt 2 of 3)"),
                  loop.stages.end());
        // The result is the clean attempt's: the model's 20-frame delay and no drift.
        EXPECT_NEAR(o.Result->Channels.at(0).LatencySamples, 20.0, 0.1);
        EXPECT_NEAR(o.Result->Channels.at(0).DriftPpm, 0.0, 1.0);
        EXPECT_FALSE(loop.out.IsOpen());
        EXPECT_FALSE(loop.in.IsOpen());
    }
}

// The Finished slot deletes the run; the failed input open makes it finish without any devices to
// drive.
TEST(LoopbackRun, MayBeDeletedInItsFinishedSlot)
{
    Loopback loop(Short(), Gain(0.0));
    loop.in.FailOpen(-19);
    auto run = std::make_unique<LoopbackRun>(loop.out, -1, loop.in, -1, Short(), AnalysisOptions{});
    int finished = 0;
    QObject::connect(run.get(), &LoopbackRun::Finished, [&](const RunOutcome&) {
        ++finished;
        // Deletes the run from inside its own signal.
        run.reset();
    });
    run->Start();
    EXPECT_EQ(finished, 0);  // never from within Start
    ASSERT_TRUE(orv::test::WaitFor([&] { return finished > 0; }));
    orv::test::Deliver();
    EXPECT_EQ(finished, 1);
    // The slot ran and left the pointer empty.
    EXPECT_FALSE(run);
}

TEST(LoopbackRun, DestroyedMidRunClosesBothDevices)
{
    Loopback loop(Short(), Gain(0.0));
    auto run = std::make_unique<LoopbackRun>(loop.out, -1, loop.in, -1, Short(), AnalysisOptions{});
    run->Start();
    // One input buffer recorded, then delivered, has the run open the output for the level check.
    ASSERT_TRUE(loop.in.CompleteOne());
    orv::test::Deliver();
    ASSERT_TRUE(loop.out.IsOpen());
    // Destroying the run mid-stage must close both devices.
    run.reset();
    orv::test::Deliver();
    EXPECT_FALSE(loop.out.IsOpen());
    EXPECT_FALSE(loop.in.IsOpen());
}

// A given signal is played and recorded but not analysed: no result, no error, no Analysing stage.
TEST(LoopbackRun, PlaysAGivenSignalAndHandsBackItsRecordingUnanalysed)
{
    const SuiteSettings suite{48000, 1};
    SweepSettings s = SuiteSweep(suite);
    // Played at the suite's top level rather than the sweep's default.
    s.LevelDb = kSuiteTopDbfs;
    Loopback loop(s, [](const std::vector<double>& x) { return test::Delayed(x, 37.25); });
    loop.Signal = MakeSuite(suite);
    const RunOutcome o = loop.Run();
    EXPECT_EQ(loop.finished, 1);
    EXPECT_FALSE(o.Result);
    EXPECT_EQ(o.Error, "");
    EXPECT_FALSE(o.Cancelled);
    EXPECT_EQ(loop.stages, (std::vector<std::string>{"Checking the level", "Measuring"}));
    EXPECT_EQ(loop.progress.back(), 100);
    // Room for the whole suite plus the sweep layout's MaxLatencyFrames.
    ASSERT_EQ(o.Recording.Frames(), SuiteLayoutOf(suite).TotalFrames + LayoutOf(s).MaxLatencyFrames);
    // What was played, through the loop: the suite's own analysis finds it whole.
    const SuiteOutcome measured = AnalyseSuite(suite, o.Recording, {});
    ASSERT_TRUE(measured.Result) << measured.Error;
    // The suite's own analysis finds the model's 37.25-frame delay.
    EXPECT_NEAR(measured.Result->Sweep.Channels[0].LatencySamples, 37.25, 0.1);
    for (const PathCheck& p : measured.Result->Path)
        EXPECT_FALSE(p.Warning) << p.Sentence;
    EXPECT_FALSE(loop.out.IsOpen());
    EXPECT_FALSE(loop.in.IsOpen());
}

}  // namespace
}  // namespace orv::measure
