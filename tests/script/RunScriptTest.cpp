/*
 * Drives RunScript against a FakeHost, with a ScriptedDialogs installed for each test and each
 * script written into a temporary folder. Tests check the host's single log, its control writes,
 * the status lines the popup showed, the dialogs raised and the count of delay steps. The Sleep
 * step is the runner's delay tick: each call counts one step, logs "step" and lets a test act
 * through atStep. Behaviour is injected by queueing work with host.Later from the output callback
 * or from atStep. That way popup clicks, output stops and nested runs arrive as queued events
 * while the runner waits.
 */
#include "generator/script/RunScript.h"

#include "FakeHost.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace orv;
using ::testing::ElementsAre;

namespace {

constexpr const char* kHeader = "rem ORV Script File for Version 3.2\r\n";
constexpr const char* kShortTone = "tone 1000 1 -6 0 M 0 0 \r\n";
constexpr const char* kShortSweep = "sweep 20 20000 1 0 0 LR 90 LOG 0 \r\n";

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The raw pointer is taken before ownership moves to Dialogs, so tests can read what was
        // shown; TearDown uninstalls the dialogs before this fixture is destroyed.
        auto dialogs = std::make_unique<ScriptedDialogs>();
        shown = dialogs.get();
        Dialogs::Install(std::move(dialogs));
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { Dialogs::Install(nullptr); }

    QString Write(const std::string& bytes, const char* name = "s.ovs")
    {
        // The default name matches RunPath, so the path in warning texts can be compared.
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Every call overwrites the same s.ovs, so one test can run several scripts in turn against
    // the same host and its accumulated log.
    ScriptEnd Run(const std::string& bytes) { return RunScript(host, Write(bytes), Sleep()); }
    // Where Run writes its script.
    std::string RunPath() const
    {
        return QDir(folder.path()).filePath(QStringLiteral("s.ovs")).toStdString();
    }

    // Counts the delay steps and lets a test act at one of them.
    StepSleep Sleep()
    {
        return [this] {
            // Counting starts at 1, and atStep sees the new count after "step" is logged.
            ++steps;
            host.log.push_back("step");
            if (atStep)
                atStep(steps);
        };
    }

    std::vector<std::string> Messages(const char* kind) const
    {
        std::vector<std::string> texts;
        // Kind is compared against the dialog kind names used by the tests, such as "warning",
        // "error" and "information".
        for (const ScriptedDialogs::Shown& s : shown->Log)
            if (s.Kind == QLatin1String(kind))
                texts.push_back(s.Text.toStdString());
        return texts;
    }

    // The log from the first entry equal to from, for checking an order.
    std::vector<std::string> LogFrom(const std::string& from) const
    {
        // If from is not in the log, begin equals end and the result is empty.
        auto begin = std::find(host.log.begin(), host.log.end(), from);
        return {begin, host.log.end()};
    }

    QTemporaryDir folder;
    ScriptedDialogs* shown = nullptr;
    FakeHost host;
    int steps = 0;
    std::function<void(int)> atStep;
};

// --- Running a script line by line ---------------------------------------

TEST_F(RunScriptTest, ToneDelaySweepRunInOrderAndThePopupFollows)
{
    // "delay 2" is 2 seconds in tenths, so 20 steps; the two presses are the tone and the sweep.
    const ScriptEnd end = Run(std::string(kHeader) + kShortTone + "delay 2\r\n" + kShortSweep + "end\r\n");
    EXPECT_EQ(end, ScriptEnd::Finished);
    // Each line appears once because IsPlaying records a label only when it changes.
    EXPECT_THAT(host.lines,
                ElementsAre("Line 1: rem", "Line 2: tone", "Line 3: delay", "Line 4: sweep", "Line 5: end"));
    EXPECT_EQ(host.presses, 2);
    EXPECT_EQ(steps, 20);
    EXPECT_TRUE(shown->Log.empty());
    // The tone is set up, started and over before the delay; the sweep
    // comes after the delay.
    EXPECT_THAT(host.controls.writes,
                ElementsAre("Tone", "fEdit=1000", "Duration=1", "Amplitude=-6", "WaveForm#0", "mono=1",
                            "ModulationOn=0", "Sweep", "fInit=20", "fFinal=20000", "Duration=1",
                            "Amplitude=0", "WaveForm#0", "mono=0", "Lefttick=1", "RightTick=1",
                            "PhaseEdit=90", "Logarithmic=1", "ModulationOn=0"));
    // "Tone" plus its six field writes fill indices 0 to 6, so the ON press is entry 7 and its
    // suffix-free text shows Loop off and the window disabled. Start and stop follow, and only
    // then the delay's first step.
    const std::vector<std::string> fromTone = LogFrom("Tone");
    ASSERT_GE(fromTone.size(), 10u);
    EXPECT_EQ(fromTone[7], "ON");
    EXPECT_EQ(fromTone[8], "start");
    EXPECT_EQ(fromTone[9], "stop");
    EXPECT_EQ(fromTone[10], "step");
    // Bringing the window to front is the last thing a finished run does.
    EXPECT_EQ(host.log.back(), "front");
}

TEST_F(RunScriptTest, TheWindowIsDisabledDuringTheRunAndEnabledInFrontAfterIt)
{
    Run(std::string(kHeader) + kShortTone + "end\r\n");
    ASSERT_FALSE(host.log.empty());
    // Disabling the window comes before any control write.
    EXPECT_EQ(host.log.front(), "disabled");
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "ON"), host.log.end())
        << "ON is pressed while the window is disabled";
    EXPECT_TRUE(host.enabled);
    EXPECT_FALSE(host.popup.isVisible());
    const auto front = std::find(host.log.begin(), host.log.end(), "front");
    ASSERT_NE(front, host.log.end());
    // The window is enabled immediately before it is brought to front.
    EXPECT_EQ(*(front - 1), "enabled");
}

TEST_F(RunScriptTest, LoopIsUncheckedForEachLineAndRestoredAfterTheRun)
{
    host.loop = true;
    Run(std::string(kHeader) + kShortTone + kShortSweep + "end\r\n");
    EXPECT_TRUE(host.loop);
    // Only entries equal to "ON" are counted; a press made with Loop checked would log "ON
    // looping" and not match.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "ON"), 2) << "both lines ran with Loop off";
    // The run ends with Loop restored, the window enabled and brought to front, which are the last
    // three log entries.
    EXPECT_EQ(*(host.log.end() - 3), "Loop=1");
}

TEST_F(RunScriptTest, TheRunnerWaitsUntilTheOutputHasStopped)
{
    // The output starts and stops only through a chain of nested queued events. The runner
    // therefore has to keep serving the queue, and must not take the first start as done, until
    // the stop arrives.
    host.output = [](FakeHost& h, int) {
        h.Later([&h] {
            h.Start();
            // Buffer refills arrive before the output stops by itself.
            h.Later([&h] {
                h.log.push_back("refill");
                h.Later([&h] {
                    h.log.push_back("refill");
                    h.Later([&h] { h.Stop(); });
                });
            });
        });
    };
    Run(std::string(kHeader) + kShortTone + "delay 0\r\nend\r\n");
    EXPECT_THAT(LogFrom("ON"), ::testing::IsSupersetOf({"start", "refill", "stop", "step"}));
    const std::vector<std::string> fromOn = LogFrom("ON");
    ASSERT_GE(fromOn.size(), 6u);
    // The first delay step is logged only after both refills and the stop.
    EXPECT_THAT(std::vector<std::string>(fromOn.begin(), fromOn.begin() + 6),
                ElementsAre("ON", "start", "refill", "refill", "stop", "step"));
}

TEST_F(RunScriptTest, AnOutputThatDoesNotStartEndsTheRun)
{
    // btnONClick reported the failure itself.
    host.output = [](FakeHost& h, int) { h.running = false; };
    for (const char* last : {"end\r\n", "repeat\r\n"}) {
        // The host persists across both runs, so presses is reset to check that each run stopped
        // after its first of two tones.
        host.presses = 0;
        EXPECT_EQ(Run(std::string(kHeader) + kShortTone + kShortTone + last), ScriptEnd::StartFailed) << last;
        EXPECT_EQ(host.presses, 1) << last;
        EXPECT_FALSE(host.popup.isVisible()) << last;
        EXPECT_TRUE(host.enabled) << last;
    }
}

TEST_F(RunScriptTest, HowARunEndedGivesItsExitStatus)
{
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone + "end\r\n"), ScriptEnd::Finished);
    // A file that runs out before an end line counts as an invalid command, as does an unknown
    // keyword.
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone), ScriptEnd::InvalidCommand);
    EXPECT_EQ(Run(std::string(kHeader) + "bogus\r\n" + kShortTone + "end\r\n"), ScriptEnd::InvalidCommand);
    const struct {
        ScriptEnd end;
        int status;
    } cases[] = {{ScriptEnd::Finished, 0},
                 {ScriptEnd::Failed, 1},
                 {ScriptEnd::InvalidCommand, 2},
                 {ScriptEnd::StartFailed, 3},
                 {ScriptEnd::Interrupted, 4}};
    // Each ScriptEnd maps to a fixed process exit status, from 0 for Finished to 4 for
    // Interrupted.
    for (const auto& c : cases)
        EXPECT_EQ(ScriptExitStatus(c.end), c.status) << c.status;
}

TEST_F(RunScriptTest, PauseWaitsForOk)
{
    Run(std::string(kHeader) + "pause \r\n" + kShortTone + "end\r\n");
    // The scripted dialog answers the pause, and the run goes on to play the tone.
    EXPECT_THAT(Messages("information"), ElementsAre("Pause in script. Press OK to continue"));
    EXPECT_EQ(host.presses, 1);
}

TEST_F(RunScriptTest, KeywordsInCapitalsAndCommentsAnywhere)
{
    // No version header, a capitalised keyword and a last line without CRLF are all accepted, and
    // the status line shows the keyword in lower case.
    Run(std::string("rem other header\r\nTONE 440 1 0 0 M 0 0\r\nrem between\r\nEnd"));
    EXPECT_EQ(host.presses, 1);
    EXPECT_TRUE(shown->Log.empty());
    EXPECT_EQ(host.lines.back(), "Line 4: end");
}

TEST_F(RunScriptTest, LinesAfterEndAreNotRead)
{
    // The tone after the end line is never read, so there is no press and no warning.
    Run(std::string(kHeader) + "end\r\n" + kShortTone);
    EXPECT_EQ(host.presses, 0);
    EXPECT_TRUE(shown->Log.empty());
}

TEST_F(RunScriptTest, AWaveformFieldOfSevenSelectsNoEntryAndStillPlays)
{
    // Waveform 7 is still written to the list control as an index, and the tone is played.
    Run(std::string(kHeader) + "tone 1000 1 -6 7 M 0 0 \r\nend\r\n");
    EXPECT_NE(std::find(host.controls.writes.begin(), host.controls.writes.end(), "WaveForm#7"),
              host.controls.writes.end());
    EXPECT_EQ(host.presses, 1);
    EXPECT_TRUE(shown->Log.empty());
}

// --- Invalid lines and the end of the file --------------------------------

// A file that ends before its end line says so, with the file's name.
TEST_F(RunScriptTest, AHeaderOnlyFileHasNoEndLine)
{
    // The warning names the last line read and, on its own line, the script's full path.
    EXPECT_EQ(Run(kHeader), ScriptEnd::InvalidCommand);
    EXPECT_THAT(Messages("warning"),
                ElementsAre("The script has no end line: it stops after line 1\n" + RunPath()));
    EXPECT_FALSE(host.popup.isVisible());
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, AnEmptyFileIsEmpty)
{
    // An empty file gets its own warning text rather than the no-end-line one.
    EXPECT_EQ(Run(""), ScriptEnd::InvalidCommand);
    EXPECT_THAT(Messages("warning"), ElementsAre("The script is empty\n" + RunPath()));
}

TEST_F(RunScriptTest, TheEndOfTheFileWithoutEndIsReportedAfterTheLastLine)
{
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone), ScriptEnd::InvalidCommand);
    EXPECT_EQ(host.presses, 1);
    EXPECT_THAT(Messages("warning"),
                ElementsAre("The script has no end line: it stops after line 2\n" + RunPath()));
}

TEST_F(RunScriptTest, AnUnknownCommandEndsTheRunAtItsLine)
{
    Run(std::string(kHeader) + "play 1000\r\n" + kShortTone + "end\r\n");
    EXPECT_THAT(Messages("warning"), ElementsAre("Invalid command in line 2"));
    EXPECT_EQ(host.presses, 0);
    // The status line is shown for the invalid line before the warning ends the run.
    EXPECT_EQ(host.lines.back(), "Line 2: play");
}

TEST_F(RunScriptTest, ALeadingBlankIsAnEmptyCommand)
{
    // A line that starts with a blank has an empty first field, which is not a command.
    Run(std::string(kHeader) + " tone 1000 1 -6 0 M 0 0\r\n");
    EXPECT_THAT(Messages("warning"), ElementsAre("Invalid command in line 2"));
    EXPECT_EQ(host.presses, 0);
}

TEST_F(RunScriptTest, AHugeFirstFieldKeepsThePopupSmall)
{
    Run(std::string(kHeader) + std::string(100000, 'x') + "\r\n");
    EXPECT_THAT(Messages("warning"), ElementsAre("Invalid command in line 2"));
    // The popup shows at most 40 characters of the field, followed by "...".
    EXPECT_EQ(host.lines.back(), "Line 2: " + std::string(40, 'x') + "...");
}

// --- Delays ----------------------------------------------------------------

struct DelayCase {
    const char* Time;
    char Separator;
    int Steps;
};

// Each case gives the delay text, the host's decimal separator and the expected number of steps.
class DelaySteps : public RunScriptTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelaySteps, TakeTheSmallestWholeNumberOfTenthsAndNeverNone)
{
    host.separator = GetParam().Separator;
    Run(std::string(kHeader) + "delay " + GetParam().Time + "\r\nend\r\n");
    EXPECT_EQ(steps, GetParam().Steps);
    EXPECT_TRUE(shown->Log.empty());
    EXPECT_FALSE(host.playing);
}

// Delays round up to whole tenths with a minimum of one step. For example 0.25 is 2.5 tenths and
// gives 3 steps, while 0, -3 and 1e-9 all give 1 step. "0,25" parses under a comma separator.
INSTANTIATE_TEST_SUITE_P(Times, DelaySteps,
                         ::testing::Values(DelayCase{"0", '.', 1}, DelayCase{"0.25", '.', 3},
                                           DelayCase{"2", '.', 20}, DelayCase{"-3", '.', 1},
                                           DelayCase{"0.1", '.', 1}, DelayCase{"0.3", '.', 3},
                                           DelayCase{"0,25", ',', 3}, DelayCase{"1e-9", '.', 1}));

TEST_F(RunScriptTest, EveryDelayStepHoldsPlayingAndServesTheQueue)
{
    // Each step logs whether playing was held at that moment.
    atStep = [this](int) { host.log.push_back(host.playing ? "playing" : "silent"); };
    Run(std::string(kHeader) + "delay 0.2\r\nend\r\n");
    // 0.2 seconds is two tenths, so two steps, both with playing set, and playing is cleared once
    // the delay ends.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "playing"), 2);
    EXPECT_FALSE(host.playing);
}

TEST_F(RunScriptTest, UnderACommaTheDelayPointFailsAndLeavesThePopupUp)
{
    host.separator = ',';
    host.loop = true;
    // With a comma separator, a point in the delay text fails to convert and the run ends as
    // Failed.
    EXPECT_EQ(Run(std::string(kHeader) + "delay 0.25\r\nend\r\n"), ScriptEnd::Failed);
    EXPECT_THAT(Messages("error"), ElementsAre("'0.25' is not a valid floating point value"));
    EXPECT_EQ(steps, 0);
    EXPECT_FALSE(host.playing);
    // A failure leaves the popup up and the window disabled until the user clicks a popup button.
    EXPECT_TRUE(host.popup.isVisible());
    EXPECT_FALSE(host.enabled);
    EXPECT_TRUE(host.loop);
    EXPECT_THAT(host.lines, ElementsAre("Line 1: rem")) << "nothing waited after the failing line";
    EXPECT_EQ(host.popup.Label1->text(), QStringLiteral("Line 2: delay"));
    // Button2 hides the popup and re-enables the window.
    host.popup.Button2->click();
    EXPECT_FALSE(host.popup.isVisible());
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, AnEmptyDelayTimeFails)
{
    EXPECT_EQ(Run(std::string(kHeader) + "delay\r\nend\r\n"), ScriptEnd::Failed);
    // A delay with no time converts an empty string and fails the same way.
    EXPECT_THAT(Messages("error"), ElementsAre("'' is not a valid floating point value"));
}

TEST_F(RunScriptTest, NextDuringADelayEndsTheRunAtOnce)
{
    atStep = [this](int step) {
        // The click is queued at step 5 and handled while the runner waits, so no sixth step is
        // taken.
        if (step == 5)
            host.Later([this] { host.popup.Button2->click(); });
    };
    Run(std::string(kHeader) + "delay 10\r\n" + kShortTone + "end\r\n");
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(host.presses, 0);
    EXPECT_TRUE(host.enabled);
    EXPECT_FALSE(host.popup.isVisible());
}

TEST_F(RunScriptTest, CancelDuringADelayWaitsItOutThenEndsTheRun)
{
    atStep = [this](int step) {
        if (step == 5) {
            // Cancel hides the popup and enables the window at once, but the delay still runs all
            // 20 steps before the run ends without playing the tone.
            host.Later([this] { host.popup.Button1->click(); });
        } else if (step == 6) {
            EXPECT_TRUE(host.enabled) << "the window is usable as soon as the popup hides";
            EXPECT_FALSE(host.popup.isVisible());
        }
    };
    Run(std::string(kHeader) + "delay 2\r\n" + kShortTone + "end\r\n");
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(host.presses, 0);
    EXPECT_TRUE(host.enabled);
}

// --- Repeat, Cancel and Next -----------------------------------------------

TEST_F(RunScriptTest, RepeatStartsAgainAtTheHeaderUntilNext)
{
    host.output = [](FakeHost& h, int press) {
        // Presses 1 and 2 stop by themselves; press 3 clicks Next while the tone sounds.
        h.Later([&h, press] {
            h.Start();
            if (press == 3)
                h.Later([&h] { h.popup.Button2->click(); });
            else
                h.Later([&h] { h.Stop(); });
        });
    };
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone + "repeat \r\n"), ScriptEnd::Finished);
    EXPECT_EQ(host.presses, 3);
    EXPECT_THAT(host.lines, ElementsAre("Line 1: rem", "Line 2: tone", "Line 3: repeat", "Line 1: rem",
                                        "Line 2: tone", "Line 3: repeat", "Line 1: rem", "Line 2: tone"));
    EXPECT_FALSE(host.playing);
    // Only the first two tones stopped; Next ends the run while the third keeps its playing state.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "stop"), 2)
        << "Next does not stop the sounding tone";
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, NextDuringAToneEndsTheRunWhileTheToneSoundsOn)
{
    // Every press starts the output and then clicks Next, so the output never stops.
    host.output = [](FakeHost& h, int) {
        h.Later([&h] {
            h.Start();
            h.Later([&h] { h.popup.Button2->click(); });
        });
    };
    Run(std::string(kHeader) + kShortTone + "repeat \r\n");
    EXPECT_EQ(host.presses, 1);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "stop"), 0);
    EXPECT_FALSE(host.popup.isVisible());
}

TEST_F(RunScriptTest, CancelEndsARepeatingScriptAfterTheCurrentLine)
{
    // On press 2 the Cancel click is queued ahead of a stop that is nested two events deep, so the
    // window is re-enabled before the tone stops.
    host.output = [](FakeHost& h, int press) {
        h.Later([&h, press] {
            h.Start();
            if (press == 2)
                h.Later([&h] { h.popup.Button1->click(); });
            h.Later([&h] { h.Later([&h] { h.Stop(); }); });
        });
    };
    Run(std::string(kHeader) + kShortTone + "repeat \r\n");
    EXPECT_EQ(host.presses, 2);
    // The host starts enabled without logging, so the first "enabled" in the log is the one
    // written by Cancel.
    const std::vector<std::string> fromSecond = LogFrom("enabled");
    // Cancel re-enables the window; the tone then plays to its end.
    ASSERT_GE(fromSecond.size(), 2u);
    EXPECT_EQ(fromSecond[1], "stop");
    EXPECT_FALSE(host.popup.isVisible());
    // No further line is shown after the cancelled tone; the repeat is not reached.
    EXPECT_EQ(host.lines.back(), "Line 2: tone");
}

// --- Failures that leave the popup up --------------------------------------

TEST_F(RunScriptTest, AWaveformThatIsNoNumberAbandonsTheRunAtItsLine)
{
    host.loop = true;
    // The first tone plays; the second fails on its waveform field after its earlier fields have
    // been written.
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone + "tone 440 1 0 x M 0 0 \r\n" + kShortTone + "end\r\n"),
              ScriptEnd::Failed);
    EXPECT_THAT(Messages("error"), ElementsAre("'x' is not a valid integer value"));
    EXPECT_EQ(host.presses, 1);
    EXPECT_EQ(host.controls.writes.back(), "Amplitude=0") << "the fields before the waveform are set";
    EXPECT_TRUE(host.popup.isVisible());
    EXPECT_FALSE(host.enabled);
    EXPECT_TRUE(host.loop);
    EXPECT_EQ(host.popup.Label1->text(), QStringLiteral("Line 3: tone"));
    // Button1 also dismisses a failed run's popup and re-enables the window.
    host.popup.Button1->click();
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, AModulationFunctionThatIsNoNumberAbandonsTheRun)
{
    // The modulation function field must be an integer; the failure comes before any ON press.
    EXPECT_EQ(Run(std::string(kHeader) + "sweep 20 200 1 0 0 L 0 LIN 1 2 50 sine 0 \r\nend\r\n"),
              ScriptEnd::Failed);
    EXPECT_THAT(Messages("error"), ElementsAre("'sine' is not a valid integer value"));
    EXPECT_EQ(host.presses, 0);
}

TEST_F(RunScriptTest, AMissingFileIsReportedAndNothingIsPerformed)
{
    host.loop = true;
    // The missing file is reported with the system error text and its path, before any control
    // write.
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("none.ovs"));
    EXPECT_EQ(RunScript(host, missing, Sleep()), ScriptEnd::Failed);
    EXPECT_THAT(Messages("error"), ElementsAre("No such file or directory\n" + missing.toStdString()));
    EXPECT_EQ(host.presses, 0);
    EXPECT_TRUE(host.controls.writes.empty());
    EXPECT_TRUE(host.loop);
    EXPECT_TRUE(host.popup.isVisible());
    EXPECT_FALSE(host.enabled);
    // The label is cleared at the start of a run, so an empty label shows that no line was read.
    EXPECT_TRUE(host.popup.Label1->text().isEmpty()) << "no line of an earlier run is shown";
    host.popup.Button2->click();
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, AFolderIsNoScript)
{
    // A folder path fails to open with the system error text for a directory.
    EXPECT_EQ(RunScript(host, folder.path(), Sleep()), ScriptEnd::Failed);
    EXPECT_THAT(Messages("error"), ElementsAre("Is a directory\n" + folder.path().toStdString()));
}

TEST_F(RunScriptTest, ANameWithBlanksAndNonAsciiLetters)
{
    // The file has no header and no CRLF after end, and its name has blanks and non-ASCII letters.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Tönë scripts.ovs"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("tone 1000 1 -6 0 M 0 0\r\nend");
    file.close();
    EXPECT_EQ(RunScript(host, path, Sleep()), ScriptEnd::Finished);
    EXPECT_EQ(host.presses, 1);
}

// --- A second run started inside the first ---------------------------------

TEST_F(RunScriptTest, RunScriptAgainAfterCancelEndsTheFirstRunWhenTheSecondReturns)
{
    host.loop = true;
    const QString inner = Write(std::string(kHeader) + kShortSweep + "end\r\n", "inner.ovs");
    ScriptEnd innerEnd = ScriptEnd::Failed;
    // On the first press, Cancel is clicked and then the output is stopped. A second run of the
    // inner file is started from inside the first run's wait. Later presses just start and stop.
    host.output = [&](FakeHost& h, int press) {
        h.Later([&h] { h.Start(); });
        if (press != 1) {
            h.Later([&h] { h.Stop(); });
            return;
        }
        h.Later([&h] { h.popup.Button1->click(); });
        // The menu entry stops the output at once and runs the chosen file.
        h.Later([&] {
            h.Stop();
            innerEnd = RunScript(h, inner, Sleep());
        });
    };
    // The outer run returns Finished once the inner run has returned, and never repeats.
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone + "repeat \r\n"), ScriptEnd::Finished);
    EXPECT_EQ(innerEnd, ScriptEnd::Finished);
    EXPECT_EQ(host.presses, 2) << "the first run does not go on with its repeat";
    EXPECT_EQ(host.controls.writes.front(), "Tone");
    // The tone's seven writes fill indices 0 to 6, so the inner run's sweep begins at index 7.
    EXPECT_EQ(host.controls.writes[7], "Sweep");
    EXPECT_TRUE(host.loop);
    EXPECT_TRUE(host.enabled);
    EXPECT_FALSE(host.popup.isVisible());
}

TEST_F(RunScriptTest, AFailingSecondRunKeepsItsPopupAfterTheFirstEnds)
{
    host.loop = true;
    // The inner script has no end line, and its delay time is not a number, so the inner run
    // fails.
    const QString inner = Write(std::string(kHeader) + "delay soon\r\n", "inner.ovs");
    host.output = [&](FakeHost& h, int) {
        h.Later([&h] { h.Start(); });
        h.Later([&h] { h.popup.Button1->click(); });
        h.Later([&] {
            h.Stop();
            RunScript(h, inner, Sleep());
        });
    };
    EXPECT_EQ(Run(std::string(kHeader) + kShortTone + "repeat \r\n"), ScriptEnd::Finished);
    EXPECT_THAT(Messages("error"), ElementsAre("'soon' is not a valid floating point value"));
    EXPECT_EQ(host.presses, 1);
    EXPECT_TRUE(host.loop);
    // The failing inner run's popup and disabled window outlast the outer run's end, and only a
    // click clears them.
    EXPECT_TRUE(host.popup.isVisible());
    EXPECT_FALSE(host.enabled);
    host.popup.Button1->click();
    EXPECT_TRUE(host.enabled);
}

TEST_F(RunScriptTest, ASecondRunDuringADelayEndsTheDelay)
{
    const QString inner = Write(std::string(kHeader) + "end\r\n", "inner.ovs");
    // At step 3 the delay is cancelled and an inner run is started from the queue. The outer delay
    // of 100 would need 1000 steps, so fewer than 10 shows that the inner run ended it.
    atStep = [&](int step) {
        if (step == 3) {
            host.Later([&] {
                host.popup.Button1->click();
                RunScript(host, inner, Sleep());
            });
        }
    };
    Run(std::string(kHeader) + "delay 100\r\n" + kShortTone + "end\r\n");
    EXPECT_LT(steps, 10);
    EXPECT_EQ(host.presses, 0);
    EXPECT_FALSE(host.popup.isVisible());
    EXPECT_TRUE(host.enabled);
}

// --- The file dialog -------------------------------------------------------

TEST_F(RunScriptTest, TheOpenDialogOffersScriptsAndAllFiles)
{
    // ScriptedDialogs hands out queued file names in turn; once the queue is empty the dialog acts
    // as cancelled.
    shown->Files.push_back(QStringLiteral("/x/a.ovs"));
    EXPECT_EQ(AskForScriptFile(nullptr), std::optional<QString>(QStringLiteral("/x/a.ovs")));
    EXPECT_EQ(AskForScriptFile(nullptr), std::nullopt) << "cancelled";
    ASSERT_EQ(shown->Requests.size(), 2u);
    // The filter is pipe-separated pairs of label and pattern, and no default extension is set.
    EXPECT_EQ(shown->Requests[0].Filter, QStringLiteral("ORV Script|*.ovs|All Files|*.*"));
    EXPECT_TRUE(shown->Requests[0].DefaultExtension.isEmpty());
}

}  // namespace
