// Frequencies the sample rate cannot play: wherever one arrives, the window
// shows what plays and says so, in its status bar and on stderr.
#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "generator/files/PresetFile.h"
#include "remote/Protocol.h"
#include "tests/files/StartRecord.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

struct Arrival {
    const char* name;
    // Brings the frequency in, at 22050 Hz unless it lowers the rate itself.
    std::function<void(TGenerator&, TSettingsForm&)> arrive;
    QLineEdit* TGenerator::*field;
    const char* shown;  // what the field then shows, and the signal plays
    std::string said;   // the notice, in the status bar and on stderr
};

class UnplayableFrequency : public GeneratorTest, public ::testing::WithParamInterface<Arrival> {};

MemoryRecord SweepTo20k(int slot)
{
    MemoryRecord m = test::StartRecord(slot);
    m.Name = "Log Sweep 20-20k";
    m.fInit = "20";
    m.fFinal = "20000";
    m.ActivePage = SignalPage::Sweep;
    return m;
}

const std::string kFinal =
    "The final frequency 20000 Hz cannot be played at a sample rate of 22050 Hz (the limit is 11025 Hz)";

TEST_P(UnplayableFrequency, TheWindowShowsWhatPlaysAndSaysSo)
{
    const Arrival& a = GetParam();
    Create();
    ChooseRate(1);
    testing::internal::CaptureStderr();
    a.arrive(*gen_, *settings_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((gen_.get()->*a.field)->text().toStdString(), a.shown);
    EXPECT_EQ(gen_->statusBar()->currentMessage().toStdString(), a.said);
    EXPECT_EQ(err, "orv: " + a.said + "\n");
    EXPECT_EQ(gen_->State.SampleRate, 22050);
    // What the window shows is what the synthesis plays.
    const float top = std::stof(a.shown) / 22050;
    EXPECT_FLOAT_EQ(a.field == &TGenerator::fFinal ? gen_->State.FinalFreqNorm : gen_->State.StartFreqNorm,
                    top);
    EXPECT_TRUE(dialogs_->Log.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, UnplayableFrequency,
    ::testing::Values(
        Arrival{"RecalledMemory",
                [](TGenerator& g, TSettingsForm&) {
                    g.Memories[1] = SweepTo20k(2);
                    g.RecallMemory(2);
                },
                &TGenerator::fFinal, "11024.999", kFinal + ": 11024.999 Hz plays instead."},
        Arrival{
            "ControlMessage",
            [](TGenerator& g, TSettingsForm&) {
                g.SignalType->setCurrentWidget(g.Constant);
                EXPECT_EQ(g.ControlMessage(kMsgFrequency, 1500000, 0), "");
            },
            &TGenerator::fEdit, "11024.9999",
            "The frequency 15000 Hz cannot be played at a sample rate of 22050 Hz (the limit is 11025 Hz): "
            "11024.9999 Hz plays instead."},
        Arrival{"RateLowered",
                [](TGenerator& g, TSettingsForm& s) {
                    s.FsList->setCurrentIndex(3);
                    s.FsListChange();
                    g.SignalType->setCurrentWidget(g.Sweep);
                    g.fFinal->setText("20000");
                    s.FsList->setCurrentIndex(1);
                    s.FsListChange();
                },
                &TGenerator::fFinal, "11024.999", kFinal + ": 11024.999 Hz plays instead."}),
    [](const ::testing::TestParamInfo<Arrival>& i) { return std::string(i.param.name); });

// A preset file is only loaded into the memories: each frequency the rate
// cannot play is said with its memory, before anything is recalled.
TEST_F(GeneratorTest, ALoadedPresetNamesTheMemoriesTheRateCannotPlay)
{
    Create();
    ChooseRate(1);
    QTemporaryDir dir;
    const QString path = dir.filePath("sweeps.orv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const MemorySlots memories{test::StartRecord(1), SweepTo20k(2), test::StartRecord(3),
                               test::StartRecord(4)};
    file.write(QByteArray::fromStdString(WritePresetBytes(memories)));
    file.close();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(gen_->LoadPresetFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "Memory 2 (Log Sweep 20-20k): " + kFinal + ".";
    EXPECT_EQ(gen_->statusBar()->currentMessage().toStdString(), said);
    EXPECT_EQ(err, "orv: " + said + "\n");
    EXPECT_EQ(gen_->Memories[1].fFinal, "20000") << "the memory keeps what the file holds";
}

}  // namespace
}  // namespace orv
