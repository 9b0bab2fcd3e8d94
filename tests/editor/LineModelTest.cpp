// The editor's lines: storing, showing, adding, deleting, copying and
// pasting, driven through the window as a user would.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include "editor/ScriptLines.h"
#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

using editor::MemoryRecord;

TEST_F(EditorTest, OpensWithOneEndLineAndTheInitialControls)
{
    EXPECT_EQ(form_->windowTitle(), "Orvana Script Editor");
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the window does not resize";
    EXPECT_EQ(TabLabels(), std::vector<std::string>{"Line 1"});
    EXPECT_TRUE(DeleteEntries().empty());
    // Command index 5 is end, which shows none of the groups below.
    EXPECT_EQ(form_->Command->currentIndex(), 5);
    for (QGroupBox* box : {form_->FreqBox, form_->PeriodBox, form_->ChannelBox, form_->WaveBox,
                           form_->AmplitudeBox, form_->ModulationBox})
        EXPECT_FALSE(box->isVisible()) << box->title().toStdString();
    // Nothing has been copied yet, so Paste is disabled.
    EXPECT_FALSE(form_->Paste1->isEnabled());

    const MemoryRecord& line1 = form_->ScriptLines[0];
    EXPECT_EQ(line1.command, 5);
    EXPECT_EQ(line1.frequency + "/" + line1.finalFrequency + "/" + line1.duration + "/" + line1.amplitude +
                  "/" + line1.channelPhase,
              "100/1000/3/0/0");
    EXPECT_TRUE(line1.mono && line1.left && line1.right);
    EXPECT_FALSE(line1.logarithmic || line1.modulationOn);
    EXPECT_EQ(line1.leftModPeriod + "/" + line1.leftModDepth + "/" + line1.leftModPhase, "1/100/0");
    EXPECT_EQ(line1.rightModPeriod + "/" + line1.rightModDepth + "/" + line1.rightModPhase, "1/100/0");
    EXPECT_EQ(line1.waveform + line1.leftModFunction + line1.rightModFunction, 0);
    // Every record starts as line 1; the clipboard is marked empty.
    MemoryRecord clipboard = line1;
    clipboard.command = editor::kEmptyClipboard;
    // Index -1 addresses the clipboard record.
    EXPECT_EQ(form_->ScriptLines[-1], clipboard);
    // Index 99, the last of the hundred, holds the same defaults although no such line exists yet.
    EXPECT_EQ(form_->ScriptLines[99], line1);

    // In the initial state, mono with modulation off, a tone's channel ticks, phase and left
    // modulation column are disabled and its right column is hidden.
    Choose(form_->Command, 0);
    EXPECT_FALSE(form_->Lefttick->isEnabled() || form_->RightTick->isEnabled() ||
                 form_->PhaseEdit->isEnabled());
    EXPECT_FALSE(form_->ModPeriodLeftEdit->isEnabled() || form_->Label3->isEnabled());
    EXPECT_TRUE(form_->ModPeriodRightEdit->isHidden() && form_->Label6->isHidden());
}

// One row per command choice: which groups must be visible, Label11's text (or nullptr to keep
// it), and whether the sweep-only controls show.
struct GroupCase {
    int command;
    bool frequency, period, signal;
    const char* label11;  // nullptr: left as it was
    bool sweepControls;
};

TEST_F(EditorTest, EachCommandShowsItsGroups)
{
    // The rows depend on their order. After the sweep (1) sets Initial, commands 2 to 5 keep that
    // label. The tone then resets it to Constant and hides the sweep-only controls, so the last
    // row, a delay, finds them hidden, where the earlier delay row, coming after the sweep, found
    // them shown.
    const GroupCase cases[] = {
        {0, true, true, true, "Constant", false}, {1, true, true, true, "Initial", true},
        {2, false, true, false, nullptr, true},   {3, false, false, false, nullptr, true},
        {4, false, false, false, nullptr, true},  {5, false, false, false, nullptr, true},
        {0, true, true, true, "Constant", false}, {2, false, true, false, nullptr, false}};
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.command);
        const QString before = form_->Label11->text();
        Choose(form_->Command, c.command);
        EXPECT_EQ(form_->ScriptLines[0].command, c.command);
        EXPECT_EQ(form_->FreqBox->isVisible(), c.frequency);
        EXPECT_EQ(form_->PeriodBox->isVisible(), c.period);
        for (QWidget* box : {form_->ChannelBox, form_->WaveBox, form_->AmplitudeBox, form_->ModulationBox})
            EXPECT_EQ(box->isVisible(), c.signal);
        EXPECT_EQ(form_->Label11->text(), c.label11 ? QString::fromLatin1(c.label11) : before);
        // isHidden reads each control's own flag, which a hidden parent group does not change,
        // unlike isVisible.
        for (QWidget* w : std::initializer_list<QWidget*>{form_->Label13, form_->fFinal, form_->Label14,
                                                          form_->Logarithmic})
            EXPECT_EQ(!w->isHidden(), c.sweepControls);
    }
}

// A tone on line 1, a sweep on line 2: each shows its own values, and
// neither record changes by being shown.
TEST_F(EditorTest, SwitchingLinesShowsEachAndChangesNoRecord)
{
    Choose(form_->Command, 0);
    TypeInto(form_->fInit, "440");
    TypeInto(form_->Duration, "2");
    TypeInto(form_->Amplitude, "-6");
    Choose(form_->WaveForm, 2);
    PressF3();
    Choose(form_->Command, 1);
    TypeInto(form_->fInit, "20");
    TypeInto(form_->fFinal, "20000");
    form_->Logarithmic->click();
    form_->mono->click();
    TypeInto(form_->PhaseEdit, "90");
    form_->ModulationOn->click();
    TypeInto(form_->ModPeriodRightEdit, "4");
    Choose(form_->ModFunctionRight, 3);
    TypeInto(form_->Amplitude, "-3");

    ClickTab(0);
    const MemoryRecord tone = form_->ScriptLines[0];
    const MemoryRecord sweep = form_->ScriptLines[1];
    EXPECT_EQ(sweep.amplitude, "-3") << "the switch stores the line it leaves";
    EXPECT_EQ(form_->Command->currentIndex(), 0);
    EXPECT_EQ(form_->fInit->text(), "440");
    EXPECT_EQ(form_->Amplitude->text(), "-6");
    EXPECT_EQ(form_->WaveForm->currentIndex(), 2);
    EXPECT_TRUE(form_->mono->isChecked());
    // The tone is mono, so its right modulation column is hidden.
    EXPECT_TRUE(form_->ModPeriodRightEdit->isHidden());
    EXPECT_EQ(form_->Label11->text(), "Constant");
    // A tone hides the final frequency.
    EXPECT_TRUE(form_->fFinal->isHidden());

    // Showing the sweep must set every control from its record without writing anything back.
    ClickTab(1);
    EXPECT_EQ(form_->ScriptLines[0], tone);
    EXPECT_EQ(form_->ScriptLines[1], sweep);
    EXPECT_EQ(form_->Label11->text(), "Initial");
    EXPECT_EQ(form_->fFinal->text(), "20000");
    EXPECT_TRUE(form_->Logarithmic->isChecked());
    EXPECT_FALSE(form_->mono->isChecked());
    EXPECT_EQ(form_->PhaseEdit->text(), "90") << "the record wins over the mono handler";
    EXPECT_TRUE(form_->PhaseEdit->isEnabled());
    EXPECT_EQ(form_->ModPeriodRightEdit->text(), "4");
    EXPECT_FALSE(form_->ModPeriodRightEdit->isHidden());
    EXPECT_TRUE(form_->ModPeriodRightEdit->isEnabled());
    EXPECT_EQ(form_->ModFunctionRight->currentIndex(), 3);
    // A second round trip must leave both records as they were.
    ClickTab(0);
    ClickTab(1);
    EXPECT_EQ(form_->ScriptLines[0], tone);
    EXPECT_EQ(form_->ScriptLines[1], sweep);
}

// Typed or set with the slider, the amplitude is kept at once: adding,
// deleting or appending a line next loses nothing.
TEST_F(EditorTest, AmplitudeIsKeptAsSoonAsItChanges)
{
    Choose(form_->Command, 0);
    TypeInto(form_->Amplitude, "-6");
    PressF3();
    EXPECT_EQ(form_->ScriptLines[0].amplitude, "-6");
    EXPECT_EQ(form_->Amplitude->text(), "0") << "line 2 shows its own record";
    PressF3();
    ClickTab(0);
    EXPECT_EQ(form_->Amplitude->text(), "-6");
    form_->barAmplitude->setValue(40);
    form_->DeleteLine1->actions().first()->trigger();
    EXPECT_EQ(form_->Amplitude->text(), "-40");
    TypeInto(form_->Amplitude, "-3");
    // The appended delay and end join the two remaining lines, giving four.
    Append(Put("d.ovs", "delay 1\r\nend\r\n"));
    EXPECT_EQ(form_->TabControl1->count(), 4);
    EXPECT_EQ(form_->Amplitude->text(), "-3");
    EXPECT_EQ(form_->ScriptLines[0].amplitude, "-3");
}

TEST_F(EditorTest, SliderWritesTheAmplitudeButDoesNotFollowIt)
{
    Choose(form_->Command, 0);
    // The slider's value is written negated: 30 becomes -30.
    form_->barAmplitude->setValue(30);
    EXPECT_EQ(form_->Amplitude->text(), "-30");
    form_->barAmplitude->setValue(0);
    EXPECT_EQ(form_->Amplitude->text(), "0");
    // Typing into the field leaves the slider at 0.
    TypeInto(form_->Amplitude, "-70");
    EXPECT_EQ(form_->barAmplitude->value(), 0);
    form_->barAmplitude->setValue(20);
    PressF3();
    EXPECT_EQ(form_->barAmplitude->value(), 20) << "showing a line leaves the slider";
}

TEST_F(EditorTest, MonoSetsPhaseZeroAndHidesTheRightColumnWhichKeepsItsValues)
{
    // A tone starts mono, and the first click makes it stereo so that the phase and the right
    // column can be set.
    Choose(form_->Command, 0);
    form_->mono->click();
    form_->ModulationOn->click();
    TypeInto(form_->PhaseEdit, "45");
    TypeInto(form_->ModDepthRightEdit, "30");
    // Unticking the right channel leaves only one channel.
    form_->RightTick->click();
    EXPECT_FALSE(form_->PhaseEdit->isEnabled()) << "one channel has no phase";

    // Mono again: the phase is reset to 0 and both channels are ticked, which undoes the unticked
    // right channel.
    form_->mono->click();
    EXPECT_EQ(form_->PhaseEdit->text(), "0");
    EXPECT_TRUE(form_->Lefttick->isChecked() && form_->RightTick->isChecked());
    EXPECT_FALSE(form_->Lefttick->isEnabled() || form_->PhaseEdit->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{
             form_->label22, form_->Label21, form_->Label5, form_->Label6, form_->ModFunctionRight,
             form_->ModPeriodRightEdit, form_->ModDepthRightEdit, form_->ModPhaseRightEdit})
        EXPECT_TRUE(w->isHidden());
    EXPECT_TRUE(form_->ScriptLines[0].mono);
    EXPECT_EQ(form_->ScriptLines[0].channelPhase, "0");

    // Back in stereo, the right column reappears with the 30 typed before.
    form_->mono->click();
    EXPECT_TRUE(form_->PhaseEdit->isEnabled() && form_->Lefttick->isEnabled());
    EXPECT_FALSE(form_->ModDepthRightEdit->isHidden());
    EXPECT_EQ(form_->ModDepthRightEdit->text(), "30");
    EXPECT_FALSE(form_->ScriptLines[0].mono);
}

TEST_F(EditorTest, HundredLinesAtMostAndF3DoesNothingThen)
{
    const int width = form_->width();
    for (int i = 0; i < 99; ++i)
        PressF3();
    EXPECT_EQ(form_->TabControl1->count(), 100);
    EXPECT_EQ(DeleteEntries().size(), 99u);
    EXPECT_EQ(DeleteEntries().front(), "Line 2");
    EXPECT_EQ(TabLabels().back(), "Line 100");
    EXPECT_EQ(form_->TabControl1->currentIndex(), 99);
    // A 101st press changes neither the tabs, the entries nor the record count.
    PressF3();
    EXPECT_EQ(form_->TabControl1->count(), 100);
    EXPECT_EQ(DeleteEntries().size(), 99u);
    EXPECT_EQ(form_->ScriptLines.Count(), 100);
    EXPECT_EQ(form_->width(), width) << "the tabs scroll within the window";
}

// Records outlive their lines: a line added again under a number shows what
// was stored there, and deleting the last line moves the record after it up.
TEST_F(EditorTest, DeletingTheLastLineAndAddingItAgain)
{
    PressF3();
    Choose(form_->Command, 2);
    TypeInto(form_->Duration, "7");
    PressF3();
    Choose(form_->Command, 0);
    TypeInto(form_->fInit, "880");
    ClickTab(1);

    form_->NewScript1->trigger();
    EXPECT_EQ(TabLabels(), std::vector<std::string>{"Line 1"});
    EXPECT_TRUE(DeleteEntries().empty());
    PressF3();
    EXPECT_EQ(form_->Command->currentIndex(), 2);
    EXPECT_EQ(form_->Duration->text(), "7");

    form_->DeleteLine1->actions().last()->trigger();  // Line 2
    EXPECT_EQ(TabLabels(), std::vector<std::string>{"Line 1"});
    EXPECT_TRUE(DeleteEntries().empty());
    EXPECT_EQ(form_->TabControl1->currentIndex(), 0);
    EXPECT_EQ(form_->ScriptLines[1].frequency, "880") << "the old line 3 moved up";
    PressF3();
    EXPECT_EQ(form_->Command->currentIndex(), 0);
    EXPECT_EQ(form_->fInit->text(), "880");
    EXPECT_EQ(DeleteEntries(), std::vector<std::string>{"Line 2"});
}

// Deleting every line of an opened script leaves an End line to edit, and
// what is typed into it is saved.
TEST_F(EditorTest, DeletingEveryLineLeavesOneToEdit)
{
    const QByteArray header = "rem ORV Script File for Version 3.2\r\n";
    Open(Put("three.ovs", header + "delay 5\r\npause \r\nend\r\n"));
    const QSize size = form_->size();
    for (int i = 0; i < 3; ++i)
        form_->DeleteLine1->actions().first()->trigger();
    EXPECT_EQ(TabLabels(), std::vector<std::string>{"Line 1"});
    EXPECT_TRUE(DeleteEntries().empty());
    EXPECT_EQ(form_->TabControl1->currentIndex(), 0);
    // The one remaining line is an end line (index 5).
    EXPECT_EQ(form_->Command->currentIndex(), 5);
    EXPECT_EQ(form_->size(), size);
    Choose(form_->Command, 2);
    TypeInto(form_->Duration, "8");
    Save(Path("kept.ovs"));
    // The typed delay is saved, followed by the single closing end.
    EXPECT_EQ(Contents(Path("kept.ovs")), header + "delay 8\r\nend\r\n");
}

TEST_F(EditorTest, PasteWaitsForTheFirstCopyAndReplacesTheWholeLine)
{
    // Emitting the Edit menu's aboutToShow signal, as opening the menu would, lets the test read
    // Paste's enabled state.
    form_->Edit1->aboutToShow();
    EXPECT_FALSE(form_->Paste1->isEnabled());
    QTest::keyClick(form_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form_->ScriptLines[0].command, 5) << "nothing to paste yet";

    Choose(form_->Command, 1);
    TypeInto(form_->fFinal, "5000");
    form_->mono->click();
    form_->Copy1->trigger();
    form_->Edit1->aboutToShow();
    EXPECT_TRUE(form_->Paste1->isEnabled());
    const MemoryRecord copied = form_->ScriptLines[-1];
    EXPECT_EQ(copied, form_->ScriptLines[0]);

    PressF3();
    Choose(form_->Command, 2);
    TypeInto(form_->Duration, "9");
    form_->Paste1->trigger();
    EXPECT_EQ(form_->ScriptLines[1], copied);
    EXPECT_EQ(form_->Command->currentIndex(), 1);
    EXPECT_TRUE(form_->fFinal->isVisible());
    EXPECT_EQ(form_->Duration->text(), "3");

    form_->NewScript1->trigger();
    form_->Edit1->aboutToShow();
    EXPECT_TRUE(form_->Paste1->isEnabled()) << "for as long as the program runs";
}

// In a text field the editing keys edit the text: Ctrl+X cuts rather than
// ending the editor unasked. Elsewhere they are the menu's.
TEST_F(EditorTest, TextFieldsKeepTheirEditingKeys)
{
    Choose(form_->Command, 0);
    TypeInto(form_->fInit, "1234");
    // With the whole text selected, Ctrl+X cuts it inside the field.
    form_->fInit->selectAll();
    QTest::keyClick(form_->fInit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->fInit->text(), "");
    // Ctrl+C inside the field copies text, not the line, so the clipboard record stays marked
    // empty.
    QTest::keyClick(form_->fInit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form_->ScriptLines[-1].command, editor::kEmptyClipboard);

    // With the command box focused, Ctrl+C belongs to the menu and copies the tone line.
    form_->Command->setFocus();
    QTest::keyClick(form_->Command, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form_->ScriptLines[-1].command, 0);
    EXPECT_TRUE(form_->Paste1->isEnabled());
}

// A theme may add accelerator marks to menu texts; Delete still finds its
// line.
TEST_F(EditorTest, DeleteFindsItsLineWhateverTheEntryReads)
{
    for (int i = 0; i < 3; ++i)
        PressF3();
    Choose(form_->Command, 2);
    const QList<QAction*> entries = form_->DeleteLine1->actions();
    ASSERT_EQ(entries.size(), 3);
    entries[1]->setText("&Line 3");
    entries[1]->trigger();
    EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Line 1", "Line 2", "Line 3"}));
    EXPECT_EQ(form_->ScriptLines[2].command, 2) << "the former Line 4 moved up";
    form_->Dummy->trigger();
    EXPECT_EQ(form_->TabControl1->count(), 3) << "the hidden entry names no line";
}

TEST(ScriptLines, DeleteRefusesNumbersThatAreNoLine)
{
    // Three Add calls give Count 3, so a ScriptLines built here starts with no lines.
    editor::ScriptLines lines;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lines.Add());
    // Delete takes line numbers from 1, so with three lines, 0, 4 and -1 name no line.
    for (int n : {0, 4, -1})
        EXPECT_FALSE(lines.Delete(n));
    EXPECT_EQ(lines.Count(), 3);
    // At a hundred lines the record after the last one moves up too.
    for (int i = 3; i < editor::kMaxLines; ++i)
        ASSERT_TRUE(lines.Add());
    // Once kMaxLines lines exist, Add returns false.
    EXPECT_FALSE(lines.Add());
    // Index kMaxLines is the record past the last line, and deleting line kMaxLines, at index
    // kMaxLines - 1, moves it up.
    lines[editor::kMaxLines].amplitude = "beyond";
    ASSERT_TRUE(lines.Delete(editor::kMaxLines));
    EXPECT_EQ(lines[editor::kMaxLines - 1].amplitude, "beyond");
}

}  // namespace
}  // namespace orv
