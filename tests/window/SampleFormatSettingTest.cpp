// The sample format of the settings window: stored, asked of the device,
// the nearest one played where the device refuses it, and the export.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

TEST_F(GeneratorTest, SampleFormatIsStoredAndTheNearestPlaysWhereTheDeviceRefusesIt)
{
    // A fresh window starts at sample format index 0 with dither off, and its first Start opens
    // the device with tag 1 at 16 bits.
    Create();
    EXPECT_EQ(settings_->SampleFormatList->currentIndex(), 0);
    EXPECT_FALSE(settings_->DitherBox->isChecked());
    Start();
    EXPECT_EQ(fake_.LastFormat().FormatTag, 1);
    EXPECT_EQ(fake_.LastFormat().BitsPerSample, 16);
    gen_->btnOFFClick();
    // Stopping is not immediate, so the test waits for Playing to drop before it changes the
    // settings and starts again.
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));

    gen_->Compatibilitysettings1Click();
    settings_->SampleFormatList->setCurrentIndex(2);
    settings_->SampleFormatListChange();
    // Dither is greyed out for index 2, while index 1 leaves it enabled, as the next test relies
    // on.
    EXPECT_FALSE(settings_->DitherBox->isEnabled());
    settings_->CloseButton->click();
    EXPECT_EQ(QSettings("Kelvane", "Orvana").value("SampleFormat").toInt(), 2);

    // The fake now refuses tag 3 at 32 bits, the pair the label below calls 32 bit float,
    // answering -22, so this Start must fall back.
    fake_.RefuseFormat(3, 32, -22);
    // Only buffers written after this count belong to the fallback run.
    const size_t before = fake_.Written().size();
    Start();
    EXPECT_EQ(fake_.LastFormat().FormatTag, 1);
    EXPECT_EQ(fake_.LastFormat().BitsPerSample, 24);
    // 24 bits / 8 = 3 bytes per block, so the first written buffer must be a whole number of
    // 3-byte frames.
    EXPECT_EQ(fake_.LastFormat().BlockAlign, 3);
    EXPECT_EQ(settings_->PlayedFormatLabel->text(),
              QStringLiteral("The device refused 32 bit float and plays 24 bit."));
    ASSERT_GT(fake_.Written().size(), before);
    EXPECT_EQ(fake_.Written()[before].size() % 3, 0u);
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));

    // A new form still reads index 2: the fallback changes what plays, not the stored choice.
    TSettingsForm second(*gen_);
    EXPECT_EQ(second.SampleFormatList->currentIndex(), 2);
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(GeneratorTest, DitherSettingIsStored)
{
    Create();
    gen_->Compatibilitysettings1Click();
    settings_->SampleFormatList->setCurrentIndex(1);
    settings_->SampleFormatListChange();
    ASSERT_TRUE(settings_->DitherBox->isEnabled());
    settings_->DitherBox->setChecked(true);
    settings_->CloseButton->click();
    TSettingsForm second(*gen_);
    EXPECT_EQ(second.SampleFormatList->currentIndex(), 1);
    EXPECT_TRUE(second.DitherBox->isChecked());
}

}  // namespace
}  // namespace orv
