// The generator window's recomputation and the input rules of its fields.
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <numbers>

#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// A field's exit rule runs when focus leaves it after typing: unreadable text falls back to a
// default, and numbers are clamped and rounded. At 44100 Hz the top of fEdit is 22049.9999, just
// under half the rate. fEdit and fInit keep four decimals, fFinal three and a modulation period
// two.
TEST_F(GeneratorTest, ExitRulesNormaliseWhatWasTyped)
{
    Create();
    ChooseRate(2);  // 44100 Hz
    struct Case {
        // A pointer to member lets one table name any edit of the window; the loop reads it from
        // the live window.
        QLineEdit* TGenerator::*edit;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {&TGenerator::fEdit, "abc", "1000"},
        {&TGenerator::fEdit, "0", "0.1"},
        {&TGenerator::fEdit, "30000", "22049.9999"},
        {&TGenerator::fEdit, "1000.123456", "1000.1235"},
        {&TGenerator::fFinal, "1000.12346", "1000.123"},
        {&TGenerator::fInit, "1000.12346", "1000.1235"},
        {&TGenerator::fInit, "abc", "1000"},
        {&TGenerator::Duration, "0.01", "0.1"},
        {&TGenerator::ModPeriodLeftEdit, "0.125", "0.12"},
        {&TGenerator::ModPeriodLeftEdit, "x", "1"},
        {&TGenerator::ModPhaseLeftEdit, "-10", "0"},
        {&TGenerator::ModDepthLeftEdit, "150", "100"},
    };
    // Modulation is switched on before the loop, since the last four cases type into its fields.
    gen_->ModulationOn->setChecked(true);
    for (const Case& c : cases) {
        QLineEdit* edit = gen_.get()->*c.edit;
        TypeAndLeave(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

// The phase keeps two decimals and is not clamped; -400 degrees is stored in radians, about -6.98.
TEST_F(GeneratorTest, PhaseExitKeepsTwoDecimalsAndNoRange)
{
    Create();
    gen_->mono->setChecked(false);
    TypeAndLeave(gen_->PhaseEdit, "33.333");
    EXPECT_EQ(gen_->PhaseEdit->text(), "33.33");
    TypeAndLeave(gen_->PhaseEdit, "-400");
    EXPECT_EQ(gen_->PhaseEdit->text(), "-400");
    EXPECT_NEAR(gen_->State.ChannelPhase, -400 * std::numbers::pi / 180, 1e-5);
}

TEST_F(GeneratorTest, AmplitudeExitRoundsAndMovesTheSlider)
{
    Create();
    // Halves go to the even whole number, -2.5 to -2 and -3.5 to -4. Positive values clamp to 0
    // and values under -100 to -100. The slider holds the decibels negated.
    const struct {
        const char* typed;
        const char* shown;
        int slider;
    } cases[] = {{"-2.5", "-2", 2}, {"-3.5", "-4", 4}, {"5", "0", 0}, {"-150", "-100", 100}};
    for (const auto& c : cases) {
        TypeAndLeave(gen_->Amplitude, QString::fromLatin1(c.typed));
        EXPECT_EQ(gen_->Amplitude->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(gen_->barAmplitude->value(), c.slider) << c.typed;
    }
    // A text that is not a whole number keeps the last whole number's scale.
    gen_->Amplitude->setText("-6");
    gen_->Amplitude->setText("-6.5");
    // -6 dB gives a scale of 10^(-6/20) = 10^-0.3; -6.5 is not whole, so that scale stays.
    EXPECT_FLOAT_EQ(gen_->State.AmplitudeScale, static_cast<float>(std::pow(10.0, -0.3)));
    gen_->barAmplitude->setValue(30);
    EXPECT_EQ(gen_->Amplitude->text(), "-30");
    // The slider at 30 writes "-30" and sets 10^(-30/20) = 10^-1.5.
    EXPECT_FLOAT_EQ(gen_->State.AmplitudeScale, static_cast<float>(std::pow(10.0, -1.5)));
}

TEST_F(GeneratorTest, EmptyDurationBecomesOneSecondAndRecomputes)
{
    Create();
    TypeAndLeave(gen_->Duration, "");
    EXPECT_EQ(gen_->Duration->text(), "1");
    // One second at the default 22050 Hz rate is a sweep of 22050 samples.
    EXPECT_EQ(gen_->State.SweepLength, 22050);
}

TEST_F(GeneratorTest, SemitoneUpAndItsLimits)
{
    Create();
    gen_->fEdit->setText("440");
    gen_->SemiUp->click();
    // A semitone is a factor of 2^(1/12): 440 becomes about 466.1638, written with 15 significant
    // digits of a float.
    EXPECT_EQ(gen_->fEdit->text(), "466.163757324219");

    gen_->fEdit->setText("11000");  // a semitone up passes 11025
    // 11000·2^(1/12) ≈ 11654, so the step is refused and the text kept.
    gen_->SemiUp->click();
    EXPECT_EQ(gen_->fEdit->text(), "11000");

    gen_->fEdit->setText("abc");
    gen_->SemiDown->click();
    EXPECT_EQ(gen_->fEdit->text(), "abc");
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Text, "'abc' is not a valid floating point value");
    // A text from a preset or a message may hold control characters; the
    // message shows them escaped and whole.
    gen_->fEdit->setText(QString::fromUtf8("4\x1b[2J\0x", 7));
    gen_->SemiUp->click();
    EXPECT_EQ(dialogs_->Log.back().Text, "'4\\e[2J\\x00x' is not a valid floating point value");
}

TEST_F(GeneratorTest, UpDownStepsTheEditWithinItsRange)
{
    Create();
    ChooseRate(2);  // 44100 Hz, where the design range lies below half the rate
    // A step is 100 Hz: 1000 becomes 1100, and 19950.4 goes up to 20000.
    gen_->UpDown2->Click(true);
    EXPECT_EQ(gen_->fEdit->text(), "1100");
    gen_->fEdit->setText("19950.4");
    gen_->UpDown2->Click(true);
    EXPECT_EQ(gen_->fEdit->text(), "20000");
    gen_->fEdit->setText("junk");
    // With "junk" the step down still gives 19900, 100 under the last value shown.
    gen_->UpDown2->Click(false);
    EXPECT_EQ(gen_->fEdit->text(), "19900");
}

// Half the sample rate is refused by the recomputation, so a field clamped
// to it would go on playing the previous frequency.
TEST_F(GeneratorTest, AFrequencyClampedAtTheTopIsWhatPlays)
{
    Create();
    struct Case {
        int rateIndex;
        double rate;
        bool sweep;
        QLineEdit* TGenerator::*edit;
        const char* typed;
        const char* shown;
        double plays;
    };
    const Case cases[] = {
        {2, 44100, false, &TGenerator::fEdit, "30000", "22049.9999", 22049.9999},
        {2, 44100, false, &TGenerator::fEdit, "22050", "22049.9999", 22049.9999},
        {1, 22050, false, &TGenerator::fEdit, "11025", "11024.9999", 11024.9999},
        {0, 11025, false, &TGenerator::fEdit, "6000", "5512.4999", 5512.4999},
        {2, 44100, false, &TGenerator::fEdit, "22049.9", "22049.9", 22049.9},
        {2, 44100, true, &TGenerator::fInit, "30000", "22049.9999", 22049.9999},
        {4, 96000, true, &TGenerator::fFinal, "48000", "47999.999", 47999.999},
    };
    for (const Case& c : cases) {
        // Every case starts from the same readable texts, so one case's clamp does not carry into
        // the next.
        gen_->fEdit->setText("1000");
        gen_->fInit->setText("100");
        gen_->fFinal->setText("1000");
        gen_->SignalType->setCurrentWidget(c.sweep ? gen_->Sweep : gen_->Constant);
        ChooseRate(c.rateIndex);
        QLineEdit* edit = gen_.get()->*c.edit;
        TypeAndLeave(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << c.typed;
        // The final frequency has its own normalised value, so the fFinal case checks
        // FinalFreqNorm instead of the start.
        const float norm = edit == gen_->fFinal ? gen_->State.FinalFreqNorm : gen_->State.StartFreqNorm;
        EXPECT_FLOAT_EQ(norm, static_cast<float>(c.plays / c.rate)) << c.typed;
    }

    // The arrows stop at the largest whole hertz below half the rate.
    ChooseRate(2);
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    gen_->fInit->setText("22000");
    gen_->UpDown3->Click(true);
    // 22000 plus a step would pass half the rate, so the arrow stops at 22049, the largest whole
    // hertz below 22050, and stays there.
    EXPECT_EQ(gen_->fInit->text(), "22049");
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 22049.0f / 44100);
    gen_->UpDown3->Click(true);
    EXPECT_EQ(gen_->fInit->text(), "22049");
    gen_->SignalType->setCurrentWidget(gen_->Constant);
    ChooseRate(1);
    gen_->fEdit->setText("11000");
    gen_->UpDown2->Click(true);
    EXPECT_EQ(gen_->fEdit->text(), "11024");
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 11024.0f / 22050);
}

TEST_F(GeneratorTest, ZeroModulationPeriodStopsOnlyARunningOutput)
{
    Create();
    gen_->ModulationOn->setChecked(true);
    gen_->ModPeriodLeftEdit->setText("0");
    // While stopped, a zero period is left as typed; while playing, it is replaced by 1 and the
    // output stops.
    EXPECT_EQ(gen_->ModPeriodLeftEdit->text(), "0");
    gen_->ModPeriodLeftEdit->setText("2");
    Start();
    gen_->ModPeriodLeftEdit->setText("0");
    EXPECT_EQ(gen_->ModPeriodLeftEdit->text(), "1");
    EXPECT_FLOAT_EQ(gen_->State.LeftModPeriod, 1.0f);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

TEST_F(GeneratorTest, UserPageSwitchRecomputesButCodeDoesNot)
{
    Create();
    gen_->fInit->setText("200");
    const float constant = gen_->State.StartFreqNorm;
    gen_->SignalType->setCurrentIndex(1);
    // A page change made by code leaves the synthesis as it was; only a click on the tab
    // recomputes, here from fInit's 200.
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, constant);
    gen_->SignalType->setCurrentIndex(0);
    QTabBar* bar = gen_->SignalType->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(gen_->SignalType->currentIndex(), 1);
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 200.0f / 22050);
}

TEST_F(GeneratorTest, CommaSeparatorReadsAndWritesNumbers)
{
    // The window is built with a comma separator instead of through Create, then shown and made
    // active so typed keys reach it.
    gen_ = std::make_unique<TGenerator>(fake_, ',');
    settings_ = std::make_unique<TSettingsForm>(*gen_);
    gen_->show();
    gen_->activateWindow();
    QApplication::setActiveWindow(gen_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gen_.get(), 2000));
    gen_->fEdit->setText("440");
    gen_->SemiUp->click();
    EXPECT_EQ(gen_->fEdit->text(), "466,163757324219");
    TypeAndLeave(gen_->fEdit, "1000,123456");
    EXPECT_EQ(gen_->fEdit->text(), "1000,1235");
    TypeAndLeave(gen_->Duration, "2,5");
    // 2.5 seconds at 22050 Hz is 55125 samples.
    EXPECT_EQ(gen_->State.SweepLength, 55125);
}

}  // namespace
}  // namespace orv
