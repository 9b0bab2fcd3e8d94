// The control messages a generator window takes, through the window on the
// fake output, and how a synchronised command leaves the window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <vector>

#include "generator/window/GeneratorRemote.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Edits take the value as typed text in the window's own separator.
TEST_F(GeneratorTest, NumbersBecomeTheTextOfTheirField) {
    const struct {
        char separator;
        int32_t msg, w, l;
        QLineEdit* TGenerator::*edit;
        const char* text;
    } cases[] = {
        {'.', 1031, 100000, 0, &TGenerator::fEdit, "1000"},
        {'.', 1031, 150, 0, &TGenerator::fEdit, "1.5"},
        {',', 1031, 150, 0, &TGenerator::fEdit, "1,5"},
        {',', 1031, 1, 0, &TGenerator::fEdit, "0,01"},
        {'.', 1032, 123456, 0, &TGenerator::fInit, "1234.56"},
        {'.', 1033, 2000000, 0, &TGenerator::fFinal, "20000"},
        {'.', 1034, 35, 0, &TGenerator::Duration, "3.5"},
        {',', 1034, 35, 0, &TGenerator::Duration, "3,5"},
        {'.', 1040, -6, 0, &TGenerator::Amplitude, "-6"},
        {'.', 1042, 3, 7, &TGenerator::ModPeriodLeftEdit, "3"},
        {'.', 1042, 3, 7, &TGenerator::ModPeriodRightEdit, "7"},
        {'.', 1043, 40, 60, &TGenerator::ModDepthLeftEdit, "40"},
        {'.', 1043, 40, 60, &TGenerator::ModDepthRightEdit, "60"},
        {'.', 1045, -90, 180, &TGenerator::ModPhaseLeftEdit, "-90"},
        {'.', 1045, -90, 180, &TGenerator::ModPhaseRightEdit, "180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.w << " " << c.l << " '" << c.separator << "'");
        Create(c.separator);
        gen_->ControlMessage(c.msg, c.w, c.l);
        EXPECT_EQ((*gen_.*c.edit)->text().toStdString(), c.text);
    }
}

// The change rules run (the synthesis follows the text), the exit rules do
// not (nothing is clamped, the slider stays).
TEST_F(GeneratorTest, MessagesRunChangeRulesButNotExitRules) {
    Create();
    gen_->ControlMessage(1040, -6, 0);
    EXPECT_FLOAT_EQ(gen_->State.AmplitudeScale, std::pow(10.0f, -0.3f));
    EXPECT_EQ(gen_->barAmplitude->value(), 0);
    gen_->ControlMessage(1040, -150, 0);
    EXPECT_EQ(gen_->Amplitude->text(), "-150");

    gen_->ControlMessage(1031, 150, 0);
    const double step = gen_->State.PhaseStep;
    gen_->ControlMessage(1031, 300, 0);
    EXPECT_NEAR(gen_->State.PhaseStep, 2 * step, 1e-12);
    gen_->ControlMessage(1031, 5000000, 0);   // far above half the sample rate
    EXPECT_EQ(gen_->fEdit->text(), "50000");

    gen_->ControlMessage(1043, 50, 100);
    EXPECT_FLOAT_EQ(gen_->State.LeftModDepth, 0.5f);
    gen_->ControlMessage(1043, 150, 100);
    EXPECT_EQ(gen_->ModDepthLeftEdit->text(), "150");
}

TEST_F(GeneratorTest, ChannelMessageTicksInOrderAndRunsClickRules) {
    const struct {
        int32_t w;
        bool mono, left, right;
    } cases[] = {
        {0, true, true, true},   {1, false, true, false}, {2, false, false, true},
        {3, false, true, true},  {4, false, false, false}, {-1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Create();
        gen_->ControlMessage(1038, 3, 0);   // from stereo, so mono can turn on
        gen_->ControlMessage(1038, c.w, 0);
        EXPECT_EQ(gen_->mono->isChecked(), c.mono);
        EXPECT_EQ(gen_->Lefttick->isChecked(), c.left);
        EXPECT_EQ(gen_->RightTick->isChecked(), c.right);
        // monoClick shows the right column in stereo; LefttickClick locks ON
        // without a channel.
        EXPECT_EQ(gen_->ModDepthRightEdit->isVisibleTo(gen_.get()), !c.mono);
        EXPECT_EQ(gen_->btnON->isEnabled(), c.left || c.right);
        EXPECT_EQ(gen_->State.LeftOn, c.left ? 1 : 0);
        EXPECT_EQ(gen_->State.RightOn, c.right ? 1 : 0);
    }
}

TEST_F(GeneratorTest, ChannelPhaseOnlyInStereo) {
    Create();
    gen_->ControlMessage(1039, 45, 0);   // mono
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    gen_->ControlMessage(1038, 1, 0);    // left only
    gen_->ControlMessage(1039, 45, 0);
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    gen_->ControlMessage(1038, 3, 0);
    gen_->ControlMessage(1039, 45, 0);
    EXPECT_EQ(gen_->PhaseEdit->text(), "45");
    EXPECT_FLOAT_EQ(gen_->State.ChannelPhase, static_cast<float>(45 * std::numbers::pi / 180));
}

TEST_F(GeneratorTest, BoxMessagesTickOnPositiveAndRunTheirClickRules) {
    Create();
    gen_->ControlMessage(1035, 0, 0);
    EXPECT_FALSE(gen_->Loop->isChecked());
    EXPECT_FALSE(gen_->Bidirectional->isEnabled());
    gen_->ControlMessage(1035, 2, 0);
    EXPECT_TRUE(gen_->Bidirectional->isEnabled());
    gen_->ControlMessage(1041, 1, 0);
    EXPECT_TRUE(gen_->ModulationOn->isChecked());
    EXPECT_TRUE(gen_->ModPeriodLeftEdit->isEnabled());
    gen_->ControlMessage(1041, -1, 0);
    EXPECT_FALSE(gen_->ModulationOn->isChecked());
    EXPECT_FALSE(gen_->ModPeriodLeftEdit->isEnabled());
    gen_->ControlMessage(1036, 1, 0);
    gen_->ControlMessage(1037, 1, 0);
    EXPECT_TRUE(gen_->Logarithmic->isChecked());
    EXPECT_TRUE(gen_->Bidirectional->isChecked());
    gen_->ControlMessage(1027, 7, 0);
    EXPECT_TRUE(gen_->chkSync->isChecked());
    gen_->ControlMessage(1027, 0, 0);
    EXPECT_FALSE(gen_->chkSync->isChecked());
}

TEST_F(GeneratorTest, PageMessageWhilePlayingOnlySwitchesThePage) {
    Create();
    Start();
    const double step = gen_->State.PhaseStep;
    const float factor = gen_->State.StepFactor;
    gen_->ControlMessage(1030, 1, 0);
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    EXPECT_EQ(gen_->State.PhaseStep, step);
    EXPECT_EQ(gen_->State.StepFactor, factor);
    EXPECT_TRUE(gen_->Playing);
    gen_->ControlMessage(1030, 0, 0);
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
}

// Lists change only their selection, and an item they do not have changes
// nothing at all.
TEST_F(GeneratorTest, ListMessagesSelectItemsInRangeOnly) {
    Create();
    const QMap<QString, QString> start = ControlTexts(*gen_);
    for (const auto& [msg, w, l] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
             {1044, 4, 0}, {1044, 0, 4}, {1044, -1, 2}, {1044, kIntMax, kIntMin},
             {1046, 5, 0}, {1046, -1, 0}, {1047, -2, 0}, {1047, 2, 0}, {1047, kIntMax, 0},
             {1047, kIntMin, 0}}) {
        SCOPED_TRACE(testing::Message() << msg << " " << w << " " << l);
        gen_->ControlMessage(msg, w, l);
        EXPECT_EQ(ControlTexts(*gen_), start);
        EXPECT_EQ(gen_->AudioOut1->WaveDevice(), -1);
    }
    gen_->ControlMessage(1044, 0, 3);
    EXPECT_EQ(gen_->ModFunctionLeft->currentIndex(), 0);
    EXPECT_EQ(gen_->ModFunctionRight->currentIndex(), 3);
    gen_->ControlMessage(1038, 3, 0);
    ASSERT_TRUE(gen_->PhaseEdit->isEnabled());
    gen_->ControlMessage(1046, 4, 0);
    EXPECT_EQ(gen_->WaveForm->currentIndex(), 4);
    gen_->ControlMessage(1046, 3, 0);
    EXPECT_EQ(gen_->WaveForm->currentIndex(), 3);
    // Choosing white noise by hand disables the phase; the message runs no
    // change rule.
    EXPECT_TRUE(gen_->PhaseEdit->isEnabled());
}

// The list shows the device, and the next start opens it.
TEST_F(GeneratorTest, DeviceMessageSelectsTheDeviceTheNextStartOpens) {
    Create();
    gen_->ControlMessage(1047, 1, 0);
    EXPECT_EQ(gen_->WaveDevice->currentIndex(), 2);
    Start();
    EXPECT_EQ(fake_.LastDeviceId(), 1);
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    gen_->ControlMessage(1047, -1, 0);
    EXPECT_EQ(gen_->WaveDevice->currentIndex(), 0);
    Start();
    EXPECT_EQ(fake_.LastDeviceId(), -1);
}

TEST_F(GeneratorTest, MemoryMessagesStoreAndRecallOnlyMemoriesOneToFour) {
    Create();
    gen_->ControlMessage(1031, 44000, 0);
    gen_->ControlMessage(1048, 1, 2);
    EXPECT_EQ(gen_->Memories[1].fEdit, "440");
    EXPECT_EQ(gen_->Memories[1].Name, "Memory 2");
    gen_->ControlMessage(1031, 100000, 0);

    const MemorySlots memories = gen_->Memories;
    const QMap<QString, QString> controls = ControlTexts(*gen_);
    Start();
    for (const auto& [w, l] : std::vector<std::pair<int32_t, int32_t>>{
             {2, 2}, {-1, 2}, {0, 9}, {1, 9}, {0, 0}, {1, 5}, {0, -1}, {1, kIntMin}, {0, kIntMax}}) {
        SCOPED_TRACE(testing::Message() << w << " " << l);
        gen_->ControlMessage(1048, w, l);
        EXPECT_EQ(gen_->Memories, memories);
        EXPECT_EQ(ControlTexts(*gen_), controls);
        EXPECT_TRUE(gen_->AudioOut1->Running());
    }

    // Storing while playing keeps the output; recalling stops it.
    gen_->ControlMessage(1048, 1, 3);
    EXPECT_TRUE(gen_->AudioOut1->Running());
    gen_->ControlMessage(1048, 0, 2);
    EXPECT_FALSE(gen_->AudioOut1->Running());
    EXPECT_EQ(gen_->fEdit->text(), "440");
}

TEST_F(GeneratorTest, UnusedNumbersDoNothing) {
    Create();
    const QMap<QString, QString> controls = ControlTexts(*gen_);
    for (const int32_t msg : {1028, 1029, 1023, 1049, 0, -1, kIntMax, kIntMin}) {
        SCOPED_TRACE(msg);
        gen_->ControlMessage(msg, 3, 3);
        EXPECT_EQ(ControlTexts(*gen_), controls);
        EXPECT_FALSE(gen_->AudioOut1->Running());
        EXPECT_FALSE(gen_->AudioOut1->Paused());
    }
}

TEST_F(GeneratorTest, OnOffAndPauseMessages) {
    Create();
    gen_->ControlMessage(1024, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    gen_->ControlMessage(1024, 0, 0);   // already running: no second open
    EXPECT_EQ(fake_.OpenCount(), 1);
    gen_->ControlMessage(1026, 0, 0);
    EXPECT_TRUE(gen_->AudioOut1->Paused());
    EXPECT_TRUE(gen_->btnPause->font().bold());
    gen_->ControlMessage(1026, 0, 0);
    EXPECT_FALSE(gen_->AudioOut1->Paused());
    EXPECT_FALSE(gen_->btnPause->font().bold());
    gen_->ControlMessage(1025, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    gen_->ControlMessage(1025, 0, 0);   // stopped: nothing to stop
    EXPECT_FALSE(gen_->AudioOut1->Running());
}

// On the bus the command goes out through the bus alone, this window
// included; when the bus cannot be asked it still reaches this window.
TEST_F(GeneratorTest, SyncBroadcastGoesThroughTheBusWhenThereIsOne) {
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        Create();
        std::vector<int32_t> sent;
        gen_->SendToAllGenerators = [&](int32_t msg) {
            sent.push_back(msg);
            return listed;
        };
        gen_->chkSync->setChecked(true);
        gen_->btnPauseClick();
        EXPECT_EQ(sent, std::vector<int32_t>{kMsgPause});
        EXPECT_EQ(gen_->AudioOut1->Paused(), !listed);
    }
}

}  // namespace
}  // namespace orv
