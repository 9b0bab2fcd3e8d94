/*
 * Checks the script popup that FakeHost owns. It starts as a hidden tool window with no parent and
 * Cancel and Next buttons, and showing it sets its caption. ShowLine writes the line number and
 * keyword into Label1. Both buttons hide the popup and leave the host window enabled, but only
 * Next clears the host's playing flag. F1 opens help topic IDH_4 from the popup's HelpFile.
 */
#include "generator/script/ScriptPopup.h"

#include "FakeHost.h"
#include "platform/Help.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orv;

namespace {

TEST(ScriptPopup, IsAToolWindowWithCancelAndNext)
{
    FakeHost host;
    EXPECT_EQ(host.popup.windowType(), Qt::Tool);
    EXPECT_EQ(host.popup.parentWidget(), nullptr);
    EXPECT_EQ(host.popup.Button1->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(host.popup.Button2->text(), QStringLiteral("Next"));
    EXPECT_FALSE(host.popup.isVisible());
}

TEST(ScriptPopup, ShowingSetsTheCaption)
{
    FakeHost host;
    // The title is changed first, so the test can see that show() puts its own caption back.
    host.popup.setWindowTitle(QStringLiteral("old"));
    host.popup.show();
    EXPECT_EQ(host.popup.windowTitle(), QStringLiteral("ORV 3.21 Script"));
}

TEST(ScriptPopup, ShowsTheLineAndItsKeyword)
{
    FakeHost host;
    host.popup.ShowLine(3, "tone");
    EXPECT_EQ(host.popup.Label1->text(), QStringLiteral("Line 3: tone"));
    // An empty keyword still leaves the colon and the blank after the number.
    host.popup.ShowLine(12, "");
    EXPECT_EQ(host.popup.Label1->text(), QStringLiteral("Line 12: "));
}

TEST(ScriptPopup, CancelHidesAndEnablesTheWindowButLeavesPlaying)
{
    FakeHost host;
    host.popup.show();
    // The host window is disabled and playing is set before the click, so the click's effect on
    // each of them can be seen.
    host.SetWindowEnabled(false);
    host.playing = true;
    host.popup.Button1->click();
    EXPECT_FALSE(host.popup.isVisible());
    EXPECT_TRUE(host.enabled);
    EXPECT_TRUE(host.playing);
}

TEST(ScriptPopup, NextClearsPlayingHidesAndEnablesTheWindow)
{
    FakeHost host;
    host.popup.show();
    host.SetWindowEnabled(false);
    host.playing = true;
    host.popup.Button2->click();
    EXPECT_FALSE(host.popup.isVisible());
    EXPECT_TRUE(host.enabled);
    EXPECT_FALSE(host.playing);
}

TEST(ScriptPopup, F1OpensTopicFour)
{
    FakeHost host;
    // The popup is given the build's help file before F1 is pressed.
    host.popup.HelpFile = QStringLiteral(ORV_HELP_FILE);
    host.popup.show();
    QTest::keyClick(&host.popup, Qt::Key_F1);
    EXPECT_EQ(ShownHelpTopic(), QStringLiteral("IDH_4"));
}

}  // namespace
