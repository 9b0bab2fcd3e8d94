/*
 * Tests the constant-tone frequency popup, whose slider maps a position to about
 * 2·10^(position/1000) hertz, rounded, so each 1000 positions is a factor of ten. SliderFrequency,
 * MaxSliderPosition, ApplyLowest and ApplyHighest are checked on their own first. The fixture
 * tests then drive the popup through the generator window. There fEdit and the slider follow each
 * other, and the sample rate sets the slider's top. Open must run before keys are sent to the
 * slider, and Enter applies a limit field the way a user does.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "generator/window/FreqPopup.h"
#include "generator/window/FreqRange.h"
#include "generator/window/Generator.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// Worked: 4042 gives 2·10^4.042 ≈ 22031 Hz and 176 gives 2·10^0.176 ≈ 3. Position 100 gives 2.52,
// which also rounds to 3, and -1000 gives 0.2, which rounds to 0.
TEST(FreqRange, PositionsAndFrequencies)
{
    const struct {
        int32_t position;
        int32_t hertz;
    } scale[] = {{100, 3},     {176, 3},      {1000, 20},    {2000, 200},
                 {3000, 2000}, {4000, 20000}, {4042, 22031}, {-1000, 0}};
    for (const auto& c : scale)
        EXPECT_EQ(SliderFrequency(c.position), c.hertz) << c.position;

    // The maximum is the last position whose frequency stays below half the rate. At 44100, 4042
    // gives 22031, while 4043 would give about 22082, past 22050. Rates 3 and 0 give no maximum at
    // all.
    const struct {
        int32_t rate;
        std::optional<int32_t> maximum;
    } rates[] = {{11025, 3440}, {22050, 3741},     {44100, 4042},
                 {96000, 4380}, {3, std::nullopt}, {0, std::nullopt}};
    for (const auto& c : rates)
        EXPECT_EQ(MaxSliderPosition(c.rate), c.maximum) << c.rate;
}

TEST(FreqRange, LimitRules)
{
    // Each case applies a lowest or highest limit at 44100 Hz. text is the limit typed, other is
    // the opposite limit's field and f is fEdit's text. An empty optional means no position is
    // applied, fEdit is left alone or no bad number is reported.
    const struct Case {
        bool lowest;
        const char* text;
        const char* other;
        const char* f;
        char separator;
        std::optional<int32_t> position;
        std::optional<std::string> fEdit;
        std::optional<std::string> badNumber;
    } cases[] = {
        {true, "1000", "22050", "440", '.', 2699, "1000", {}},
        {true, "440.1", "22050", "300", '.', 2343, "440.100006103516", {}},
        {true, "440.1", "22050", "500", '.', 2343, {}, {}},
        {true, "5.5", "22050", "440", ',', 439, {}, {}},
        {true, "5,5", "22050", "440", ',', {}, {}, {}},
        {true, "", "22050", "440", '.', {}, {}, {}},
        {true, "0", "22050", "440", '.', {}, {}, {}},
        {true, "-5", "abc", "440", '.', {}, {}, {}},
        {true, "22050", "22050", "440", '.', {}, {}, {}},
        {true, "10", "abc", "440", '.', {}, {}, "abc"},
        {true, "1000", "22050", "x", '.', {}, {}, "x"},
        {true, "2 ", "22050,5", "440", ',', 0, {}, {}},
        {false, "5000", "2", "8000", '.', 3398, "5000", {}},
        {false, "30000", "2", "440", '.', {}, {}, {}},
        {false, "22050", "2", "440", '.', {}, {}, {}},
        {false, "22049.5", "2", "440", '.', 4042, {}, {}},
        {false, "5000", "6000", "440", '.', {}, {}, {}},
        {false, "5000", "2.5", "440", ',', {}, {}, "2.5"},
        {false, "", "2", "440", '.', {}, {}, {}},
    };
    // A refused limit text ("", "0", "-5", "5,5", "22050" as lowest) returns nothing without
    // reading the other field, so "-5" with "abc" reports nothing while "10" with "abc" reports
    // "abc". The limit is read with a point whatever the separator, but the other field with the
    // separator passed in, so "2.5" is bad under a comma and "22050,5" is not. Worked: 1000 Hz is
    // 2·10^2.699, position 2699; 5000 is 2·10^3.398, position 3398.
    for (const Case& c : cases) {
        const LimitInput in{c.text, c.other, c.f, 44100, c.separator};
        const LimitOutcome out = c.lowest ? ApplyLowest(in) : ApplyHighest(in);
        SCOPED_TRACE(std::string(c.lowest ? "lowest " : "highest ") + c.text);
        EXPECT_EQ(out.Position, c.position);
        EXPECT_EQ(out.fEdit, c.fEdit);
        EXPECT_EQ(out.BadNumber, c.badNumber);
    }
}

class FreqPopupTest : public GeneratorTest {
protected:
    // Opening goes through the window's menu handler; the popup is then made the active window and
    // waited for up to 2000 ms, so that key clicks later sent to the slider land in an active
    // window.
    void Open()
    {
        gen_->FreqSlider1Click();
        ASSERT_TRUE(popup_->isVisible());
        popup_->activateWindow();
        QApplication::setActiveWindow(popup_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(popup_.get(), 2000));
    }

    // Types into a limit field and presses Enter, which leaves it for the slider.
    void Enter(QLineEdit* edit, const QString& text)
    {
        TypeInto(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // Pending events are processed so that whatever Enter set off has run before the test
        // looks.
        QApplication::processEvents();
    }

    QSlider* Slider() const { return popup_->FreqSlider; }
};

// The slider starts at positions 100 to 4000, that is 3 to 20000 Hz. The highest field is empty
// until a rate is chosen, and destroying the popup clears the window's pointer to it.
TEST_F(FreqPopupTest, CreatedHiddenWithItsDesignRange)
{
    Create();
    EXPECT_FALSE(popup_->isVisible());
    EXPECT_EQ(popup_->windowTitle(), "Constant Tone Frequency");
    EXPECT_TRUE(popup_->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(Slider()->minimum(), 100);
    EXPECT_EQ(Slider()->maximum(), 4000);
    EXPECT_EQ(popup_->MinFreqEdit->text(), "2");
    EXPECT_EQ(popup_->MaxFreqEdit->text(), "");
    EXPECT_EQ(gen_->FreqPopup, popup_.get());
    popup_.reset();
    EXPECT_EQ(gen_->FreqPopup, nullptr);
}

TEST_F(FreqPopupTest, RecomputationMovesTheHiddenSliderWithoutItsChangeRule)
{
    Create();
    // log10(1000 / 2) ≈ 2.699, hence 2699.
    EXPECT_EQ(Slider()->value(), 2699);  // 1000 Hz
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    // Had the slider's change rule run, fEdit would now hold a whole number
    // and the page would be Constant.
    gen_->fEdit->setText("440.4");
    // 440.4 Hz lands at 2343, since 2·10^2.343 ≈ 440.6; the thumb moves while the text keeps its
    // decimal.
    EXPECT_EQ(Slider()->value(), 2343);
    EXPECT_EQ(gen_->fEdit->text(), "440.4");
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    EXPECT_FALSE(popup_->isVisible());
    // Beyond the range the thumb stands at the end.
    gen_->fEdit->setText("2");
    EXPECT_EQ(Slider()->value(), 100);
    EXPECT_EQ(gen_->fEdit->text(), "2");
}

TEST_F(FreqPopupTest, UserMovesSnapToWholeHertz)
{
    Create();
    ChooseRate(2);  // 44100 Hz
    // Home lands on 100, which is 3 Hz; writing the whole "3" back moves the thumb to 176, the
    // position of exactly 3 Hz.
    Open();
    Slider()->setFocus();
    QTest::keyClick(Slider(), Qt::Key_Home);
    EXPECT_EQ(gen_->fEdit->text(), "3");
    EXPECT_EQ(Slider()->value(), 176);
    QTest::keyClick(Slider(), Qt::Key_End);
    EXPECT_EQ(gen_->fEdit->text(), "22031");
    EXPECT_EQ(Slider()->value(), 4042);
    Slider()->setSliderPosition(4000);  // as a drag does
    EXPECT_EQ(gen_->fEdit->text(), "20000");
    Slider()->setSliderPosition(1000);
    EXPECT_EQ(gen_->fEdit->text(), "20");
    // One step right from 1000 is 1001, still 20 Hz. The text already reads "20", so the thumb is
    // left at 1001 rather than pulled back to 1000.
    QTest::keyClick(Slider(), Qt::Key_Right);
    EXPECT_EQ(Slider()->value(), 1001);  // still 20 Hz
    EXPECT_EQ(gen_->fEdit->text(), "20");
}

TEST_F(FreqPopupTest, SwitchingToTheConstantPageRecomputes)
{
    Create();
    gen_->fEdit->setText("20");
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    gen_->fEditChange();
    // On the sweep page the recomputation starts from fInit, not from the 20 in fEdit. Opening the
    // popup switches to the constant page and recomputes from fEdit.
    ASSERT_NE(gen_->State.StartFreqNorm, 20.0f / 22050);
    Open();
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 20.0f / 22050);

    // The slider's frequency equals the text already there: only the page changes.
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    gen_->fEditChange();
    Slider()->setSliderPosition(1001);
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 20.0f / 22050);
    // On the constant page the sweep terms are neutral: nothing added and a factor of one per
    // step.
    EXPECT_EQ(gen_->State.StepAdd, 0.0f);
    EXPECT_EQ(gen_->State.StepFactor, 1.0f);
}

TEST_F(FreqPopupTest, TheFirstMoveFromTheSweepPageSetsItsFrequency)
{
    Create();
    Open();
    gen_->SignalType->setCurrentWidget(gen_->Sweep);
    gen_->fEditChange();
    // The first drag after a switch to the sweep page both writes 2000 Hz into fEdit and brings
    // back the constant page.
    Slider()->setSliderPosition(3000);  // as a drag does
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
    EXPECT_EQ(gen_->fEdit->text(), "2000");
    EXPECT_EQ(Slider()->value(), 3000);
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 2000.0f / 22050);
}

// The rate sets the slider's top even while the popup is hidden. The highest field shows half the
// rate, 22050 or 48000, not the frequency of 4042 or 4380.
TEST_F(FreqPopupTest, RateSetsTheMaximumWhetherShownOrNot)
{
    Create();
    ChooseRate(2);
    EXPECT_EQ(Slider()->maximum(), 4042);
    EXPECT_EQ(popup_->MaxFreqEdit->text(), "22050");
    ChooseRate(4);
    EXPECT_EQ(Slider()->maximum(), 4380);
    EXPECT_EQ(popup_->MaxFreqEdit->text(), "48000");
}

TEST_F(FreqPopupTest, LimitFieldsApplyOnEnter)
{
    Create();
    ChooseRate(2);
    Open();
    gen_->fEdit->setText("440");
    // A lowest of 1000, above fEdit's 440, raises the frequency to 1000 and puts the thumb on the
    // new minimum, 2699; Enter hands focus to the slider.
    Enter(popup_->MinFreqEdit, "1000");
    EXPECT_TRUE(Slider()->hasFocus());
    EXPECT_EQ(Slider()->minimum(), 2699);
    EXPECT_EQ(gen_->fEdit->text(), "1000");
    EXPECT_EQ(Slider()->value(), 2699);

    // 30000 is past half the rate, so it is refused, and the field is rewritten with 22031, the
    // frequency of the current top 4042.
    Enter(popup_->MaxFreqEdit, "30000");
    EXPECT_EQ(popup_->MaxFreqEdit->text(), "22031");
    EXPECT_EQ(Slider()->maximum(), 4042);

    Enter(popup_->MaxFreqEdit, "5000");
    EXPECT_EQ(Slider()->maximum(), 3398);
    // An empty lowest is refused the same way, and the field falls back to the applied minimum.
    Enter(popup_->MinFreqEdit, "");
    EXPECT_EQ(popup_->MinFreqEdit->text(), "1000");  // the frequency of 2699
    EXPECT_EQ(Slider()->minimum(), 2699);

    Enter(popup_->MinFreqEdit, "300");
    // With fEdit at 1000, lowering the minimum to 440.1 leaves the frequency alone, and none of
    // these steps opens a dialog.
    Enter(popup_->MinFreqEdit, "440.1");
    EXPECT_EQ(gen_->fEdit->text(), "1000");
    EXPECT_EQ(Slider()->minimum(), 2343);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(FreqPopupTest, LowestAboveTheConstantFrequencyRaisesIt)
{
    Create();
    Open();
    gen_->fEdit->setText("300");
    // The raised text is 440.1 as held in a float, written with 15 significant digits.
    Enter(popup_->MinFreqEdit, "440.1");
    EXPECT_EQ(gen_->fEdit->text(), "440.100006103516");
}

TEST_F(FreqPopupTest, CommaLocaleStillReadsLimitsWithAPoint)
{
    Create(',');
    Open();
    // Under a comma separator, "5,5" is refused and the field falls back to "3", the frequency of
    // 100, while "5.5" gives 439, as 2·10^0.439 ≈ 5.5.
    Enter(popup_->MinFreqEdit, "5,5");
    EXPECT_EQ(popup_->MinFreqEdit->text(), "3");
    EXPECT_EQ(Slider()->minimum(), 100);
    Enter(popup_->MinFreqEdit, "5.5");
    EXPECT_EQ(Slider()->minimum(), 439);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(FreqPopupTest, UnreadableOtherFieldIsReportedAndNothingApplied)
{
    Create();
    Open();
    popup_->MaxFreqEdit->setText("abc");
    Enter(popup_->MinFreqEdit, "10");
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_EQ(dialogs_->Log[0].Text, "'abc' is not a valid floating point value");
    // A bad other field stops the apply before anything changes, and unlike a refused limit the
    // typed "10" is left standing.
    EXPECT_EQ(Slider()->minimum(), 100);
    EXPECT_EQ(popup_->MinFreqEdit->text(), "10");
}

TEST_F(FreqPopupTest, RangeStaysValid)
{
    Create();
    ChooseRate(2);
    Open();
    // A highest number typed but never applied cannot lift the minimum past the maximum.
    popup_->MaxFreqEdit->setText("30000");
    Enter(popup_->MinFreqEdit, "25000");
    EXPECT_EQ(Slider()->minimum(), 100);
    EXPECT_EQ(popup_->MinFreqEdit->text(), "3");
    EXPECT_EQ(Slider()->maximum(), 4042);

    popup_->MaxFreqEdit->setText("22050");
    Enter(popup_->MinFreqEdit, "15000");
    // 15000 Hz is 2·10^3.875, position 3875.
    EXPECT_EQ(Slider()->minimum(), 3875);
    ChooseRate(1);  // 22050 Hz: the maximum 3741 falls below that minimum
    EXPECT_EQ(Slider()->maximum(), 3741);
    EXPECT_EQ(Slider()->minimum(), 3741);
    // 11016 is the frequency of 3741, the new top, which the minimum was pulled down to.
    EXPECT_EQ(popup_->MinFreqEdit->text(), "11016");
    EXPECT_EQ(gen_->fEdit->text(), "11024.9999");  // half the rate would not play
}

TEST_F(FreqPopupTest, MenuItemAndCloseBox)
{
    Create();
    ChooseRate(2);
    // The menu action toggles both its own check and the popup; closing the popup by its close box
    // unchecks it.
    gen_->FreqSlider1->trigger();  // as the menu does
    EXPECT_TRUE(gen_->FreqSlider1->isChecked());
    EXPECT_TRUE(popup_->isVisible());
    gen_->FreqSlider1->trigger();
    EXPECT_FALSE(gen_->FreqSlider1->isChecked());
    EXPECT_FALSE(popup_->isVisible());

    Open();
    Enter(popup_->MinFreqEdit, "1000");
    Enter(popup_->MaxFreqEdit, "5000");
    ASSERT_EQ(Slider()->maximum(), 3398);
    popup_->close();
    EXPECT_FALSE(gen_->FreqSlider1->isChecked());
    EXPECT_FALSE(popup_->isVisible());

    // Reopening resets the highest limit to the rate's top but keeps the lowest as applied.
    Open();
    EXPECT_TRUE(gen_->FreqSlider1->isChecked());
    EXPECT_EQ(Slider()->maximum(), 4042);
    EXPECT_EQ(popup_->MaxFreqEdit->text(), "22050");
    EXPECT_EQ(Slider()->minimum(), 2699);
    EXPECT_EQ(popup_->MinFreqEdit->text(), "1000");
}

TEST_F(FreqPopupTest, OnlyTheWidthCanChange)
{
    Create();
    Open();
    // 979 pixels wide where the screen has room for it (a margin of 16 each
    // side); the offscreen screen of the tests is 800 wide.
    EXPECT_EQ(popup_->size(), QSize(std::min(979, popup_->screen()->availableGeometry().width() - 32), 105));
    popup_->resize(800, 300);
    QApplication::processEvents();
    EXPECT_EQ(popup_->height(), 105);
    EXPECT_EQ(popup_->width(), 800);
    // Widened to 800, the slider takes 790 of it and the highest field sits at x 725.
    EXPECT_EQ(Slider()->width(), 790);
    EXPECT_EQ(popup_->MaxFreqEdit->x(), 725);
}

}  // namespace
}  // namespace orv
