// F1 in each window and on each menu with a topic of its own, and every
// topic of the shipped help file reachable from the program.
#include <QFile>
#include <QMenu>
#include <QRegularExpression>

#include <set>

#include "WindowFixture.h"
#include "generator/script/ScriptPopup.h"
#include "platform/Help.h"

namespace orv {
namespace {

// Collects every IDH_ topic that an id or name attribute names in the help file. If the file
// cannot be opened, the set stays empty and the final comparison fails.
std::set<QString> HelpFileTopics()
{
    QFile file(QStringLiteral(ORV_HELP_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::set<QString> topics;
    const QRegularExpression anchor(QStringLiteral("(?:id|name)=\"(IDH_[0-9]+)\""));
    for (const auto& m : anchor.globalMatch(QString::fromUtf8(file.readAll())))
        topics.insert(m.captured(1));
    return topics;
}

// The window must be active before F1 is pressed, or the key would reach another window.
void PressF1In(QWidget* window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 2000));
    QTest::keyClick(window, Qt::Key_F1);
}

TEST_F(GeneratorTest, F1OpensEachWindowsTopicAndEveryTopicHasAWayIn)
{
    Create();
    gen_->HelpFilePath = QStringLiteral(ORV_HELP_FILE);
    TScriptPopup script(gen_->ScriptControls());
    script.HelpFile = gen_->HelpFilePath;
    // Pops the menu up over the generator and presses F1 while it is open. The menu must close so
    // its topic can be shown.
    const auto onMenu = [this](QMenu* menu) {
        menu->popup(gen_->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 2000));
        QTest::keyClick(menu, Qt::Key_F1);
        EXPECT_FALSE(menu->isVisible()) << "the menu closes for its help";
    };
    // Each way into the help has a name for the trace, the action that presses F1, and the topic
    // that must open.
    const struct {
        const char* way;
        std::function<void()> press;
        QString topic;
    } ways[] = {
        {"generator window", [&] { PressF1In(gen_.get()); }, "IDH_1"},
        {"settings window", [&] { PressF1In(settings_.get()); }, "IDH_2"},
        {"About window",
         [&] {
             gen_->About2Click();
             PressF1In(about_.get());
             // OK closes the About box again, so the ways that follow start from the generator.
             about_->OKButtonClick();
         },
         "IDH_3"},
        {"script window",
         [&] {
             PressF1In(&script);
             script.hide();
         },
         "IDH_4"},
        {"File menu", [&] { onMenu(gen_->File1); }, "IDH_5"},
        {"Presets menu", [&] { onMenu(gen_->Presets1); }, "IDH_6"},
    };
    std::set<QString> reached;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        w.press();
        EXPECT_EQ(ShownHelpTopic(), w.topic);
        reached.insert(ShownHelpTopic());
    }
    // Every topic reached must be in the help file, and every topic in the file must be reached. A
    // new topic therefore needs a way in listed here.
    EXPECT_EQ(reached, HelpFileTopics());
}

}  // namespace
}  // namespace orv
