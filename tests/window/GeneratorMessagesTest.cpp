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
#include <optional>
#include <string>
#include <limits>
#include <numbers>
#include <tuple>
#include <vector>

#include "generator/synth/Recompute.h"
#include "generator/window/GeneratorRemote.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Edits take the value as typed text in the window's own separator.
TEST_F(GeneratorTest, NumbersBecomeTheTextOfTheirField)
{
    const struct {
        char separator;
        int32_t msg, w, l;
        QLineEdit* TGenerator::*edit;
        const char* text;
    } cases[] = {
        {'.', 1031, 100000, 0, &TGenerator::fEdit, "1000"},
        {'.', 1031, 150, 0, &TGenerator::fEdit, "1.5"},
        {',', 1031, 150, 0, &TGenerator::fEdit, "1,5"},
        {',', 1031, 12345, 0, &TGenerator::fEdit, "123,45"},
        {'.', 1032, 123456, 0, &TGenerator::fInit, "1234.56"},
        {'.', 1033, 1000000, 0, &TGenerator::fFinal, "10000"},
        {'.', 1034, 35, 0, &TGenerator::Duration, "3.5"},
        {',', 1034, 35, 0, &TGenerator::Duration, "3,5"},
        {'.', 1040, -6, 0, &TGenerator::Amplitude, "-6"},
        {'.', 1042, 3, 7, &TGenerator::ModPeriodLeftEdit, "3"},
        {'.', 1042, 3, 7, &TGenerator::ModPeriodRightEdit, "7"},
        {'.', 1043, 40, 60, &TGenerator::ModDepthLeftEdit, "40"},
        {'.', 1043, 40, 60, &TGenerator::ModDepthRightEdit, "60"},
        {'.', 1045, 90, 180, &TGenerator::ModPhaseLeftEdit, "90"},
        {'.', 1045, -90, 180, &TGenerator::ModPhaseRightEdit, "180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.w << " " << c.l << " '" << c.separator << "'");
        Create(c.separator);
        gen_->ControlMessage(c.msg, c.w, c.l);
        EXPECT_EQ((*gen_.*c.edit)->text().toStdString(), c.text);
    }
}

// A message writes its field as if typed and left: the change rule runs with
// the text the exit rule allows, so the window never plays what it forbids.
TEST_F(GeneratorTest, MessagesEnterFieldsAsTheirExitRulesAllow)
{
    Create();
    const int32_t rate = gen_->State.SampleRate;
    gen_->ControlMessage(1040, -6, 0);
    EXPECT_FLOAT_EQ(gen_->State.AmplitudeScale, std::pow(10.0f, -0.3f));
    EXPECT_EQ(gen_->barAmplitude->value(), 6);

    const struct {
        int32_t msg, w, l;
        QLineEdit* TGenerator::*edit;
        std::string text;
    } cases[] = {
        {1040, 20, 0, &TGenerator::Amplitude, "0"},
        {1040, -150, 0, &TGenerator::Amplitude, "-100"},
        {1040, kIntMin, 0, &TGenerator::Amplitude, "-100"},
        {1031, 5000000, 0, &TGenerator::fEdit, TopFrequencyText(rate, 4, '.')},
        {1031, 0, 0, &TGenerator::fEdit, "0.1"},
        {1032, -100, 0, &TGenerator::fInit, "0.1"},
        {1033, kIntMax, 0, &TGenerator::fFinal, TopFrequencyText(rate, 3, '.')},
        {1034, 0, 0, &TGenerator::Duration, "0.1"},
        {1034, 1000000, 0, &TGenerator::Duration, TopDurationText(rate, '.')},
        {1043, 150, -20, &TGenerator::ModDepthLeftEdit, "100"},
        {1043, 150, -20, &TGenerator::ModDepthRightEdit, "0"},
        {1045, -90, kIntMax, &TGenerator::ModPhaseLeftEdit, "0"},
        {1045, -90, kIntMax, &TGenerator::ModPhaseRightEdit, "214748.3647"},
        // The period has no range; its exit rule only rounds.
        {1042, -5, 0, &TGenerator::ModPeriodLeftEdit, "-5"},
        {1042, -5, kIntMax, &TGenerator::ModPeriodRightEdit, "1"},  // beyond hundredths
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.msg << " " << c.w << " " << c.l);
        EXPECT_EQ(gen_->ControlMessage(c.msg, c.w, c.l), "");
        EXPECT_EQ((*gen_.*c.edit)->text().toStdString(), c.text);
    }
    gen_->ControlMessage(1040, 20, 0);
    EXPECT_FLOAT_EQ(gen_->State.AmplitudeScale, 1.0f);
    EXPECT_EQ(gen_->barAmplitude->value(), 0);
    gen_->ControlMessage(1043, 150, -20);
    EXPECT_FLOAT_EQ(gen_->State.LeftModDepth, 1.0f);
    EXPECT_FLOAT_EQ(gen_->State.RightModDepth, 0.0f);
    gen_->ControlMessage(1045, -90, 0);
    EXPECT_FLOAT_EQ(gen_->State.LeftModPhase, 0.0f);

    // What the duration shows is what plays: the longest pass the output
    // counts, not the previous duration.
    gen_->ControlMessage(1034, 30, 0);
    ASSERT_EQ(gen_->State.SweepLength, 3 * rate);
    gen_->ControlMessage(1034, 1000000, 0);
    EXPECT_EQ(gen_->State.SweepLength, std::lround(std::stod(gen_->Duration->text().toStdString()) * rate));
    EXPECT_GT(gen_->State.SweepLength, kIntMax - rate);

    // A frequency beyond the rate no longer stops a running output.
    gen_->ControlMessage(1034, 30, 0);
    Start();
    const double step = gen_->State.PhaseStep;
    gen_->ControlMessage(1031, 5000000, 0);
    EXPECT_TRUE(gen_->AudioOut1->Running());
    EXPECT_GT(gen_->State.PhaseStep, step);
}

// Typing a duration the output cannot count and leaving the field gives the
// longest one it can, and that is what plays.
TEST_F(GeneratorTest, LeavingDurationKeepsItPlayable)
{
    Create();
    const int32_t rate = gen_->State.SampleRate;
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    TypeAndLeave(gen_->Duration, "100000");
    EXPECT_EQ(gen_->Duration->text().toStdString(), TopDurationText(rate, '.'));
    EXPECT_EQ(gen_->State.SweepLength, std::lround(std::stod(gen_->Duration->text().toStdString()) * rate));
    TypeAndLeave(gen_->Duration, "2.5");
    EXPECT_EQ(gen_->Duration->text(), "2.5");
    EXPECT_EQ(gen_->State.SweepLength, std::lround(2.5 * rate));
}

TEST_F(GeneratorTest, ChannelMessageTicksInOrderAndRunsClickRules)
{
    const struct {
        int32_t w;
        bool mono, left, right;
    } cases[] = {
        {0, true, true, true},  {1, false, true, false},  {2, false, false, true},
        {3, false, true, true}, {4, false, false, false}, {-1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Create();
        gen_->ControlMessage(1038, 3, 0);  // from stereo, so mono can turn on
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

TEST_F(GeneratorTest, ChannelPhaseOnlyInStereo)
{
    Create();
    gen_->ControlMessage(1039, 45, 0);  // mono
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    gen_->ControlMessage(1038, 1, 0);  // left only
    gen_->ControlMessage(1039, 45, 0);
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    gen_->ControlMessage(1038, 3, 0);
    gen_->ControlMessage(1039, 45, 0);
    EXPECT_EQ(gen_->PhaseEdit->text(), "45");
    EXPECT_FLOAT_EQ(gen_->State.ChannelPhase, static_cast<float>(45 * std::numbers::pi / 180));
}

TEST_F(GeneratorTest, BoxMessagesTickOnPositiveAndRunTheirClickRules)
{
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
    // One at a time, so that each box answers to its own number.
    gen_->ControlMessage(1036, 1, 0);
    EXPECT_TRUE(gen_->Logarithmic->isChecked());
    EXPECT_FALSE(gen_->Bidirectional->isChecked());
    gen_->ControlMessage(1036, 0, 0);
    gen_->ControlMessage(1037, 1, 0);
    EXPECT_FALSE(gen_->Logarithmic->isChecked());
    EXPECT_TRUE(gen_->Bidirectional->isChecked());
    gen_->ControlMessage(1027, 7, 0);
    EXPECT_TRUE(gen_->chkSync->isChecked());
    gen_->ControlMessage(1027, 0, 0);
    EXPECT_FALSE(gen_->chkSync->isChecked());
}

TEST_F(GeneratorTest, PageMessageWhilePlayingOnlySwitchesThePage)
{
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
TEST_F(GeneratorTest, ListMessagesSelectItemsInRangeOnly)
{
    Create();
    const QMap<QString, QString> start = ControlTexts(*gen_);
    for (const auto& [msg, w, l, why] : std::vector<std::tuple<int32_t, int32_t, int32_t, const char*>>{
             {1044, 4, 0, "no modulation function 4 (0 to 3)"},
             {1044, 0, 4, "no modulation function 4 (0 to 3)"},
             {1044, -1, 2, "no modulation function -1 (0 to 3)"},
             {1044, kIntMax, kIntMin, "no modulation function 2147483647 (0 to 3)"},
             {1046, 5, 0, "no waveform 5 (0 to 4)"},
             {1046, -1, 0, "no waveform -1 (0 to 4)"},
             {1047, -2, 0, "no output device -2 (0 to 1, or -1 for the default)"},
             {1047, 2, 0, "no output device 2 (0 to 1, or -1 for the default)"},
             {1047, kIntMax, 0, "no output device 2147483647 (0 to 1, or -1 for the default)"},
             {1047, kIntMin, 0, "no output device -2147483648 (0 to 1, or -1 for the default)"}}) {
        SCOPED_TRACE(testing::Message() << msg << " " << w << " " << l);
        EXPECT_EQ(gen_->ControlMessage(msg, w, l), why);
        EXPECT_EQ(ControlTexts(*gen_), start);
        EXPECT_EQ(gen_->AudioOut1->WaveDevice(), -1);
    }
    EXPECT_EQ(gen_->ControlMessage(1044, 0, 3), "");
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
TEST_F(GeneratorTest, DeviceMessageSelectsTheDeviceTheNextStartOpens)
{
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

TEST_F(GeneratorTest, MemoryMessagesStoreAndRecallOnlyMemoriesOneToFour)
{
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
        const std::string why = gen_->ControlMessage(1048, w, l);
        EXPECT_EQ(why, w == 0 || w == 1 ? "no memory " + std::to_string(l) + " (1 to 4)"
                                        : "no memory command " + std::to_string(w) + " (0 recall, 1 store)");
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

TEST_F(GeneratorTest, UnusedNumbersDoNothing)
{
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

TEST_F(GeneratorTest, OnOffAndPauseMessages)
{
    Create();
    gen_->ControlMessage(1024, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    gen_->ControlMessage(1024, 0, 0);  // already running: no second open
    EXPECT_EQ(fake_.OpenCount(), 1);
    gen_->ControlMessage(1026, 0, 0);
    EXPECT_TRUE(gen_->AudioOut1->Paused());
    EXPECT_TRUE(gen_->btnPause->font().bold());
    gen_->ControlMessage(1026, 0, 0);
    EXPECT_FALSE(gen_->AudioOut1->Paused());
    EXPECT_FALSE(gen_->btnPause->font().bold());
    gen_->ControlMessage(1025, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    gen_->ControlMessage(1025, 0, 0);  // stopped: nothing to stop
    EXPECT_FALSE(gen_->AudioOut1->Running());
}

// On the bus the command goes out through the bus alone, this window
// included; when the bus cannot be asked it still reaches this window.
TEST_F(GeneratorTest, SyncBroadcastGoesThroughTheBusWhenThereIsOne)
{
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        Create();
        std::vector<int32_t> sent;
        gen_->SendToAllGenerators = [&](int32_t msg) -> std::optional<QStringList> {
            sent.push_back(msg);
            if (!listed)
                return std::nullopt;
            return QStringList{};
        };
        gen_->chkSync->setChecked(true);
        gen_->btnPauseClick();
        EXPECT_EQ(sent, std::vector<int32_t>{kMsgPause});
        EXPECT_EQ(gen_->AudioOut1->Paused(), !listed);
    }
}

// The status bar tells which generators a synchronised command left out,
// each in full in the tooltip; the next command that reaches all clears it.
TEST_F(GeneratorTest, SyncReportNamesWhoDidNotCarryTheCommandOut)
{
    Create();
    const QString late =
        "org.kelvane.Orvana.Generator4711: did not answer within 2 s; the message was not sent";
    const QString failed = "org.kelvane.Orvana.Generator12: broken";
    QStringList answer{late};
    gen_->SendToAllGenerators = [&](int32_t) -> std::optional<QStringList> { return answer; };
    gen_->chkSync->setChecked(true);
    gen_->btnONClick();
    EXPECT_EQ(gen_->SyncReport->text(), "Sync: Generator4711 did not carry the command out");
    EXPECT_EQ(gen_->SyncReport->toolTip(),
              "Generator4711: did not answer within 2 s; the message was not sent");
    EXPECT_TRUE(gen_->SyncReport->isVisibleTo(gen_.get()));
    answer << failed;
    gen_->btnOFFClick();
    EXPECT_EQ(gen_->SyncReport->text(), "Sync: 2 generators did not carry the command out");
    EXPECT_EQ(gen_->SyncReport->toolTip(),
              "Generator4711: did not answer within 2 s; the message was not sent\nGenerator12: broken");
    answer.clear();
    gen_->btnPauseClick();
    EXPECT_EQ(gen_->SyncReport->text(), "");
    EXPECT_EQ(gen_->SyncReport->toolTip(), "");
}

// A window that is shown takes part at once, before any activation (a
// desktop that prevents focus stealing may never activate it); one that has
// never been shown keeps the short title.
TEST_F(GeneratorTest, TheTitleIsSetWhenTheWindowIsFirstShown)
{
    struct TitleAtActivation : QObject {
        QStringList Seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowActivate)
                Seen << static_cast<QWidget*>(watched)->windowTitle();
            return false;
        }
    } activation;
    TGenerator hidden(fake_, '.');
    TGenerator shown(fake_, '.');
    shown.installEventFilter(&activation);
    EXPECT_EQ(shown.windowTitle(), "Orvana ");
    shown.show();
    EXPECT_EQ(shown.windowTitle(), "Orvana 3.21");
    QApplication::processEvents();
    for (const QString& title : activation.Seen)
        EXPECT_EQ(title, "Orvana 3.21");
    EXPECT_EQ(hidden.windowTitle(), "Orvana ");
    shown.removeEventFilter(&activation);
}

}  // namespace
}  // namespace orv
