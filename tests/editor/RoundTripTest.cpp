// A script built in the editor and saved, then played by the generator's
// runner (on the fake output) and rendered by orv-render: both meet the same
// lines in the same order with the same values.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "generator/script/RunScript.h"
#include "generator/script/ScriptPopup.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// The exact bytes the editor must save for the script typed in BuildScript: header, one CRLF line
// per command with a trailing blank after the tone and sweep fields, and end. The values typed
// (440, 0.2, -6, then -3, 0.3, 90) appear in the order Snapshot reads them back.
const QByteArray kSaved =
    "rem ORV Script File for Version 3.2\r\n"
    "tone 440 0.2 -6 1 M 0 1 0.1 50 2 0 \r\n"
    "delay 0.2\r\n"
    "sweep 100 1000 0.3 -3 2 LR 90 LOG 1 0.1 50 1 0 0.2 80 3 45 \r\n"
    "end\r\n";

class RoundTrip : public GeneratorTest {
protected:
    // The base SetUp runs first; the editor is made fresh for each test and shares the base
    // fixture's dialogs_, so the save dialog below is answered from its queue.
    void SetUp() override
    {
        GeneratorTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        editor_ = std::make_unique<TMainForm>();
    }

    void TearDown() override
    {
        // The editor goes before the base TearDown, the reverse of the order of SetUp.
        editor_.reset();
        GeneratorTest::TearDown();
    }

    static void Choose(QComboBox* list, int index) { test::Choose(list, index); }

    // A mono modulated tone, a delay and a stereo modulated sweep, typed
    // into the editor as a user would.
    void BuildScript()
    {
        TMainForm& e = *editor_;
        e.show();
        QApplication::setActiveWindow(&e);
        // F3 below is sent to the window itself, so it must be shown and active first; the wait
        // gives up after 2 s.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&e, 2000));
        // Command index 0 gives the tone line, 2 the delay and 1 the sweep, as the lines of kSaved
        // show.
        Choose(e.Command, 0);
        TypeInto(e.Amplitude, "-6");
        TypeInto(e.fInit, "440");
        TypeInto(e.Duration, "0.2");
        // The waveform index is saved as the field after the amplitude: 1 in the tone line, 2 in
        // the sweep line.
        Choose(e.WaveForm, 1);
        e.ModulationOn->click();
        TypeInto(e.ModPeriodLeftEdit, "0.1");
        TypeInto(e.ModDepthLeftEdit, "50");
        Choose(e.ModFunctionLeft, 2);
        // Two F3 presses give three command lines in kSaved: the line still in the controls when
        // Save is triggered is saved too.
        QTest::keyClick(&e, Qt::Key_F3);
        Choose(e.Command, 2);
        TypeInto(e.Duration, "0.2");
        QTest::keyClick(&e, Qt::Key_F3);
        Choose(e.Command, 1);
        TypeInto(e.Amplitude, "-3");
        TypeInto(e.Duration, "0.3");
        Choose(e.WaveForm, 2);
        // Clicking mono turns it off, so the sweep is stereo and saves LR and the phase 90.
        e.mono->click();
        TypeInto(e.PhaseEdit, "90");
        e.Logarithmic->click();
        e.ModulationOn->click();
        TypeInto(e.ModPeriodLeftEdit, "0.1");
        TypeInto(e.ModDepthLeftEdit, "50");
        Choose(e.ModFunctionLeft, 1);
        TypeInto(e.ModPeriodRightEdit, "0.2");
        TypeInto(e.ModDepthRightEdit, "80");
        Choose(e.ModFunctionRight, 3);
        TypeInto(e.ModPhaseRightEdit, "45");
        // The file dialog's answer is queued before Save; "built" has no extension and the script
        // lands in built.ovs.
        dialogs_->Files.push_back(files_.filePath("built"));
        e.SaveScript1->trigger();
        e.hide();
    }

    // The generator's controls when ON was pressed, in the notation of the
    // expectations below.
    std::string Snapshot() const
    {
        const TGenerator& g = *gen_;
        const auto text = [](const QLineEdit* edit) { return edit->text().toStdString(); };
        // A sweep or a tone is told by which page of SignalType is shown.
        const bool sweep = g.SignalType->currentWidget() == g.Sweep;
        std::string s = sweep ? "sweep " + text(g.fInit) + " " + text(g.fFinal) : "tone " + text(g.fEdit);
        s += " " + text(g.Duration) + " " + text(g.Amplitude) + " " +
             std::to_string(g.WaveForm->currentIndex());
        // Mono gives M; otherwise the ticked channels and the phase, e.g. both ticked with phase
        // 90 gives " LR 90".
        if (g.mono->isChecked())
            s += " M";
        else
            s += std::string(" ") + (g.Lefttick->isChecked() ? "L" : "") +
                 (g.RightTick->isChecked() ? "R" : "") + " " + text(g.PhaseEdit);
        if (sweep)
            s += g.Logarithmic->isChecked() ? " LOG" : " LIN";
        if (!g.ModulationOn->isChecked())
            return s + " unmodulated";
        s += " mod " + text(g.ModPeriodLeftEdit) + " " + text(g.ModDepthLeftEdit) + " " +
             std::to_string(g.ModFunctionLeft->currentIndex()) + " " + text(g.ModPhaseLeftEdit);
        // Only a stereo line has the right channel's modulation, after " / ".
        if (!g.mono->isChecked())
            s += " / " + text(g.ModPeriodRightEdit) + " " + text(g.ModDepthRightEdit) + " " +
                 std::to_string(g.ModFunctionRight->currentIndex()) + " " + text(g.ModPhaseRightEdit);
        return s;
    }

    // Runs orv-render; true when it wrote the file.
    bool Render(const QStringList& input, const QString& output)
    {
        QProcess render;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Whatever orv-render reads under XDG_CONFIG_HOME comes from the test's own folder.
        env.insert("XDG_CONFIG_HOME", files_.filePath("config"));
        // The C locale fixes the decimal point to '.', whatever the machine's locale.
        env.insert("LC_ALL", "C");
        render.setProcessEnvironment(env);
        render.setProcessChannelMode(QProcess::ForwardedChannels);
        render.start(ORV_RENDER, input + QStringList{"--rate", "22050", "--quiet", "-o", output});
        // True only if it ends within 60 s, not by a signal, with status 0; the output is opened
        // and checked by the caller.
        return render.waitForFinished(60000) && render.exitStatus() == QProcess::NormalExit &&
               render.exitCode() == 0;
    }

    QTemporaryDir files_;
    std::unique_ptr<TMainForm> editor_;
};

TEST_F(RoundTrip, EditorScriptPlaysAndRendersAsTheSameLines)
{
    BuildScript();
    const QString saved = files_.filePath("built.ovs");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.readAll().toStdString(), kSaved.toStdString());

    Create();
    // The popup is local, so ScriptPopup is set back to nullptr after the run, before the popup
    // goes out of scope.
    TScriptPopup popup(gen_->ScriptControls());
    gen_->ScriptPopup = &popup;
    std::vector<std::string> started;
    std::vector<std::string> shown;
    QTimer ticker;
    // The ticker fires only while RunScript lets the event loop run; each tick completes one
    // pending output on the fake.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        fake_.CompleteOne();
        // A rise in the fake's open count is one played line: the first open (count 1, nothing
        // recorded) snapshots the tone; rem, delay and end open nothing, so two entries result.
        if (static_cast<size_t>(fake_.OpenCount()) > started.size())
            started.push_back(Snapshot());
        // A label equal to the last recorded one is skipped, so each line appears once.
        if (popup.isVisible() && (shown.empty() || shown.back() != popup.Label1->text().toStdString()))
            shown.push_back(popup.Label1->text().toStdString());
    });
    ticker.start();
    EXPECT_EQ(gen_->RunScript(saved), ScriptEnd::Finished);
    ticker.stop();
    gen_->ScriptPopup = nullptr;
    shown.push_back(popup.Label1->text().toStdString());

    // The one entry is the save dialog from BuildScript; the run showed no message.
    EXPECT_EQ(dialogs_->Log.size(), 1u) << "the save dialog, and no message";
    EXPECT_EQ(started,
              (std::vector<std::string>{"tone 440 0.2 -6 1 M mod 0.1 50 2 0",
                                        "sweep 100 1000 0.3 -3 2 LR 90 LOG mod 0.1 50 1 0 / 0.2 80 3 45"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"Line 1: rem", "Line 2: tone", "Line 3: delay",
                                               "Line 4: sweep", "Line 5: end"}));

    // orv-render reads the file as the same three lines given one by one.
    const QString fromFile = files_.filePath("file.wav");
    const QString fromLines = files_.filePath("lines.wav");
    // The file and the same three lines given with -e, without rem or end, must render the same
    // bytes.
    ASSERT_TRUE(Render({saved}, fromFile));
    ASSERT_TRUE(Render({"-e", "tone 440 0.2 -6 1 M 0 1 0.1 50 2 0", "-e", "delay 0.2", "-e",
                        "sweep 100 1000 0.3 -3 2 LR 90 LOG 1 0.1 50 1 0 0.2 80 3 45"},
                       fromLines));
    QFile a(fromFile);
    QFile b(fromLines);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray rendered = a.readAll();
    // 0.2 s + 0.2 s + 0.3 s of stereo 16-bit frames at 22050 Hz, and the header.
    EXPECT_EQ(rendered.size(), 44 + (4410 + 4410 + 6615) * 4);
    EXPECT_TRUE(rendered == b.readAll());
}

}  // namespace
}  // namespace orv
