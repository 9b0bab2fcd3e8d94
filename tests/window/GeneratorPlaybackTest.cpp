// The generator window's playback control: ON, OFF, Pause, the start and
// stop notifications and the fill.
#include <QCheckBox>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "generator/loopback/DeviceClaim.h"
#include "generator/synth/FillBuffer.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// Each test builds a fresh window with Create() on the fake output fake_, drives it through its
// button handlers or the Start() helper, and reads back the window's widgets, its State, what
// fake_ recorded as written and the messages gathered in dialogs_->Log. Stopping is followed by
// WaitFor on !Playing before anything that depends on the output having ended. Failures are staged
// on fake_ before the start, either with an error code and its text or with FillBusy set on a
// running window.
TEST_F(GeneratorTest, PlayingLocksControlsAndLightsTheIndicator)
{
    Create();
    EXPECT_EQ(gen_->LEDColor(), QColor(255, 0, 0));
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);
    Start();
    EXPECT_EQ(gen_->LEDColor(), QColor(0, 255, 0));
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnOFF);
    // fEdit stays enabled while these lock, so the frequency can still be changed during play.
    for (QWidget* w : std::initializer_list<QWidget*>{gen_->mono, gen_->Duration, gen_->fInit,
                                                      gen_->Amplitude, gen_->Mem1})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(gen_->Presets1->menuAction()->isEnabled());
    EXPECT_TRUE(gen_->fEdit->isEnabled());
    gen_->btnOFFClick();
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    EXPECT_EQ(gen_->LEDColor(), QColor(255, 0, 0));
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);
    EXPECT_TRUE(gen_->Duration->isEnabled());
    EXPECT_TRUE(gen_->Presets1->menuAction()->isEnabled());
}

TEST_F(GeneratorTest, PauseBeforeOnStartsPausedAndBold)
{
    Create();
    // Pause pressed while stopped only marks the button bold; the next start then opens the output
    // already paused.
    gen_->btnPauseClick();
    EXPECT_TRUE(gen_->btnPause->font().bold());
    Start();
    EXPECT_TRUE(gen_->AudioOut1->Paused());
    EXPECT_TRUE(gen_->btnPause->font().bold());
    gen_->btnPauseClick();
    EXPECT_FALSE(gen_->btnPause->font().bold());
    EXPECT_FALSE(gen_->AudioOut1->Paused());
}

// 0.2 s at 22050 Hz is 4410 mono frames: three buffers of 4096 bytes, or less
// than one of 16384. Either way the pass starts, is played whole and ends.
TEST_F(GeneratorTest, SinglePassEndsByItself)
{
    for (const int sizeIndex : {0, 2}) {
        SCOPED_TRACE(sizeIndex);
        Create();
        // With Loop off the duration is one pass that must end by itself rather than repeat.
        gen_->Loop->setChecked(false);
        settings_->BufferSize->setCurrentIndex(sizeIndex);
        gen_->Duration->setText("0.2");
        // fake_ keeps what earlier cases wrote, so only buffers after this count belong to this
        // case.
        const size_t before = fake_.Written().size();
        Start();
        ASSERT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
        EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
        EXPECT_EQ(gen_->LEDColor(), QColor(255, 0, 0));
        EXPECT_TRUE(gen_->Duration->isEnabled());
        EXPECT_FALSE(gen_->AudioOut1->Running());

        std::vector<uint8_t> played;
        for (size_t i = before; i < fake_.Written().size(); ++i)
            played.insert(played.end(), fake_.Written()[i].begin(), fake_.Written()[i].end());
        // The test takes two bytes per mono frame: 4410 frames need 8820 bytes, and the last
        // frame, 4409, starts at byte 8818.
        ASSERT_GE(played.size(), 2u * 4410u);
        // The last sample of the pass reached the device.
        EXPECT_TRUE(played[2 * 4409] != 0 || played[2 * 4409 + 1] != 0);
        // Each buffer size starts from a window of its own.
        DestroyWindows();
    }
}

TEST_F(GeneratorTest, OffThenOnRestartsTheSweep)
{
    Create();
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    gen_->fEditChange();
    Start();
    const size_t firstRun = fake_.Written().size();
    ASSERT_GT(firstRun, 0u);
    // Completing three buffers lets the sweep move on, so a match of the first buffers after the
    // restart shows it began again rather than carrying on.
    for (int i = 0; i < 3; ++i)
        fake_.CompleteOne();
    QApplication::processEvents();
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    const size_t before = fake_.Written().size();
    Start();
    ASSERT_GT(fake_.Written().size(), before);
    // The second run begins with the very samples of the first.
    EXPECT_EQ(fake_.Written()[before], fake_.Written()[0]);
}

TEST_F(GeneratorTest, StartFailureIsShown)
{
    Create();
    fake_.SetErrorText(-16, "Device or resource busy");
    fake_.FailOpen(-16);
    // The message names the device that failed.
    gen_->WaveDevice->setCurrentIndex(1);
    gen_->WaveDeviceChange();
    gen_->btnONClick();
    ASSERT_FALSE(dialogs_->Log.empty());
    // The expected text joins the fixed prefix, the error text set for -16 and the chosen device's
    // list text.
    EXPECT_EQ(dialogs_->Log.back().Text,
              "Audio Out failed because: \nDevice or resource busy\nOutput device: " +
                  gen_->WaveDevice->itemText(1));
    EXPECT_FALSE(gen_->Playing);
}

// A measurement that holds the generator's output refuses its ON, naming
// the measurement; once it has ended ON plays again.
TEST_F(GeneratorTest, OnIsRefusedWhileAMeasurementHoldsTheOutput)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The runtime directory is pointed at a temporary one for the claim and restored at the end.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    Create();
    {
        measure::DeviceClaim measurement;
        ASSERT_FALSE(measurement.Claim({{"output", ""}}, "the measurement of orv-measure (process 42)"));
        // ON is refused while the claim in this block exists; after the block, Start plays.
        gen_->btnONClick();
        ASSERT_EQ(dialogs_->Log.size(), 1u);
        EXPECT_EQ(dialogs_->Log.back().Text,
                  "The output device is in use by the measurement of orv-measure "
                  "(process 42); ON waits until it has ended.");
        EXPECT_FALSE(gen_->AudioOut1->Running());
    }
    Start();
    EXPECT_TRUE(gen_->AudioOut1->Running());
    qputenv("XDG_RUNTIME_DIR", saved);
}

// A device that refuses a buffer mid-play (its sound server went away) ends
// the output with one message that gives the device's reason; a start or a
// stop that follows shows nothing more.
TEST_F(GeneratorTest, DeviceFailureWhilePlayingStopsWithItsReason)
{
    Create();
    fake_.SetErrorText(-5, "Input/output error");
    // Writes fail with -5, whose text was set just above, so the reason appears in the one error
    // message.
    fake_.FailWrite(6, -5);
    Start();
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_EQ(dialogs_->Log[0].Text,
              "Audio Out failed because: \nInput/output error\nOutput device: Default");
    EXPECT_TRUE(gen_->Duration->isEnabled());

    // After clearing, the following start and stop must add nothing to the log.
    dialogs_->Log.clear();
    Start();
    gen_->btnOFFClick();
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }, false));
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(GeneratorTest, SyncedCommandsReachTheWindowItself)
{
    Create();
    gen_->chkSync->setChecked(true);
    gen_->btnONClick();
    // With sync on, the click records the command in SyncMessage and the window still starts and
    // stops, so the synced command reaches the window itself.
    EXPECT_EQ(gen_->SyncMessage, kMsgOn);
    EXPECT_TRUE(WaitFor([&] { return gen_->Playing; }));
    gen_->btnOFFClick();
    EXPECT_EQ(gen_->SyncMessage, kMsgOff);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

TEST_F(GeneratorTest, AnInterruptedFillStopsWithThePerformanceMessage)
{
    Create();
    Start();
    // A fill that finds FillBusy still set treats the previous one as unfinished and stops
    // playback with an information message, not an error.
    gen_->State.FillBusy = true;  // as if the previous fill had failed half-way
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Kind, "information");
    EXPECT_EQ(dialogs_->Log.back().Text, kPerformanceMessage);
}

TEST_F(GeneratorTest, SweepArrowsAreLockedWithTheirFields)
{
    Create();
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    Start();
    for (TUpDown* arrows : {gen_->UpDown3, gen_->UpDown4}) {
        EXPECT_FALSE(arrows->isEnabled());
        // Clicks on the locked arrows must leave the fields at 100 and 1000.
        QTest::mouseClick(arrows->UpButton, Qt::LeftButton);
        QTest::mouseClick(arrows->DownButton, Qt::LeftButton);
    }
    EXPECT_EQ(gen_->fInit->text(), "100");
    EXPECT_EQ(gen_->fFinal->text(), "1000");
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    EXPECT_TRUE(gen_->UpDown3->isEnabled());
    EXPECT_TRUE(gen_->UpDown4->isEnabled());
    // Once stopped, one up click moves fInit from 100 to 200.
    QTest::mouseClick(gen_->UpDown3->UpButton, Qt::LeftButton);
    EXPECT_EQ(gen_->fInit->text(), "200");
}

}  // namespace
}  // namespace orv
