// Stored settings that are not valid are ignored, and each is named once on
// standard error, escaped and shortened; so are stored device names.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/audioin/FakeWaveIn.h"
#include "generator/measurewindow/MeasureForm.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

// The program's own lines on standard error, without the offscreen
// plugin's notes.
std::vector<std::string> Lines(const std::string& text)
{
    // The captured text is split at newlines with empty lines skipped, and the offscreen plugin's
    // lines are dropped.
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("This plugin does not support"))
            lines.push_back(line.toStdString());
    return lines;
}

// Seven values are stored, but only six are invalid; Measure/Level=-20 is valid and is used. The
// windows are created twice, yet each ignored setting must appear on stderr only once in total.
TEST_F(GeneratorTest, IgnoredSettingsAreNamedOnceEach)
{
    QString file;
    {
        // The braces destroy the QSettings object, which writes the values out before any window
        // reads them. The file name is kept for the expected messages.
        QSettings store("Kelvane", "Orvana");
        // clear also removes the Fs, Buffers and BufferSize values that the base fixture stored,
        // so only the values set here are in the store.
        store.clear();
        store.setValue("Dither", "banana");
        store.setValue("Measure/Rate", -5);
        store.setValue("Measure/Smoothing", 1000000);
        store.setValue("Measure/Channels", 7);
        store.setValue("Measure/From", "abc");
        store.setValue("Measure/AWeighting", "maybe");
        store.setValue("Measure/Level", -20);
        file = store.fileName();
    }
    FakeWaveIn input;
    testing::internal::CaptureStderr();
    // Both rounds run under a single capture, so a message repeated in the second round would show
    // up as an extra line.
    for (int i = 0; i < 2; ++i) {
        Create();
        TMeasureForm measure(MeasureHost{gen_->HelpFilePath, gen_->DecimalSeparator, {}, {}}, *service_,
                             input);
        // Each invalid value leaves its control at the default, for example a rate of 48000 and a
        // From value of 20.
        EXPECT_FALSE(settings_->DitherBox->isChecked());
        EXPECT_EQ(measure.RateList->currentText(), "48000");
        EXPECT_EQ(measure.SmoothingList->currentIndex(), 0);
        EXPECT_EQ(measure.ChannelsList->currentIndex(), 0);
        EXPECT_EQ(measure.FromEdit->text(), "20");
        EXPECT_FALSE(measure.AWeightingBox->isChecked());
        EXPECT_EQ(measure.LevelEdit->text(), "-20") << "a valid setting is taken";
    }
    // The prefix on each settings line is the executable's file name, the last part of its path.
    const std::string program = QCoreApplication::applicationFilePath().section('/', -1).toStdString();
    const std::string in = " in " + file.toStdString() + " is ignored: it takes ";
    // Comparing vectors depends on order, so the lines must come in this order (Dither, From,
    // Rate, Channels, Smoothing, AWeighting) and not in the order the values were stored.
    EXPECT_EQ(
        Lines(testing::internal::GetCapturedStderr()),
        (std::vector<std::string>{
            program + ": the setting Dither=banana" + in + "0 or 1",
            program + ": the setting Measure/From=abc" + in + "a number",
            program + ": the setting Measure/Rate=-5" + in + "44100, 48000, 88200, 96000, 176400 or 192000",
            program + ": the setting Measure/Channels=7" + in + "1 or 2",
            program + ": the setting Measure/Smoothing=1000000" + in + "0, 1, 3, 6, 12 or 24",
            program + ": the setting Measure/AWeighting=maybe" + in + "true or false",
        }));
}

// A stored device name comes from a file anyone may have edited: it reaches
// neither the terminal nor the box raw, and never as a line of pages.
TEST_F(GeneratorTest, AStoredDeviceNameIsShownEscapedAndShort)
{
    const struct {
        QString stored;
        QString shown;
    } cases[] = {
        {QString::fromUtf8("Speakers\x1b[31m\a"), "Speakers\\e[31m\\x07"},
        {QString(10000, 'x'), QString(77, 'x') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // The temporary QSettings object is destroyed at the end of this statement, which writes
        // the name out before Create reads it.
        QSettings("Kelvane", "Orvana").setValue("Device", c.stored);
        dialogs_->Log.clear();
        testing::internal::CaptureStderr();
        Create();
        const std::string err = testing::internal::GetCapturedStderr();
        const QString text =
            "The output device \"" + c.shown + "\" is not present; the default device plays instead.";
        ASSERT_EQ(dialogs_->Log.size(), 1u);
        EXPECT_EQ(dialogs_->Log[0].Text, text);
        // This message starts with "orv: " and not with the executable name that the
        // ignored-setting lines use.
        EXPECT_EQ(Lines(err), std::vector<std::string>{"orv: " + text.toStdString()});
    }
}

}  // namespace
}  // namespace orv
