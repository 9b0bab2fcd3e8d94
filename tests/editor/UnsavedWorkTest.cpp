// A changed script is not given up without asking: Exit, closing the
// window, New Script and Open ask whether to save it first; the title names
// the script's file and marks it changed.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include <functional>

#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

// The first line of every saved script; files and expected contents are built on it.
const QByteArray kHeader = "rem ORV Script File for Version 3.2\r\n";

// One way of leaving the current script: act tries it, done tells afterwards whether it went
// ahead.
struct Leaving {
    const char* name;
    std::function<void()> act;
    // Whether the action went ahead.
    std::function<bool()> done;
};

class UnsavedWorkTest : public EditorTest {
protected:
    // Choosing command 0 changes the script; its first line then holds command 0, which a new
    // script does not.
    void Change() { Choose(form_->Command, 0); }

    // A closing way leaves the window hidden, so it is shown and activated again; New Script then
    // gives an unchanged script, and the log is cleared so only this round's questions count.
    void StartAgain()
    {
        if (!form_->isVisible()) {
            form_->show();
            QApplication::setActiveWindow(form_.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 2000));
        }
        form_->NewScript1->trigger();
        dialogs_->Log.clear();
    }

    // The closing ways expect Ctrl+X to reach the window even when a check box or a list has the
    // focus.
    void CtrlX(QWidget* control)
    {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_X, Qt::ControlModifier);
    }

    std::vector<Leaving> Ways()
    {
        // other.ovs holds a delay and end, the two lines Open's check counts; it is written again
        // at each call.
        const QString other = Put("other.ovs", kHeader + "delay 7\r\nend\r\n");
        TMainForm& form = *form_;
        const auto closed = [&form] { return !form.isVisible(); };
        return {
            {"Exit", [&form] { form.Exit1->trigger(); }, closed},
            {"CloseWindow", [&form] { form.close(); }, closed},
            {"CtrlXOnACheckBox", [this, &form] { CtrlX(form.mono); }, closed},
            {"CtrlXOnAList", [this, &form] { CtrlX(form.Command); }, closed},
            {"NewScript", [&form] { form.NewScript1->trigger(); },
             [&form] { return form.ScriptLines[0].command == 5; }},
            {"Open",
             [this, &form, other] {
                 dialogs_->Files.push_back(other);
                 form.OpenScript1->trigger();
             },
             [&form] { return form.ScriptLines.Count() == 2; }},
        };
    }
};

TEST_F(UnsavedWorkTest, AChangedScriptIsOnlyGivenUpWhenTheUserSaysSo)
{
    for (const Leaving& way : Ways()) {
        SCOPED_TRACE(way.name);
        StartAgain();
        Change();
        // The answer is queued before acting, as the question is asked during the act.
        dialogs_->SaveChoices.push_back(SaveChoice::Cancel);
        way.act();
        EXPECT_EQ(Messages("savediscardcancel"),
                  std::vector<std::string>{"Do you want to save the changes to the new script?"});
        EXPECT_FALSE(way.done());
        EXPECT_TRUE(form_->isVisible());
        EXPECT_EQ(form_->ScriptLines[0].command, 0) << "the script is as it was";
        // After Cancel, Open's queued file stays unused, so at most one entry is left; it is
        // cleared so the Discard round queues its own.
        EXPECT_TRUE(dialogs_->Files.size() <= 1u) << "no open dialog after Cancel";
        dialogs_->Files.clear();

        dialogs_->Log.clear();
        dialogs_->SaveChoices.push_back(SaveChoice::Discard);
        way.act();
        EXPECT_EQ(Messages("savediscardcancel").size(), 1u);
        EXPECT_TRUE(way.done());
    }
}

TEST_F(UnsavedWorkTest, AnUnchangedScriptGoesWithoutAQuestion)
{
    for (const Leaving& way : Ways()) {
        SCOPED_TRACE(way.name);
        StartAgain();
        Change();
        // Change leaves the frequency at 100, so typing 5 and then 100 again brings the controls
        // back to what the file holds.
        Save(Path("same"));
        // Changed and changed back is unchanged.
        TypeInto(form_->fInit, "5");
        TypeInto(form_->fInit, "100");
        way.act();
        EXPECT_TRUE(Messages("savediscardcancel").empty());
        EXPECT_TRUE(way.done());
    }
}

TEST_F(UnsavedWorkTest, SaveInTheQuestionSavesFirstAndACancelledSaveKeepsTheWork)
{
    Change();
    dialogs_->SaveChoices.push_back(SaveChoice::Save);
    // An empty answer stands for a cancelled save dialog, and the Exit does not go ahead.
    dialogs_->Files.push_back(std::nullopt);
    form_->Exit1->trigger();
    EXPECT_TRUE(form_->isVisible()) << "the save dialog was cancelled";

    dialogs_->SaveChoices.push_back(SaveChoice::Save);
    dialogs_->Files.push_back(Path("kept"));
    form_->NewScript1->trigger();
    // The script as Change left it is saved before the new script replaces it.
    EXPECT_EQ(Contents(Path("kept.ovs")), kHeader + "tone 100 3 0 0 M 0 0 \r\nend\r\n");
    EXPECT_EQ(form_->ScriptLines[0].command, 5) << "then the new script";
}

TEST_F(UnsavedWorkTest, TheTitleNamesTheFileAndMarksAChange)
{
    const QString editor = QStringLiteral("Orvana Script Editor");
    EXPECT_EQ(form_->windowTitle(), editor);
    Change();
    EXPECT_EQ(form_->windowTitle(), "*" + editor);
    Save(Path("name"));
    EXPECT_EQ(form_->windowTitle(), "name.ovs - " + editor);
    TypeInto(form_->fInit, "200");
    EXPECT_EQ(form_->windowTitle(), "*name.ovs - " + editor);
    TypeInto(form_->fInit, "100");
    EXPECT_EQ(form_->windowTitle(), "name.ovs - " + editor) << "back to what the file holds";
    Open(Put("b.ovs", kHeader + "pause \r\nend\r\n"));
    EXPECT_EQ(form_->windowTitle(), "b.ovs - " + editor);
    // Appending marks the script changed but loses nothing, so no question is asked.
    Append(Path("b.ovs"));
    EXPECT_EQ(form_->windowTitle(), "*b.ovs - " + editor);
    EXPECT_EQ(Messages("savediscardcancel").size(), 0u) << "appending loses nothing";
    form_->NewScript1->trigger();
    EXPECT_EQ(form_->windowTitle(), editor);
}

}  // namespace
}  // namespace orv
