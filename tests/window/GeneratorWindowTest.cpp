// The generator window as created: title, device list, layout, menus and
// the commands that open the other windows.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/Help.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

TEST_F(GeneratorTest, TitleAndDeviceList)
{
    // The window is built directly with '.' as the decimal separator, not through Create, so its
    // title can be read before it is shown.
    gen_ = std::make_unique<TGenerator>(fake_, '.');
    // Before the window is shown, the title ends in a space with nothing after it.
    EXPECT_EQ(gen_->windowTitle(), "Orvana ");
    QStringList items;
    for (int i = 0; i < gen_->WaveDevice->count(); ++i)
        items << gen_->WaveDevice->itemText(i);
    EXPECT_EQ(items, (QStringList{"Default", "First card", "Second card"}));
    // -1 stands for Default, the first item in the device list.
    EXPECT_EQ(gen_->AudioOut1->WaveDevice(), -1);
    settings_ = std::make_unique<TSettingsForm>(*gen_);
    gen_->show();
    gen_->activateWindow();
    QApplication::setActiveWindow(gen_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gen_.get(), 2000));
    // Once the settings form exists and the window has been shown and activated, both the title
    // and the application's display name carry the version.
    EXPECT_EQ(gen_->windowTitle(), "Orvana 3.21");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Orvana 3.21");
}

TEST_F(GeneratorTest, AboutDisablesTheWindowUntilOk)
{
    Create();
    // While the About box is open, the generator window stays disabled until OK is clicked.
    gen_->About2Click();
    EXPECT_FALSE(gen_->isEnabled());
    EXPECT_EQ(gen_->AboutBox->windowTitle(), "About");
    gen_->AboutBox->OKButton->click();
    EXPECT_TRUE(gen_->isEnabled());
    EXPECT_FALSE(gen_->AboutBox->isVisible());
}

TEST_F(GeneratorTest, AboutShowsTheIconVersionCopyrightAndLicence)
{
    Create();
    gen_->About2Click();
    // Lets the About box lay itself out before its labels and pixmap are read.
    QApplication::processEvents();
    TAboutBox& about = *gen_->AboutBox;
    EXPECT_EQ(about.ProductName->text(), "Orvana");
    EXPECT_EQ(about.Version->text(), "Version 3.21");
    EXPECT_TRUE(about.Copyright->text().contains("Kelvane"));
    EXPECT_TRUE(about.Licence->text().contains("GPL-3.0-or-later"));
    // The program's own icon: its dark blue frame, not a stock picture.
    const QImage icon = about.ProgramIcon->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    // The pixel is picked in device-independent coordinates and scaled by the image's pixel ratio,
    // so the check holds on high-density screens.
    const qreal ratio = icon.devicePixelRatio();
    EXPECT_EQ(icon.pixelColor(QPoint(32, 5) * ratio).name(), "#1f3b57");
    // Wide enough for its title beside the title bar's buttons.
    const QString title = about.windowTitle() + " \u2014 " + QGuiApplication::applicationDisplayName();
    // The About box's title, together with the display name, must fit with 100 pixels to spare for
    // the title bar's buttons.
    EXPECT_GE(about.width(), about.fontMetrics().horizontalAdvance(title) + 100);
    about.OKButton->click();
}

TEST_F(GeneratorTest, NoVisibleTextIsClipped)
{
    Create();
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(gen_->minimumSize(), gen_->maximumSize());
    const QSize monoSize = gen_->size();
    // Switching to stereo shows more controls, but the window's size must not change.
    gen_->mono->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ(gen_->size(), monoSize);
    for (QWidget* w : gen_->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        // Only labels, check boxes and buttons are checked, since their fixed texts are clipped
        // when they are narrower than their size hint.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
        }
    }
    // Both page tabs show their whole caption.
    QTabBar* tabs = gen_->SignalType->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabRect(i);
        EXPECT_GT(tab.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i))) << i;
        // The right edge of each tab, mapped into the tab widget, must stay inside that widget.
        EXPECT_LE(tabs->mapTo(gen_->SignalType, tab.topRight()).x(), gen_->SignalType->width()) << i;
    }
}

TEST_F(GeneratorTest, ReturnClicksTheDefaultButton)
{
    Create();
    gen_->fEdit->setFocus();
    // Return in a field clicks the default button, which starts playing. The default button then
    // becomes btnOFF, so Enter stops playback again.
    QTest::keyClick(gen_->fEdit, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnOFF);
    gen_->fEdit->setFocus();
    QTest::keyClick(gen_->fEdit, Qt::Key_Enter);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

TEST_F(GeneratorTest, MenusCarryTheirShortCuts)
{
    Create();
    EXPECT_EQ(gen_->SaveWaveFile1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    // The test has no short-cut and shows none: Ctrl+T stays Save Tone As.
    EXPECT_TRUE(gen_->CompatibilityTest1->shortcut().isEmpty());
    EXPECT_EQ(gen_->CompatibilityTest1->text(), "Compatibility &Test");
    EXPECT_EQ(gen_->OnOff1->text(), "OFF");
    EXPECT_EQ(gen_->OnOff1->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(gen_->Off1->text(), "ON");
    EXPECT_EQ(gen_->Off1->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(gen_->StoreMemoryItems[3]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    // A key sent to the window itself is routed to the menu short-cuts.
    QTest::keyClick(gen_.get(), Qt::Key_F11);
    EXPECT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    QTest::keyClick(gen_.get(), Qt::Key_F9);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

// Every menu item's key reaches its item, from a field too, except the
// field's own copy and cut.
TEST_F(GeneratorTest, EveryShortCutReachesItsItem)
{
    Create();
    std::vector<QAction*> items;
    for (QMenu* menu : {gen_->File1, gen_->Presets1, gen_->Tools1, gen_->Help2})
        for (QAction* a : menu->actions())
            if (!a->shortcut().isEmpty())
                items.push_back(a);
    // Twenty-two items across the four menus have a key. Adding or removing a short-cut changes
    // this count.
    EXPECT_EQ(items.size(), 22u);
    // Only the key's routing is tested here; the commands have tests of their own.
    std::map<QAction*, int> triggered;
    for (QAction* a : items) {
        // Each item's own handlers are cut off, so pressing its key only counts a trigger and
        // never runs the command.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QObject::connect(a, &QAction::triggered, [&triggered, a] { ++triggered[a]; });
    }
    const auto press = [&](QWidget* focus, const QKeySequence& key) {
        triggered.clear();
        focus->setFocus();
        QTest::keySequence(focus, key);
    };
    // Each key is pressed once from a check box, which takes no text keys, and once from a text
    // field.
    for (QWidget* focus : std::initializer_list<QWidget*>{gen_->chkSync, gen_->fEdit}) {
        for (QAction* a : items) {
            const QKeySequence key = a->shortcut();
            press(focus, key);
            // A text field keeps Copy and Cut for itself, so the menu items on those keys must not
            // fire from there.
            const bool fieldKeeps =
                focus == gen_->fEdit && (key == QKeySequence::Copy || key == QKeySequence::Cut);
            const std::map<QAction*, int> expected =
                fieldKeeps ? std::map<QAction*, int>{} : std::map<QAction*, int>{{a, 1}};
            EXPECT_EQ(triggered, expected)
                << key.toString().toStdString() << " in " << focus->metaObject()->className();
        }
    }

    // In a field the keys copy and cut its selection.
    gen_->fEdit->setText("1234");
    gen_->fEdit->setFocus();
    gen_->fEdit->setSelection(0, 2);
    QTest::keySequence(gen_->fEdit, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "12");
    gen_->fEdit->setSelection(2, 2);
    QTest::keySequence(gen_->fEdit, QKeySequence::Cut);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "34");
    EXPECT_EQ(gen_->fEdit->text(), "12");
}

TEST_F(GeneratorTest, CtrlCAndCtrlXRunTheirCommandsOutsideAField)
{
    Create();
    gen_->chkSync->setFocus();
    // Outside a field, Ctrl+C opens the settings form, and the generator stays disabled while that
    // form is shown.
    QTest::keySequence(gen_.get(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_TRUE(settings_->isVisible());
    EXPECT_FALSE(gen_->isEnabled());
    settings_->close();
    EXPECT_TRUE(gen_->isEnabled());
    // The generator is activated again before the next key, so that Ctrl+X reaches it.
    gen_->activateWindow();
    QApplication::setActiveWindow(gen_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gen_.get(), 2000));
    gen_->chkSync->setFocus();
    // Ctrl+X runs the exit command, which hides the window.
    QTest::keySequence(gen_.get(), QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_FALSE(gen_->isVisible());
}

TEST_F(GeneratorTest, ExitStopsAndClosesAndHelpOpensItsTopic)
{
    Create();
    gen_->Help1Click();
    // Help from the menu opens the generator's own topic.
    EXPECT_EQ(ShownHelpTopic(), "IDH_1");
    // Playback is started so the test can show that Exit stops it.
    Start();
    bool closed = false;
    QObject::connect(gen_.get(), &TGenerator::Closed, [&] { closed = true; });
    // Exit emits Closed, stops the audio output and hides the window.
    gen_->Exit1Click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(gen_->AudioOut1->Running());
    EXPECT_FALSE(gen_->isVisible());
}

}  // namespace
}  // namespace orv
