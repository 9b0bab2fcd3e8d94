// The generator window's four memories: store, recall and rename.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "tests/files/StartRecord.h"
#include "tests/window/MemoryFixture.h"

namespace orv {
namespace {

using test::StartRecord;

// Slots are numbered from 1 and the array from 0; each slot starts equal to StartRecord of its own
// number.
TEST_F(MemoryTest, EverySlotStartsWithTheStartValuesAndItsName)
{
    Create();
    for (int n = 1; n <= kMemoryCount; ++n) {
        EXPECT_EQ(gen_->Memories[n - 1], StartRecord(n)) << n;
    }
    EXPECT_EQ(gen_->Mem1->text(), "Memory 1");
    EXPECT_EQ(gen_->Memory4->text(), "Memory 4");
}

TEST_F(MemoryTest, StoreThenRecallGivesBackEveryFieldAndTheSynthesis)
{
    Create();
    SetStereoSweep();
    const SynthState stored = gen_->State;
    // Shift+F7 stores into the third slot, index 2, and the first slot is left at its start
    // record.
    QTest::keyClick(gen_.get(), Qt::Key_F7, Qt::ShiftModifier);
    const MemoryRecord& m = gen_->Memories[2];
    EXPECT_EQ(m.Name, "Memory 3");
    EXPECT_EQ(m.fEdit, "440.5");
    EXPECT_EQ(m.fInit, "20");
    EXPECT_EQ(m.fFinal, "10000");
    EXPECT_EQ(m.WaveForm, 2);
    EXPECT_FALSE(m.RightTick);
    EXPECT_EQ(m.ActivePage, SignalPage::Sweep);
    EXPECT_EQ(m.ModFunctionRight, 3);
    EXPECT_EQ(m.ModPhaseRight, "180");
    EXPECT_EQ(gen_->Memories[0], StartRecord(1));

    // Recalling slot 1 puts the start values back, so the later F7 recall has something to change.
    gen_->Mem1->click();
    ExpectStartValuesShown();
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 1000.0f / 22050);

    // F7 without Shift recalls; the synthesis then matches what was stored, not only the texts.
    QTest::keyClick(gen_.get(), Qt::Key_F7);
    ExpectStereoSweepShown();
    ExpectSameSynthesis(gen_->State, stored);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(MemoryTest, EveryRouteStoresAndRecallsItsOwnSlot)
{
    Create();
    const std::array<QPushButton*, 4> buttons{gen_->Mem1, gen_->Mem2, gen_->Memory3, gen_->Memory4};
    const std::array<QAction*, 4> popupStores{gen_->Store, gen_->Store2, gen_->Store3, gen_->Store4};
    const Qt::Key keys[4] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Each route writes its own frequency, 200+i, 300+i and 400+i, so a recall from the wrong
        // slot or a store into another slot shows up.
        const QString byPopup = QString::number(200 + i);
        const QString byMenu = QString::number(300 + i);
        const QString byKey = QString::number(400 + i);
        const auto storeAndRecall = [&](const QString& f, const std::function<void()>& store,
                                        const std::function<void()>& recall) {
            gen_->fEdit->setText(f);
            store();
            EXPECT_EQ(gen_->Memories[i].fEdit, f.toStdString());
            // fEdit is overwritten between store and recall, so the recall has to bring the value
            // back.
            gen_->fEdit->setText("50");
            recall();
            EXPECT_EQ(gen_->fEdit->text(), f);
        };
        storeAndRecall(
            byPopup, [&] { popupStores[i]->trigger(); }, [&] { buttons[i]->click(); });
        storeAndRecall(
            byMenu, [&] { gen_->StoreMemoryItems[i]->trigger(); },
            [&] { gen_->RecallMemoryItems[i]->trigger(); });
        storeAndRecall(
            byKey, [&] { QTest::keyClick(gen_.get(), keys[i], Qt::ShiftModifier); },
            [&] { QTest::keyClick(gen_.get(), keys[i]); });
        // After the key route, no other slot may hold its value.
        for (int other = 0; other < 4; ++other) {
            if (other != i) {
                EXPECT_NE(gen_->Memories[other].fEdit, byKey.toStdString());
            }
        }
    }
}

TEST_F(MemoryTest, ARightClickOpensTheButtonsOwnMenu)
{
    Create();
    const QPoint at = gen_->Memory3->rect().center();
    // A context-menu event sent straight to the third button opens only that button's menu,
    // holding Store and Rename.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, gen_->Memory3->mapToGlobal(at));
    QApplication::sendEvent(gen_->Memory3, &click);
    EXPECT_TRUE(gen_->PopupMenu3->isVisible());
    EXPECT_FALSE(gen_->PopupMenu1->isVisible());
    QStringList items;
    for (QAction* a : gen_->PopupMenu3->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Store", "Rename"}));
    // Closing the menu leaves no popup open behind the test.
    gen_->PopupMenu3->close();
}

TEST_F(MemoryTest, RecallWhilePlayingStopsAndDoesNotRestart)
{
    Create();
    gen_->fEdit->setText("500");
    gen_->StoreMemory(2);
    gen_->fEdit->setText("700");
    Start();
    // Recalling while playing stops the output at once, and Playing clears after.
    gen_->RecallMemory(2);
    EXPECT_FALSE(gen_->AudioOut1->Running());
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    EXPECT_EQ(gen_->fEdit->text(), "500");
    // Completing three buffers through fake_ does not restart the output, and the button stays
    // usable.
    for (int i = 0; i < 3; ++i)
        fake_.CompleteOne();
    QApplication::processEvents();
    EXPECT_FALSE(gen_->Playing);
    EXPECT_TRUE(gen_->Mem2->isEnabled());
}

TEST_F(MemoryTest, StoreWhilePlayingKeepsPlaying)
{
    Create();
    Start();
    gen_->fEdit->setText("880");
    gen_->StoreMemory(4);
    // Storing reads the texts without stopping the output, and the slot keeps its default name.
    EXPECT_TRUE(gen_->AudioOut1->Running());
    EXPECT_TRUE(gen_->Playing);
    EXPECT_EQ(gen_->Memories[3].fEdit, "880");
    EXPECT_EQ(gen_->Memories[3].Name, "Memory 4");
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(MemoryTest, AStereoSlotRecalledIntoAMonoWindow)
{
    Create();
    gen_->mono->setChecked(false);
    gen_->Lefttick->setChecked(false);
    gen_->PhaseEdit->setText("30");
    gen_->StoreMemory(1);
    gen_->mono->setChecked(true);
    ASSERT_FALSE(gen_->ModPeriodRightEdit->isVisible());

    // The stored stereo layout wins over the mono window. Mono is unchecked, the right column
    // reappears and the channels come back as stored, with the left one off.
    gen_->RecallMemory(1);
    EXPECT_FALSE(gen_->mono->isChecked());
    EXPECT_TRUE(gen_->ModPeriodRightEdit->isVisible());
    EXPECT_TRUE(gen_->Label11->isVisible());
    EXPECT_FALSE(gen_->Lefttick->isChecked());
    EXPECT_TRUE(gen_->RightTick->isChecked());
    EXPECT_EQ(gen_->PhaseEdit->text(), "30");
    EXPECT_EQ(gen_->State.LeftOn, 0);
    EXPECT_EQ(gen_->State.RightOn, 1);
    // One channel only: no phase between channels to set.
    EXPECT_FALSE(gen_->PhaseEdit->isEnabled());
}

TEST_F(MemoryTest, AMonoSlotRecalledIntoAStereoWindow)
{
    Create();
    gen_->StoreMemory(1);
    gen_->mono->setChecked(false);
    gen_->RightTick->setChecked(false);
    gen_->PhaseEdit->setText("45");

    // A mono slot brings back mono's rules: both channels on and the phase reset to 0.
    gen_->RecallMemory(1);
    EXPECT_TRUE(gen_->mono->isChecked());
    EXPECT_FALSE(gen_->ModPeriodRightEdit->isVisible());
    EXPECT_TRUE(gen_->Lefttick->isChecked());
    EXPECT_TRUE(gen_->RightTick->isChecked());
    EXPECT_EQ(gen_->PhaseEdit->text(), "0");
    EXPECT_EQ(gen_->State.ChannelPhase, 0.0f);
    EXPECT_EQ(gen_->State.RightOn, 1);
}

TEST_F(MemoryTest, ANeverStoredSlotGivesTheStartValues)
{
    Create();
    const SynthState start = gen_->State;
    SetStereoSweep();
    // Slot 4 was never stored, so it recalls the start values and the start synthesis, undoing the
    // stereo sweep.
    gen_->RecallMemory(4);
    ExpectStartValuesShown();
    EXPECT_EQ(gen_->fInit->text(), "100");
    EXPECT_EQ(gen_->fFinal->text(), "1000");
    EXPECT_FALSE(gen_->Logarithmic->isChecked());
    ExpectSameSynthesis(gen_->State, start);
}

TEST_F(MemoryTest, SlotNumbersOutsideOneToFourTouchNothing)
{
    Create();
    gen_->fEdit->setText("1234");
    Start();
    const MemorySlots before = gen_->Memories;
    // The values include 0, 5, negatives and the lowest int32_t. Each store and recall returns
    // without touching slots, texts or the running output.
    for (const int32_t n : {0, 5, -1, 1024, std::numeric_limits<int32_t>::min()}) {
        gen_->StoreMemory(n);
        gen_->RecallMemory(n);
    }
    EXPECT_EQ(gen_->Memories, before);
    EXPECT_TRUE(gen_->Playing);
    EXPECT_TRUE(gen_->AudioOut1->Running());
    EXPECT_EQ(gen_->fEdit->text(), "1234");
}

TEST_F(MemoryTest, AnItemIndexOutsideTheListsSelectsNothing)
{
    Create();
    // WaveForm 7 and ModFunctionLeft -3 lie outside their lists and select no item, index -1; 3 is
    // a valid right function.
    gen_->Memories[1].WaveForm = 7;
    gen_->Memories[1].ModFunctionLeft = -3;
    gen_->Memories[1].ModFunctionRight = 3;
    gen_->RecallMemory(2);
    EXPECT_EQ(gen_->WaveForm->currentIndex(), -1);
    EXPECT_EQ(gen_->ModFunctionLeft->currentIndex(), -1);
    EXPECT_EQ(gen_->ModFunctionRight->currentIndex(), 3);
    // The slot itself keeps what it holds until it is stored again.
    EXPECT_EQ(gen_->Memories[1].WaveForm, 7);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(MemoryTest, RecallRunsTheChangeRulesButNotTheExitRules)
{
    Create();
    gen_->Memories[0].fEdit = "abc";
    gen_->Memories[0].ModDepthLeft = "150";
    gen_->Memories[0].ModulationOn = true;
    const float before = gen_->State.StartFreqNorm;
    // Recall writes texts through the change rules only. Unreadable or out-of-range text stays as
    // stored, with no clamp and no error dialog.
    gen_->RecallMemory(1);
    // Unparsable texts stand as typed and keep the previous values.
    EXPECT_EQ(gen_->fEdit->text(), "abc");
    EXPECT_EQ(gen_->ModDepthLeftEdit->text(), "150");
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, before);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(MemoryTest, RenameWithEnterNamesTheSlotAndGivesBackTheDefaultButton)
{
    Create();
    const QSize size = gen_->size();
    const int width = gen_->Mem1->width();
    // Rename clears the caption and shows a focused, empty edit for the first slot. With no
    // default button, Return goes to the edit.
    gen_->Rename->trigger();
    EXPECT_EQ(gen_->Mem1->text(), "");
    EXPECT_TRUE(gen_->Mem1Edit->isVisible());
    EXPECT_TRUE(gen_->Mem1Edit->isEnabled());
    EXPECT_TRUE(gen_->Mem1Edit->hasFocus());
    EXPECT_EQ(gen_->Mem1Edit->text(), "");
    EXPECT_EQ(gen_->DefaultButton(), nullptr);
    // The empty caption moves nothing.
    QApplication::processEvents();
    EXPECT_EQ(gen_->size(), size);
    EXPECT_EQ(gen_->Mem1->width(), width);

    QTest::keyClicks(gen_->Mem1Edit, "Bass");
    // Return ends the rename: the name goes to caption and slot, the edit hides and btnON is the
    // default again.
    QTest::keyClick(gen_->Mem1Edit, Qt::Key_Return);
    EXPECT_EQ(gen_->Mem1->text(), "Bass");
    EXPECT_EQ(gen_->Memories[0].Name, "Bass");
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);
    EXPECT_FALSE(gen_->Mem1Edit->isVisible());
    EXPECT_FALSE(gen_->Mem1Edit->isEnabled());
    // Return named the slot; it did not switch the output on.
    QApplication::processEvents();
    EXPECT_FALSE(gen_->Playing);

    // Storing keeps the name.
    gen_->fEdit->setText("60");
    // StoreClick writes the first slot's values but leaves its name.
    gen_->StoreClick();
    EXPECT_EQ(gen_->Memories[0].Name, "Bass");
    EXPECT_EQ(gen_->Memories[0].fEdit, "60");
}

TEST_F(MemoryTest, LeavingTheRenameEditTakesWhatItHolds)
{
    Create();
    // Rename edits slot 1 and each RenameN edits slot N+1: Rename1 opens the second slot's edit.
    gen_->Rename1->trigger();
    // Clicking another field leaves the empty edit, and the empty text becomes the name.
    QTest::mouseClick(gen_->fEdit, Qt::LeftButton);
    EXPECT_EQ(gen_->Mem2->text(), "");
    EXPECT_EQ(gen_->Memories[1].Name, "");
    EXPECT_FALSE(gen_->Mem2Edit->isVisible());
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);

    gen_->Rename3->trigger();
    QTest::keyClicks(gen_->Mem4Edit, "Sub, 40.5 Hz");
    // Tab leaves the edit the same way. The comma and point are kept as typed, and slot 3 is
    // untouched.
    QTest::keyClick(gen_->Mem4Edit, Qt::Key_Tab);
    EXPECT_EQ(gen_->Memory4->text(), "Sub, 40.5 Hz");
    EXPECT_EQ(gen_->Memories[3].Name, "Sub, 40.5 Hz");
    EXPECT_EQ(gen_->Memories[2].Name, "Memory 3");
}

TEST_F(MemoryTest, EscapeCancelsARenameAndRestoresTheName)
{
    Create();
    gen_->Memories[2].Name = "Bass";
    gen_->Memory3->setText("Bass");
    gen_->Rename2->trigger();
    QTest::keyClicks(gen_->Mem3Edit, "Lead");
    // Escape hides the edit and puts the old name back on both caption and slot.
    QTest::keyClick(gen_->Mem3Edit, Qt::Key_Escape);
    EXPECT_FALSE(gen_->Mem3Edit->isVisible());
    EXPECT_FALSE(gen_->Mem3Edit->isEnabled());
    EXPECT_EQ(gen_->Memory3->text(), "Bass");
    EXPECT_EQ(gen_->Memories[2].Name, "Bass");
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);
    // Leaving afterwards takes nothing.
    QTest::mouseClick(gen_->Duration, Qt::LeftButton);
    EXPECT_EQ(gen_->Memory3->text(), "Bass");
    EXPECT_EQ(gen_->Memories[2].Name, "Bass");
}

// Long names are elided on their buttons and shown whole in the tooltip;
// the window keeps its width, within the screen.
TEST_F(MemoryTest, LongNamesNeverWidenTheWindow)
{
    Create();
    QApplication::processEvents();
    // The width the start captions give; no name makes it wider.
    const int width = gen_->frameGeometry().width();
    const std::array<QPushButton*, 4> buttons{gen_->Mem1, gen_->Mem2, gen_->Memory3, gen_->Memory4};
    // The cases run from a short name to 4·1024·1024 characters and a phrase repeated 20 times;
    // each is set on all four buttons.
    const struct {
        const char* what;
        QString name;
        bool elided;
    } cases[] = {
        {"short", "Bass", false},
        {"300 characters", QString(300, QLatin1Char('W')), true},
        {"4 MB", QString(4 * 1024 * 1024, QLatin1Char('x')), true},
        {"blanks", QString("Loudspeaker check ").repeated(20), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (QPushButton* button : buttons)
            button->setText(c.name);
        QApplication::processEvents();
        EXPECT_EQ(gen_->frameGeometry().width(), width);
        for (QPushButton* button : buttons) {
            auto* memory = qobject_cast<TMemoryButton*>(button);
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(memory->text(), c.name);
            const QString tip = memory->ShownToolTip();
            EXPECT_TRUE(tip.endsWith("Recall Stored Sweep Settings (Right-click to Store)"));
            if (c.elided) {
                // 0x2026 is the horizontal ellipsis that ends an elided caption.
                EXPECT_TRUE(memory->ShownCaption().endsWith(QChar(0x2026)));
                EXPECT_LT(memory->ShownCaption().size(), c.name.size());
                // The tooltip starts with the name, of which the first 300 characters are checked,
                // followed by the fixed hint.
                EXPECT_TRUE(tip.startsWith(c.name.left(300)));
            } else {
                EXPECT_EQ(memory->ShownCaption(), c.name);
                EXPECT_EQ(tip, "Recall Stored Sweep Settings (Right-click to Store)");
            }
        }
    }
}

TEST_F(MemoryTest, ASecondRenameEndsTheFirst)
{
    Create();
    // Starting a second rename ends the first: "A" is taken as the first name, and focus moves to
    // the second edit.
    gen_->RenameClick();
    QTest::keyClicks(gen_->Mem1Edit, "A");
    gen_->Rename1Click();
    EXPECT_EQ(gen_->Mem1->text(), "A");
    EXPECT_FALSE(gen_->Mem1Edit->isVisible());
    EXPECT_TRUE(gen_->Mem2Edit->hasFocus());
    // The second name is still being typed.
    EXPECT_EQ(gen_->DefaultButton(), nullptr);
    QTest::keyClicks(gen_->Mem2Edit, "B");
    // Keypad Enter ends a rename like Return and gives the default back to btnON.
    QTest::keyClick(gen_->Mem2Edit, Qt::Key_Enter);
    EXPECT_EQ(gen_->Memories[1].Name, "B");
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnON);
}

TEST_F(MemoryTest, AStartDuringARenameTakesTheNameAndKeepsOffTheDefault)
{
    Create();
    gen_->Rename->trigger();
    QTest::keyClicks(gen_->Mem1Edit, "Tone");
    // Starting the output during a rename takes the name, and the default becomes btnOFF since the
    // output now plays.
    Start();
    EXPECT_FALSE(gen_->Mem1Edit->isVisible());
    EXPECT_EQ(gen_->Memories[0].Name, "Tone");
    EXPECT_EQ(gen_->Mem1->text(), "Tone");
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnOFF);
}

TEST_F(MemoryTest, ASweepSlotRecalledOverTheSameTextsDescribesTheSweep)
{
    Create();
    // Only the page differs, so no text write recomputes anything.
    gen_->Memories[0].ActivePage = SignalPage::Sweep;
    gen_->RecallMemory(1);
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    // On the sweep page the start and final frequencies come from fInit's 100 and fFinal's 1000 at
    // 22050 Hz.
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 100.0f / 22050);
    EXPECT_FLOAT_EQ(gen_->State.FinalFreqNorm, 1000.0f / 22050);
}

}  // namespace
}  // namespace orv
