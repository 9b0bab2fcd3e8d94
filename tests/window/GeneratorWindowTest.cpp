// The generator window as created: title, device list, layout, menus and
// the commands that open the other windows.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/Help.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

TEST_F(GeneratorTest, TitleAndDeviceList) {
    gen_ = std::make_unique<TGenerator>(fake_, '.');
    EXPECT_EQ(gen_->windowTitle(), "Orvana ");
    QStringList items;
    for (int i = 0; i < gen_->WaveDevice->count(); ++i) items << gen_->WaveDevice->itemText(i);
    EXPECT_EQ(items, (QStringList{"Default", "First card", "Second card"}));
    EXPECT_EQ(gen_->AudioOut1->WaveDevice(), -1);
    settings_ = std::make_unique<TSettingsForm>(*gen_);
    gen_->show();
    gen_->activateWindow();
    QApplication::setActiveWindow(gen_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gen_.get(), 2000));
    EXPECT_EQ(gen_->windowTitle(), "Orvana 3.21");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Orvana 3.21");
}

TEST_F(GeneratorTest, AboutDisablesTheWindowUntilOk) {
    Create();
    gen_->About2Click();
    EXPECT_FALSE(gen_->isEnabled());
    EXPECT_EQ(gen_->AboutBox->windowTitle(), "About");
    gen_->AboutBox->OKButton->click();
    EXPECT_TRUE(gen_->isEnabled());
    EXPECT_FALSE(gen_->AboutBox->isVisible());
}

TEST_F(GeneratorTest, NoVisibleTextIsClipped) {
    Create();
    EXPECT_EQ(gen_->minimumSize(), gen_->maximumSize());
    const QSize monoSize = gen_->size();
    gen_->mono->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ(gen_->size(), monoSize);
    for (QWidget* w : gen_->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
        }
    }
    // Both page tabs show their whole caption.
    QTabBar* tabs = gen_->SignalType->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabRect(i);
        EXPECT_GT(tab.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i))) << i;
        EXPECT_LE(tabs->mapTo(gen_->SignalType, tab.topRight()).x(), gen_->SignalType->width()) << i;
    }
}

TEST_F(GeneratorTest, ReturnClicksTheDefaultButton) {
    Create();
    gen_->fEdit->setFocus();
    QTest::keyClick(gen_->fEdit, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    EXPECT_EQ(gen_->DefaultButton(), gen_->btnOFF);
    gen_->fEdit->setFocus();
    QTest::keyClick(gen_->fEdit, Qt::Key_Enter);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

TEST_F(GeneratorTest, MenusCarryTheirShortCuts) {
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
    QTest::keyClick(gen_.get(), Qt::Key_F11);
    EXPECT_TRUE(WaitFor([&] { return gen_->Playing; }, false));
    QTest::keyClick(gen_.get(), Qt::Key_F9);
    EXPECT_TRUE(WaitFor([&] { return !gen_->Playing; }));
}

TEST_F(GeneratorTest, ExitStopsAndClosesAndHelpOpensItsTopic) {
    Create();
    gen_->Help1Click();
    EXPECT_EQ(ShownHelpTopic(), "IDH_1");
    Start();
    bool closed = false;
    QObject::connect(gen_.get(), &TGenerator::Closed, [&] { closed = true; });
    gen_->Exit1Click();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(gen_->AudioOut1->Running());
    EXPECT_FALSE(gen_->isVisible());
}

}  // namespace
}  // namespace orv
