// The generator window's enabling and visibility rules.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// In mono the right column is hidden. Going back to mono ticks both channels, sets the phase
// between them to 0 and locks the left tick.
TEST_F(GeneratorTest, MonoHidesTheRightColumnAndChecksBothChannels)
{
    Create();
    EXPECT_FALSE(gen_->ModPeriodRightEdit->isVisible());
    gen_->mono->setChecked(false);
    EXPECT_TRUE(gen_->ModPeriodRightEdit->isVisible());
    EXPECT_TRUE(gen_->Label11->isVisible());
    EXPECT_TRUE(gen_->PhaseEdit->isEnabled());
    gen_->Lefttick->setChecked(false);
    gen_->PhaseEdit->setText("45");
    gen_->mono->setChecked(true);
    EXPECT_FALSE(gen_->ModPeriodRightEdit->isVisible());
    EXPECT_TRUE(gen_->Lefttick->isChecked());
    EXPECT_TRUE(gen_->RightTick->isChecked());
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    EXPECT_FALSE(gen_->Lefttick->isEnabled());
}

TEST_F(GeneratorTest, BothChannelsOffStopAndDisableOn)
{
    Create();
    gen_->mono->setChecked(false);
    Start();
    gen_->Lefttick->setChecked(false);
    gen_->RightTick->setChecked(false);
    // Turning both channels off while playing stops the output. On, saving and Off are then
    // disabled, while the on/off item stays enabled.
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    EXPECT_FALSE(gen_->btnON->isEnabled());
    EXPECT_FALSE(gen_->SaveWaveFile1->isEnabled());
    EXPECT_FALSE(gen_->Off1->isEnabled());
    EXPECT_TRUE(gen_->OnOff1->isEnabled());
    gen_->RightTick->setChecked(true);
    // One channel back enables On and Off again, but the phase stays disabled with no second
    // channel to set it against.
    EXPECT_TRUE(gen_->btnON->isEnabled());
    EXPECT_TRUE(gen_->Off1->isEnabled());
    EXPECT_FALSE(gen_->PhaseEdit->isEnabled());
}

TEST_F(GeneratorTest, WithNoChannelNothingStartsTheOutput)
{
    Create();
    gen_->mono->setChecked(false);
    gen_->Lefttick->setChecked(false);
    gen_->RightTick->setChecked(false);
    gen_->chkSync->setFocus();
    QTest::keyClick(gen_.get(), Qt::Key_F11);
    gen_->ControlMessage(kMsgOn, 0, 0);
    gen_->chkSync->setChecked(true);
    gen_->btnONClick();
    QApplication::processEvents();
    // None of the routes tried opens the output with no channel on: F11, an on message, or the
    // button with sync checked. fake_ counts no open.
    EXPECT_EQ(fake_.OpenCount(), 0);
    EXPECT_FALSE(gen_->Playing);
    // OFF stays reachable by its key.
    gen_->chkSync->setChecked(false);
    QTest::keyClick(gen_.get(), Qt::Key_F9);
    EXPECT_EQ(gen_->SyncMessage, kMsgOff);
}

TEST_F(GeneratorTest, NoiseAndLoopEnablingRules)
{
    Create();
    gen_->mono->setChecked(false);
    // Waveform indices 3 and 4 are noise, index 4 being "Pink noise", and each disables the phase.
    for (const int noise : {3, 4}) {
        gen_->WaveForm->setCurrentIndex(noise);
        gen_->WaveFormChange();
        EXPECT_FALSE(gen_->PhaseEdit->isEnabled()) << noise;
    }
    EXPECT_EQ(gen_->WaveForm->count(), 5);
    EXPECT_EQ(gen_->WaveForm->itemText(4), QStringLiteral("Pink noise"));
    gen_->WaveForm->setCurrentIndex(0);
    gen_->WaveFormChange();
    EXPECT_TRUE(gen_->PhaseEdit->isEnabled());
    // In mono the phase stays disabled whatever the waveform.
    gen_->mono->setChecked(true);
    gen_->WaveFormChange();
    EXPECT_FALSE(gen_->PhaseEdit->isEnabled());

    // Unchecking Loop disables Bidirectional but keeps its check for when Loop returns.
    gen_->Bidirectional->setChecked(true);
    gen_->Loop->setChecked(false);
    EXPECT_FALSE(gen_->Bidirectional->isEnabled());
    EXPECT_TRUE(gen_->Bidirectional->isChecked());
    gen_->Loop->setChecked(true);
    EXPECT_TRUE(gen_->Bidirectional->isEnabled());
}

}  // namespace
}  // namespace orv
