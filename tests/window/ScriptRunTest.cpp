// Scripts played by the real generator window on the fake output.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "generator/script/RunScript.h"
#include "generator/script/ScriptPopup.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// Runs scripts on the base fixture's generator, with a popup the fixture owns and a zero-interval
// timer that completes fake buffers and records popup lines while RunScript serves events.
class ScriptRunTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        GeneratorTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        Create();
        // The generator gets only a raw pointer, so TearDown clears it before the popup is
        // destroyed.
        scriptPopup_ = std::make_unique<TScriptPopup>(gen_->ScriptControls());
        gen_->ScriptPopup = scriptPopup_.get();
        // Plays the fake device's buffers and notes every line the popup
        // shows while the runner serves the event queue.
        ticker_.setInterval(0);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            fake_.CompleteOne();
            const QString line = scriptPopup_->Label1->text();
            // Only visible, non-empty lines that differ from the last kept one are stored, so a
            // line spanning many ticks appears once.
            if (scriptPopup_->isVisible() && !line.isEmpty() && (shown_.empty() || shown_.back() != line))
                shown_.push_back(line);
            // onTick_ lets a test act at a chosen moment of a run, such as pressing a popup button
            // or closing the window.
            if (onTick_)
                onTick_();
        });
        ticker_.start();
    }

    void TearDown() override
    {
        ticker_.stop();
        gen_->ScriptPopup = nullptr;
        scriptPopup_.reset();
        GeneratorTest::TearDown();
    }

    // The lines shown, the last one included: "end" hides the popup at once.
    std::vector<QString> Shown()
    {
        std::vector<QString> lines = shown_;
        const QString last = scriptPopup_->Label1->text();
        if (lines.empty() || lines.back() != last)
            lines.push_back(last);
        return lines;
    }

    QString Script(const char* name, const QByteArray& lines)
    {
        const QString path = files_.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("rem ORV Script File for Version 3.2\r\n" + lines);
        return path;
    }

    QTemporaryDir files_;
    std::unique_ptr<TScriptPopup> scriptPopup_;
    QTimer ticker_;
    std::vector<QString> shown_;
    std::function<void()> onTick_;
};

TEST_F(ScriptRunTest, ToneDelaySweepPlayInOrderAndLeaveTheLastSettings)
{
    // Loop is set before the run so the test can check that the script leaves it unchanged.
    gen_->Loop->setChecked(true);
    const QString path = Script("three.ovs",
                                "tone 440 0.2 -6 2 0 L \r\n"
                                "delay 0.1\r\n"
                                "sweep 100 1000 0.2 -3 0 LR 90 LOG 0\r\n"
                                "end\r\n");
    const int opensBefore = fake_.OpenCount();
    EXPECT_EQ(gen_->RunScript(path), ScriptEnd::Finished);

    EXPECT_EQ(Shown(), (std::vector<QString>{"Line 1: rem", "Line 2: tone", "Line 3: delay", "Line 4: sweep",
                                             "Line 5: end"}));
    // The streamed Log.front() is only evaluated when the expectation fails, that is, when the log
    // is not empty.
    EXPECT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
    EXPECT_EQ(fake_.OpenCount() - opensBefore, 2);  // the tone, then the sweep
    EXPECT_FALSE(gen_->Playing);
    // The sweep's values stay; Loop is as before the run.
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    EXPECT_EQ(gen_->fInit->text(), "100");
    EXPECT_EQ(gen_->fFinal->text(), "1000");
    EXPECT_EQ(gen_->Amplitude->text(), "-3");
    EXPECT_FALSE(gen_->mono->isChecked());
    EXPECT_TRUE(gen_->Lefttick->isChecked() && gen_->RightTick->isChecked());
    EXPECT_EQ(gen_->PhaseEdit->text(), "90");
    EXPECT_TRUE(gen_->Logarithmic->isChecked());
    EXPECT_TRUE(gen_->Loop->isChecked());
    EXPECT_TRUE(gen_->isEnabled());
    EXPECT_FALSE(scriptPopup_->isVisible());
}

TEST_F(ScriptRunTest, MenuCommandAsksForTheScriptAndUnknownWaveformSelectsNothing)
{
    // The queued file answers the open dialog raised by the menu action; waveform 7 leaves
    // WaveForm with no selection, index -1.
    dialogs_->Files.push_back(Script("seven.ovs", "tone 1000 0.1 0 7 0 M \r\nend\r\n"));
    gen_->RunScript1->trigger();
    ASSERT_EQ(dialogs_->Requests.size(), 1u);
    EXPECT_EQ(dialogs_->Requests[0].Filter, "ORV Script|*.ovs|All Files|*.*");
    EXPECT_TRUE(dialogs_->Requests[0].DefaultExtension.isEmpty());
    EXPECT_EQ(gen_->WaveForm->currentIndex(), -1);
    EXPECT_EQ(Shown().back(), "Line 3: end");
    EXPECT_TRUE(gen_->isEnabled());

    // A cancelled dialog runs nothing.
    dialogs_->Files.push_back(std::nullopt);
    shown_.clear();
    gen_->RunScript1->trigger();
    // Nothing is recorded because no script ran and the popup showed no line.
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(gen_->isEnabled());
}

TEST_F(ScriptRunTest, FailuresKeepThePopupUntilNext)
{
    // A null message marks the one file never written; its error is the system text followed by
    // the path on a second line.
    const struct {
        const char* name;
        QByteArray lines;
        const char* message;
    } cases[] = {
        {"missing.ovs", {}, nullptr},
        {"comma.ovs", "delay 0,25\r\nend\r\n", "'0,25' is not a valid floating point value"},
        {"wave.ovs", "tone 1000 0.1 0 x 0 M \r\nend\r\n", "'x' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        dialogs_->Log.clear();
        const QString path = c.message ? Script(c.name, c.lines) : files_.filePath(c.name);
        EXPECT_EQ(gen_->RunScript(path), ScriptEnd::Failed) << c.name;
        ASSERT_EQ(dialogs_->Log.size(), 1u) << c.name;
        EXPECT_EQ(dialogs_->Log[0].Kind, "error");
        if (c.message) {
            EXPECT_EQ(dialogs_->Log[0].Text, c.message);
        } else {
            EXPECT_EQ(dialogs_->Log[0].Text, "No such file or directory\n" + path);
        }
        // After a failure the popup stays visible and the generator disabled, and only Button2
        // re-enables it.
        EXPECT_TRUE(scriptPopup_->isVisible()) << c.name;
        EXPECT_FALSE(gen_->isEnabled()) << c.name;
        scriptPopup_->Button2->click();
        EXPECT_TRUE(gen_->isEnabled()) << c.name;
    }
}

TEST_F(ScriptRunTest, RepeatRunsUntilCancelAndInvalidLinesEndTheRun)
{
    // repeat sends the run back to the tone, so without Cancel it would never end.
    const QString path = Script("again.ovs", "tone 1000 0.05 0 0 0 M \r\nrepeat\r\n");
    const int opensBefore = fake_.OpenCount();
    onTick_ = [&] {
        // Cancel during the third tone, which then plays to its end.
        if (gen_->Playing && scriptPopup_->isVisible() && fake_.OpenCount() - opensBefore == 3)
            scriptPopup_->Button1->click();
    };
    EXPECT_EQ(gen_->RunScript(path), ScriptEnd::Finished);
    EXPECT_EQ(fake_.OpenCount() - opensBefore, 3);
    // The cancelled run stops on the tone, not on repeat.
    EXPECT_EQ(Shown().back(), "Line 2: tone");
    EXPECT_FALSE(gen_->Playing);
    EXPECT_TRUE(gen_->isEnabled());

    onTick_ = nullptr;
    shown_.clear();
    // A script without its end line says so, with the file's name.
    const struct {
        const char* name;
        QByteArray body;
        QString message;
    } ends[] = {
        {"header.ovs", "", "The script has no end line: it stops after line 1"},
        {"two.ovs", "delay 0\r\n", "The script has no end line: it stops after line 2"},
        {"unended.ovs", "delay 0", "The script has no end line: it stops after line 2"},
        {"bogus.ovs", "bogus\r\nend\r\n", "Invalid command in line 2"},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        dialogs_->Log.clear();
        const QString script = Script(e.name, e.body);
        // A missing end and an unknown command both end as InvalidCommand with a warning; unlike
        // failures, the popup closes and the window is enabled again.
        EXPECT_EQ(gen_->RunScript(script), ScriptEnd::InvalidCommand);
        ASSERT_EQ(dialogs_->Log.size(), 1u);
        EXPECT_EQ(dialogs_->Log[0].Kind, "warning");
        EXPECT_EQ(dialogs_->Log[0].Text,
                  e.message.startsWith("Invalid") ? e.message : e.message + "\n" + script);
        EXPECT_FALSE(scriptPopup_->isVisible());
        EXPECT_TRUE(gen_->isEnabled());
    }
}

TEST_F(ScriptRunTest, ClosingTheWindowEndsARunningScript)
{
    const QString path = Script("long.ovs", "delay 100\r\nend\r\n");
    onTick_ = [&] {
        // The close comes while the 100 s delay runs, so the run must report Interrupted instead
        // of waiting it out.
        if (scriptPopup_->Label1->text() == "Line 2: delay")
            gen_->close();
    };
    EXPECT_EQ(gen_->RunScript(path), ScriptEnd::Interrupted);
    EXPECT_FALSE(scriptPopup_->isVisible());
    EXPECT_FALSE(gen_->Playing);
}

TEST_F(ScriptRunTest, AToneThatCannotStartEndsARepeatingRun)
{
    // Error code -19 gets a text, so the start failure below can show it.
    fake_.SetErrorText(-19, "No such device");
    const QString path = Script("again.ovs", "tone 1000 0.05 0 0 0 M \r\nrepeat\r\n");
    fake_.FailPrepare(-19);
    // Without an end the run would repeat the failure for ever.
    onTick_ = [&] {
        // A second error would mean the run repeated the failed tone; this click ends that loop so
        // the test cannot hang, and the single-entry assertion then fails.
        if (dialogs_->Log.size() >= 2 && scriptPopup_->isVisible())
            scriptPopup_->Button2->click();
    };
    EXPECT_EQ(gen_->RunScript(path), ScriptEnd::StartFailed);
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    // The box joins the prefix, the device's error text and the output device name on separate
    // lines.
    EXPECT_EQ(dialogs_->Log[0].Text, "Audio Out failed because: \nNo such device\nOutput device: Default");
    EXPECT_FALSE(scriptPopup_->isVisible());
    EXPECT_TRUE(gen_->isEnabled());
}

}  // namespace
}  // namespace orv
