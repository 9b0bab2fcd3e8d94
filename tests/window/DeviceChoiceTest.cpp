// The output device the user picks outlives the run; one that is gone at
// the next start leaves the default playing, says so, and is kept.
#include <QComboBox>
#include <QSettings>

#include <gtest/gtest.h>

#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

QVariant StoredDevice()
{
    return QSettings("Kelvane", "Orvana").value("Device");
}

TEST_F(GeneratorTest, ChosenDeviceIsStoredAndChosenAgainAtTheNextStart)
{
    Create();
    EXPECT_FALSE(StoredDevice().isValid());
    test::Choose(gen_->WaveDevice, 2);
    EXPECT_EQ(StoredDevice().toString(), "Second card");

    Create();
    EXPECT_EQ(gen_->WaveDevice->currentIndex(), 2);
    Start();
    EXPECT_EQ(fake_.LastDeviceId(), 1);
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));

    // The default is no choice to keep.
    test::Choose(gen_->WaveDevice, 0);
    EXPECT_FALSE(StoredDevice().isValid());
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(GeneratorTest, StoredDeviceAbsentAtStartFallsBackToTheDefaultAndIsKept)
{
    Create();
    test::Choose(gen_->WaveDevice, 1);
    ASSERT_EQ(StoredDevice().toString(), "First card");

    fake_.Devices = {"Second card"};
    testing::internal::CaptureStderr();
    Create();
    const std::string err = testing::internal::GetCapturedStderr();
    const QString text = "The output device \"First card\" is not present; the default device plays instead.";
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "information");
    EXPECT_EQ(dialogs_->Log[0].Text, text);
    EXPECT_NE(err.find(text.toStdString()), std::string::npos) << err;
    EXPECT_EQ(gen_->WaveDevice->currentIndex(), 0);
    Start();
    EXPECT_EQ(fake_.LastDeviceId(), -1);
    gen_->btnOFFClick();
    ASSERT_TRUE(WaitFor([&] { return !gen_->Playing; }));
    EXPECT_EQ(StoredDevice().toString(), "First card");

    // Back again, it is chosen again without a word.
    dialogs_->Log.clear();
    fake_.Devices = {"Second card", "First card"};
    Create();
    EXPECT_EQ(gen_->WaveDevice->currentIndex(), 2);
    EXPECT_TRUE(dialogs_->Log.empty());
}

}  // namespace
}  // namespace orv
