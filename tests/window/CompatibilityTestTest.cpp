// The guided compatibility test, answered through the scripted dialogs while
// the fake device plays each signal from inside the test's wait.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "generator/files/PresetFile.h"
#include "generator/window/Generator.h"
#include "platform/ProgramFolder.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

const QString kIntro =
    "This test will check the performance and compatibility of your computer. Please set your "
    "loudspeaker volume to a low but audible level. Press OK to start or cancel to abort.";
const QString kMissing = "Preset file not found. Please re-install application before trying again.";
const QString kFirst =
    "First test: A 5 second, 1kHz mono sine wave signal at 22050Hz sampling frequency. Please do "
    "not touch any of the controls during play.";
const QString kSecond =
    "Second test: A 5 second, 1kHz mono sine wave signal at 44.1 kHz sampling frequency. Check if "
    "your computer freezes or fails to respond during signal playback. Please try to move the "
    "Orvana window around on the desktop.";
const QString kThird =
    "Third test: A 5 second STEREO wave at 44.1 kHz sampling rate. Check if your computer freezes "
    "or fails to respond during signal playback. Please do not touch any of the controls during "
    "play, but do try to move the Orvana window on the desktop.";
const QString kFourth =
    "Fourth and last test: A 5 second, 1kHz stereo MODULATED sine wave signal at 44.1 kHz sampling "
    "frequency. Check if your computer freezes or fails to respond during signal playback. Please "
    "try to move the Orvana window around on the desktop.";
const QString kHeard = "Did you hear any tone at all?";
const QString kFroze = "Did your computer stop to respond or freeze during playback?";
// The device list's "Second card" is chosen in every run.
const QString kNotHeard22050 =
    "If you did not hear anything, your sound card (Second card) cannot play 16 bit files at "
    "22.05kHz. You could try other sampling rates.";
const QString kNotHeardMono =
    "If you did not hear anything, your sound card (Second card) cannot play 16 bit mono files at "
    "44.1kHz, which is very unusual. You could try other sampling rates.";
const QString kNotHeardStereo =
    "If you did not hear anything, your sound card (Second card) cannot play 16 bit files at "
    "44.1kHz, which is very unusual. You could try other sampling rates.";
const QString kSlowMono =
    "Your computer might be too slow for 44.1 kHz sampling frequency. The program will be set to "
    "22.05kHz samplingrate";
const QString kSlowStereo =
    "Your computer might be too slow for 44.1 kHz sampling frequency stereo signals. Please choose "
    "a lower samplingrate in \"Compatibility settings\" when playing stereo signals";
const QString kSlowModulated =
    "Your computer might be too slow for 44.1 kHz sampling frequency modulated stereo signals. "
    "Please choose a lower samplingrate in \"Compatibility settings\" when playing modulated "
    "stereo signals";
const QString kCongratulations =
    "Congratulations, your computer can handle the most complex signal generation at CD quality "
    "and is perfectly suitable for use with this program.";

constexpr bool OK = true, Cancel = false, Yes = true, No = false;

// One opening of the device: its rate and channels, and the frames written.
struct Play {
    int Rate = 0;
    int Channels = 0;
    int64_t Frames = 0;
};

class CompatibilityTest : public GeneratorTest {
protected:
    // A fresh window, with "Second card" chosen as the output device.
    void CreateWithDevice()
    {
        settings_.reset();
        about_.reset();
        popup_.reset();
        gen_.reset();
        Create();
        gen_->WaveDevice->setCurrentIndex(2);
        gen_->WaveDeviceChange();
        // The largest buffers: fewer rounds for the fake device to play.
        settings_->BufferSize->setCurrentIndex(4);
        dialogs_->Log.clear();
    }

    // Runs the test with the queued answers and returns what it played. The
    // fake device plays one buffer per round of the test's wait; during each
    // signal `during` runs once per round with the buffers played so far.
    std::vector<Play> Run(const std::vector<bool>& answers, const QString& presetFile = {},
                          const std::function<void(int)>& during = {})
    {
        dialogs_->Answers.assign(answers.begin(), answers.end());
        const size_t callsBefore = fake_.Calls().size();
        const size_t writtenBefore = fake_.Written().size();
        const int opensBefore = fake_.OpenCount();
        std::vector<Play> plays;
        int played = 0;
        QTimer device;
        QObject::connect(&device, &QTimer::timeout, [&] {
            if (fake_.OpenCount() - opensBefore > static_cast<int>(plays.size())) {
                plays.push_back(
                    {static_cast<int>(fake_.LastFormat().SamplesPerSec), fake_.LastFormat().Channels, 0});
                played = 0;
            }
            if (!gen_->AudioOut1->Running())
                return;
            enabledWhilePlaying_ = enabledWhilePlaying_ && gen_->isEnabled();
            startableWhilePlaying_ = startableWhilePlaying_ || gen_->CompatibilityTest1->isEnabled();
            if (during)
                during(played);
            if (fake_.CompleteOne())
                ++played;
        });
        device.start(0);
        if (presetFile.isEmpty())
            gen_->CompatibilityTest1Click();
        else
            gen_->RunCompatibilityTest(presetFile);
        device.stop();
        EXPECT_TRUE(dialogs_->Answers.empty()) << "answers left over";

        // The written buffers, in order, belong to the opens that wrote them.
        const auto& calls = fake_.Calls();
        const auto& written = fake_.Written();
        size_t next = writtenBefore;
        int open = -1;
        for (size_t i = callsBefore; i < calls.size(); ++i) {
            if (calls[i] == "Open") {
                const auto rest = calls.begin() + static_cast<std::ptrdiff_t>(i) + 1;
                const auto nextOpen = std::find(rest, calls.end(), "Open");
                // A failed open writes nothing and is no play.
                if (std::find(rest, nextOpen, "Write") != nextOpen)
                    ++open;
            } else if (calls[i] == "Write" && open >= 0 && open < static_cast<int>(plays.size())) {
                plays[open].Frames +=
                    static_cast<int64_t>(written.at(next++).size()) / (2 * plays[open].Channels);
            }
        }
        return plays;
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& shown : dialogs_->Log)
            texts << shown.Text;
        return texts;
    }

    bool enabledWhilePlaying_ = true;
    bool startableWhilePlaying_ = false;
};

std::vector<std::pair<int, int>> Formats(const std::vector<Play>& plays)
{
    std::vector<std::pair<int, int>> formats;
    for (const Play& p : plays)
        formats.emplace_back(p.Rate, p.Channels);
    return formats;
}

TEST_F(CompatibilityTest, CancelOrAMissingFileChangesNothing)
{
    const struct {
        const char* what;
        std::vector<bool> answers;
        QString file;
        QStringList shown;
    } cases[] = {
        {"cancel", {Cancel}, {}, {kIntro}},
        {"missing file", {OK}, config_.filePath("nowhere/Compatibility Test.orv"), {kIntro, kMissing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreateWithDevice();
        ChooseRate(3);
        gen_->fEdit->setText("440");
        const MemorySlots before = gen_->Memories;
        EXPECT_TRUE(Run(c.answers, c.file).empty());
        EXPECT_EQ(Texts(), c.shown);
        EXPECT_EQ(gen_->Memories, before);
        EXPECT_EQ(gen_->Mem1->text(), "Memory 1");
        EXPECT_EQ(gen_->fEdit->text(), "440");
        EXPECT_EQ(gen_->State.SampleRate, 48000);
        EXPECT_EQ(settings_->FsList->currentText(), "48000");
        EXPECT_TRUE(gen_->CompatibilityTest1->isEnabled());
    }
}

TEST_F(CompatibilityTest, ADamagedTestFileIsReported)
{
    const QString header = "ORV Preset File V3.2\r\n";
    const struct {
        const char* what;
        QByteArray contents;  // empty: a folder of that name
        std::vector<bool> answers;
        QStringList shown;
        const char* firstConstant;  // memory 1's constant frequency afterwards
    } cases[] = {
        // The test goes on with the memories as they were.
        {"wrong header",
         "ORV Preset File V3.1\r\n",
         {OK, Cancel},
         {kIntro, "Wrong file format\n%1", kFirst},
         "440"},
        // The fields read before the bad line keep their new texts.
        {"bad number line",
         (header + "Preset1\r\nn\r\n1\r\n2\r\n3\r\n4\r\n5\r\nsine\r\n").toLatin1(),
         {OK},
         {kIntro, "Invalid numeric input\n%1"},
         "3"},
        {"a folder", {}, {OK}, {kIntro, kMissing}, "440"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreateWithDevice();
        gen_->fEdit->setText("440");
        gen_->StoreMemory(1);
        const QString path = config_.filePath(QString::number(++i) + "/Compatibility Test.orv");
        if (c.contents.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        EXPECT_TRUE(Run(c.answers, path).empty());
        // The file's name follows a message about it.
        QStringList shown = c.shown;
        for (QString& text : shown)
            text.replace("%1", path);
        EXPECT_EQ(Texts(), shown);
        EXPECT_EQ(gen_->Memories[0].fEdit, c.firstConstant);
    }
}

TEST_F(CompatibilityTest, TheAnswersChooseTheWayAndTheRate)
{
    const std::pair<int, int> mono22{22050, 1}, mono44{44100, 1}, stereo44{44100, 2};
    const struct {
        const char* what;
        std::vector<bool> answers;
        QStringList shown;
        std::vector<std::pair<int, int>> plays;
        int rate;
    } cases[] = {
        {"nothing frozen",
         {OK, OK, Yes, OK, Yes, No, OK, Yes, No, OK, No},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kThird, kHeard, kFroze, kFourth, kFroze,
          kCongratulations},
         {mono22, mono44, stereo44, stereo44},
         44100},
        {"first tone not heard",
         {OK, OK, No, OK, Yes, No, OK, Yes, No, OK, No},
         {kIntro, kFirst, kHeard, kNotHeard22050, kSecond, kHeard, kFroze, kThird, kHeard, kFroze, kFourth,
          kFroze, kCongratulations},
         {mono22, mono44, stereo44, stereo44},
         44100},
        {"second tone not heard: no freeze question",
         {OK, OK, Yes, OK, No, OK, No, OK, No},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kNotHeardMono, kThird, kHeard, kNotHeardStereo, kFourth,
          kFroze, kCongratulations},
         {mono22, mono44, stereo44, stereo44},
         44100},
        {"froze at 44.1 kHz mono",
         {OK, OK, Yes, OK, Yes, Yes},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kSlowMono},
         {mono22, mono44},
         22050},
        {"froze with stereo",
         {OK, OK, Yes, OK, Yes, No, OK, Yes, Yes},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kThird, kHeard, kFroze, kSlowStereo},
         {mono22, mono44, stereo44},
         22050},
        {"froze with modulation",
         {OK, OK, Yes, OK, Yes, No, OK, Yes, No, OK, Yes},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kThird, kHeard, kFroze, kFourth, kFroze,
          kSlowModulated},
         {mono22, mono44, stereo44, stereo44},
         22050},
        {"cancel before the first signal", {OK, Cancel}, {kIntro, kFirst}, {}, 22050},
        {"cancel before the second signal",
         {OK, OK, Yes, Cancel},
         {kIntro, kFirst, kHeard, kSecond},
         {mono22},
         44100},
        {"cancel before the third signal",
         {OK, OK, Yes, OK, Yes, No, Cancel},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kThird},
         {mono22, mono44},
         44100},
        {"cancel before the fourth signal",
         {OK, OK, Yes, OK, Yes, No, OK, Yes, No, Cancel},
         {kIntro, kFirst, kHeard, kSecond, kHeard, kFroze, kThird, kHeard, kFroze, kFourth},
         {mono22, mono44, stereo44},
         44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreateWithDevice();
        ChooseRate(3);
        const std::vector<Play> plays = Run(c.answers);
        EXPECT_EQ(Texts(), c.shown);
        EXPECT_EQ(Formats(plays), c.plays);
        for (const Play& p : plays) {
            // Every signal played whole: five seconds, ended by itself.
            EXPECT_GE(p.Frames, 5 * p.Rate);
            EXPECT_LT(p.Frames, 6 * p.Rate);
        }
        EXPECT_EQ(gen_->State.SampleRate, c.rate);
        EXPECT_EQ(settings_->FsList->currentText().toInt(), c.rate);
        EXPECT_FALSE(gen_->AudioOut1->Running());
        EXPECT_TRUE(gen_->CompatibilityTest1->isEnabled());
        // The memories are the test's own from here on.
        EXPECT_EQ(gen_->Mem1->text(), QString::fromStdString(gen_->Memories[0].Name));
        EXPECT_NE(gen_->Mem1->text(), "Memory 1");
    }
    EXPECT_TRUE(enabledWhilePlaying_);
    EXPECT_FALSE(startableWhilePlaying_);
}

TEST_F(CompatibilityTest, TheChosenRateIsNotStored)
{
    QSettings("Kelvane", "Orvana").setValue("Fs", 3);
    QSettings("Kelvane", "Orvana").setValue("Buffers", 2);
    QSettings("Kelvane", "Orvana").setValue("BufferSize", 2);
    CreateWithDevice();
    ASSERT_EQ(gen_->State.SampleRate, 48000);
    Run({OK, OK, Yes, OK, Yes, No, OK, Yes, No, OK, No});
    EXPECT_EQ(gen_->State.SampleRate, 44100);
    EXPECT_EQ(QSettings("Kelvane", "Orvana").value("Fs").toInt(), 3);
    TSettingsForm next(*gen_);
    EXPECT_EQ(next.FsList->currentText(), "48000");
    EXPECT_EQ(gen_->State.SampleRate, 48000);
}

TEST_F(CompatibilityTest, OffOrAFailedOpenEndsTheSignalAndTheTestGoesOn)
{
    const struct {
        const char* what;
        std::function<void(FakeWaveOut&, TSettingsForm&)> setUp;
        std::function<void(TGenerator&, int played)> during;
        QString reported;
    } cases[] = {
        // Small buffers, so that most of the signal is still to come.
        {"OFF after two buffers",
         [](FakeWaveOut&, TSettingsForm& settings) { settings.BufferSize->setCurrentIndex(0); },
         [](TGenerator& gen, int played) {
             if (played == 2)
                 gen.btnOFF->click();
         },
         {}},
        {"the device does not open", [](FakeWaveOut& fake, TSettingsForm&) { fake.FailOpen(4); },
         [](TGenerator&, int) {}, "Audio Out failed because: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CreateWithDevice();
        c.setUp(fake_, *settings_);
        const std::vector<Play> plays =
            Run({OK, OK, No, Cancel}, {}, [&](int played) { c.during(*gen_, played); });
        const QStringList texts = Texts();
        ASSERT_GE(texts.size(), 3);
        EXPECT_EQ(texts.first(), kIntro);
        EXPECT_EQ(texts.mid(texts.size() - 3), (QStringList{kHeard, kNotHeard22050, kSecond}));
        if (c.reported.isEmpty()) {
            ASSERT_EQ(plays.size(), 1u);
            EXPECT_LT(plays[0].Frames, 5 * 22050);
        } else {
            EXPECT_TRUE(plays.empty());
            EXPECT_TRUE(texts.at(2).startsWith(c.reported)) << texts.at(2).toStdString();
        }
        EXPECT_EQ(gen_->State.SampleRate, 44100);
    }
}

TEST_F(CompatibilityTest, ClosingTheWindowDuringASignalEndsTheTest)
{
    CreateWithDevice();
    Run({OK, OK}, {}, [&](int played) {
        if (played == 1 && gen_->isVisible())
            gen_->close();
    });
    EXPECT_EQ(Texts(), (QStringList{kIntro, kFirst}));
    EXPECT_FALSE(gen_->AudioOut1->Running());
}

TEST_F(CompatibilityTest, TheShippedFileHoldsThreeFiveSecondSignals)
{
    CreateWithDevice();
    const QString path = ProgramFile("Compatibility Test.orv");
    ASSERT_TRUE(gen_->LoadPresetFile(path));
    EXPECT_TRUE(dialogs_->Log.empty());
    const MemorySlots& m = gen_->Memories;
    // Exactly the layout the generator writes: 101 lines, each with CR LF.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), WritePresetBytes(m));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const MemoryRecord& slot = m[n - 1];
        EXPECT_FALSE(slot.Name.empty());
        EXPECT_EQ(slot.Duration, "5");
        EXPECT_FALSE(slot.Loop);
        EXPECT_EQ(slot.ActivePage, SignalPage::Constant);
        EXPECT_EQ(slot.fEdit, "1000");
        EXPECT_EQ(slot.WaveForm, 0);  // sine
        EXPECT_EQ(slot.Amplitude, "-20");
    }
    EXPECT_TRUE(m[0].mono);
    EXPECT_FALSE(m[0].ModulationOn);
    for (const MemoryRecord& stereo : {m[1], m[2]}) {
        EXPECT_FALSE(stereo.mono);
        EXPECT_TRUE(stereo.Lefttick);
        EXPECT_TRUE(stereo.RightTick);
    }
    EXPECT_FALSE(m[1].ModulationOn);
    EXPECT_TRUE(m[2].ModulationOn);
    EXPECT_NE(m[0].Name, m[1].Name);
    EXPECT_NE(m[1].Name, m[2].Name);
    // Leaving every field of a recalled memory changes none of its texts.
    for (int n = 1; n <= 3; ++n) {
        gen_->RecallMemory(n);
        for (QLineEdit* edit : {gen_->fEdit, gen_->Duration, gen_->Amplitude, gen_->PhaseEdit,
                                gen_->ModPeriodLeftEdit, gen_->ModDepthLeftEdit}) {
            const QString recalled = edit->text();
            TypeAndLeave(edit, recalled);
            EXPECT_EQ(edit->text(), recalled) << n;
        }
    }
    EXPECT_TRUE(dialogs_->Log.empty());
}

}  // namespace
}  // namespace orv
