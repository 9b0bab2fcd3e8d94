// The compatibility settings window and the stored configuration.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// A fresh configuration plays at 48000 Hz, the rate of today's sound servers.
TEST_F(GeneratorTest, SettingsAreStoredAndReadBack)
{
    // With the store cleared, 48000 comes from the defaults, and Fs is not written until the
    // window saves.
    QSettings("Kelvane", "Orvana").clear();
    Create();
    EXPECT_EQ(gen_->State.SampleRate, 48000);
    EXPECT_FALSE(QSettings("Kelvane", "Orvana").contains("Fs"));
    gen_->Compatibilitysettings1Click();
    // Opening the settings disables the generator until the window closes.
    EXPECT_FALSE(gen_->isEnabled());
    // Index 2 of FsList turns out to be 44100, as the generator's rate shows after the second form
    // is built.
    settings_->FsList->setCurrentIndex(2);
    settings_->FsListChange();
    settings_->Buffers->setCurrentIndex(0);
    settings_->BufferSize->setCurrentIndex(4);
    settings_->CloseButton->click();
    EXPECT_TRUE(gen_->isEnabled());
    EXPECT_FALSE(settings_->isVisible());

    TSettingsForm second(*gen_);
    EXPECT_EQ(second.FsList->currentIndex(), 2);
    EXPECT_EQ(second.Buffers->currentIndex(), 0);
    EXPECT_EQ(second.BufferSize->currentIndex(), 4);
    EXPECT_EQ(gen_->State.SampleRate, 44100);
    EXPECT_TRUE(dialogs_->Log.empty());
}

// The close box and Esc do what the Close button does, and the window
// says so.
TEST_F(GeneratorTest, EveryWayOfClosingSaves)
{
    const struct {
        const char* what;
        std::function<void(TSettingsForm&)> close;
    } ways[] = {
        {"Close button", [](TSettingsForm& s) { s.CloseButton->click(); }},
        {"close box", [](TSettingsForm& s) { s.close(); }},
        {"Esc in the list", [](TSettingsForm& s) { QTest::keyClick(s.FsList, Qt::Key_Escape); }},
        {"Esc on a button", [](TSettingsForm& s) { QTest::keyClick(s.HelpButton, Qt::Key_Escape); }},
    };
    // Each way stores a different rate index, cycling through 0 to 4 by (rate + 1) % 5, so one
    // index cannot pass for all ways.
    int rate = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        QSettings("Kelvane", "Orvana").clear();
        Create();
        gen_->Compatibilitysettings1Click();
        EXPECT_TRUE(settings_->isVisible());
        EXPECT_TRUE(settings_->SavedNote->text().contains("any way saves"));
        ChooseRate(rate);
        // Esc only reaches a window that is active, so the test activates it and waits up to 2000
        // ms before closing.
        settings_->activateWindow();
        QApplication::setActiveWindow(settings_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings_.get(), 2000));
        way.close(*settings_);
        EXPECT_FALSE(settings_->isVisible());
        EXPECT_TRUE(gen_->isEnabled());
        EXPECT_EQ(QSettings("Kelvane", "Orvana").value("Fs").toInt(), rate);
        rate = (rate + 1) % 5;
    }
    EXPECT_TRUE(dialogs_->Log.empty());
}

// The About box and the settings open as dialogs of the generator, over its
// middle, without minimise or maximise buttons.
TEST_F(GeneratorTest, DialogsOpenOverTheGenerator)
{
    Create();
    gen_->move(40, 30);
    // The move must take effect before the dialogs centre themselves on the generator's frame.
    QApplication::processEvents();
    const struct {
        const char* what;
        std::function<void()> open;
        QWidget* window;
    } dialogs[] = {
        {"About", [&] { gen_->About2Click(); }, about_.get()},
        {"Compatibility Settings", [&] { gen_->Compatibilitysettings1Click(); }, settings_.get()},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.what);
        d.open();
        QApplication::processEvents();
        ASSERT_TRUE(d.window->isVisible());
        EXPECT_EQ(d.window->windowType(), Qt::Dialog);
        EXPECT_FALSE(d.window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        ASSERT_NE(d.window->windowHandle(), nullptr);
        EXPECT_EQ(d.window->windowHandle()->transientParent(), gen_->windowHandle());
        const QPoint offset = d.window->frameGeometry().center() - gen_->frameGeometry().center();
        // Centred means frame centres at most 2 pixels apart in Manhattan distance, allowing for
        // rounding.
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        d.window->close();
        EXPECT_TRUE(gen_->isEnabled());
    }
}

TEST_F(GeneratorTest, LowRateClampsTheFrequencies)
{
    Create();
    gen_->fEdit->setText("8000");
    gen_->fInit->setText("5512");
    gen_->fFinal->setText("9000");
    // Rate index 0 caps every frequency field at 5512, so 8000 and 9000 drop to it and 5512 stays.
    ChooseRate(0);
    EXPECT_EQ(gen_->fEdit->text(), "5512");
    EXPECT_EQ(gen_->fInit->text(), "5512");
    EXPECT_EQ(gen_->fFinal->text(), "5512");

    // An unreadable field is reported and the fields after it are left.
    gen_->fInit->setText("x");
    gen_->fFinal->setText("30000");
    ChooseRate(2);
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Text, "'x' is not a valid floating point value");
    // fFinal keeps 30000 because the check stopped at the unreadable fInit.
    EXPECT_EQ(gen_->fFinal->text(), "30000");
}

TEST_F(GeneratorTest, ARateChangeLeavesFrequenciesThatPlay)
{
    Create();
    ChooseRate(4);  // 96000 Hz
    gen_->fEdit->setText("30000");
    gen_->fInit->setText("22050");
    gen_->fFinal->setText("24000");
    ChooseRate(2);  // half of 44100 is refused, so the fields stay below it
    // The limit sits just under 44100 / 2 = 22050; fFinal is written with one digit fewer, as
    // 22049.999.
    EXPECT_EQ(gen_->fEdit->text(), "22049.9999");
    EXPECT_EQ(gen_->fInit->text(), "22049.9999");
    EXPECT_EQ(gen_->fFinal->text(), "22049.999");
    // StartFreqNorm is the start frequency over the rate, here 22049.9999 / 44100.
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, static_cast<float>(22049.9999 / 44100));

    // A final frequency left at half the rate no longer blocks the constant tone.
    gen_->fFinal->setText("22050");
    ChooseRate(2);
    EXPECT_EQ(gen_->fFinal->text(), "22049.999");
    gen_->fEdit->setText("500");
    // Editing fEdit recomputes StartFreqNorm at once, to 500 / 44100.
    EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 500.0f / 44100);
}

TEST_F(GeneratorTest, DamagedStoredSettingsFallBackToTheDefaults)
{
    // Values are stored as strings, as a settings file holds them; a bad Fs falls back to 48000,
    // while bad Buffers or BufferSize values still keep a valid Fs of 2, which plays 44100.
    const struct {
        const char* fs;  // nullptr: not stored
        const char* buffers;
        const char* bufferSize;
        int rate;
        QStringList messages;
    } cases[] = {
        {"2", "many", "9", 44100, {"Invalid data type for 'Buffers'", "Invalid value 9 for 'BufferSize'"}},
        {"3", nullptr, "0", 48000, {"Failed to get data for 'Buffers'"}},
        {"-1", "0", "0", 48000, {"Invalid value -1 for 'Fs'"}},
        {nullptr, "0", "0", 48000, {}},
    };
    for (const auto& c : cases) {
        {
            QSettings store("Kelvane", "Orvana");
            store.clear();
            if (c.fs)
                store.setValue("Fs", c.fs);
            if (c.buffers)
                store.setValue("Buffers", c.buffers);
            if (c.bufferSize)
                store.setValue("BufferSize", c.bufferSize);
        }
        dialogs_->Log.clear();
        // The generator is rebuilt for each case, so it reads the damaged store anew.
        gen_ = std::make_unique<TGenerator>(fake_, '.');
        TSettingsForm form(*gen_);
        EXPECT_EQ(gen_->State.SampleRate, c.rate) << c.messages.join(";").toStdString();
        // Even after bad stored values both lists keep a selection.
        EXPECT_GE(form.Buffers->currentIndex(), 0);
        EXPECT_GE(form.BufferSize->currentIndex(), 0);
        QStringList shown;
        for (const auto& entry : dialogs_->Log)
            shown << entry.Text;
        EXPECT_EQ(shown, c.messages);
        // The fallback still recomputes: the start frequency is in force.
        EXPECT_FLOAT_EQ(gen_->State.StartFreqNorm, 1000.0f / c.rate);
    }
}

TEST_F(GeneratorTest, AFailedSaveKeepsTheWindowOpen)
{
    Create();
    // A file where the settings folder should be makes the write fail.
    ASSERT_TRUE(QDir(config_.path() + "/Kelvane").removeRecursively());
    QFile blocker(config_.path() + "/Kelvane");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    gen_->Compatibilitysettings1Click();
    // Saving fails at the first key written, Fs, and the window stays open with that error logged.
    settings_->CloseButton->click();
    EXPECT_TRUE(settings_->isVisible());
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Text, "Failed to set data for 'Fs'");
}

}  // namespace
}  // namespace orv
