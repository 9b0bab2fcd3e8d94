// The generator window's preset files: Save Presets As and Load Presets.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "generator/files/MemoryRecord.h"
#include "tests/files/StartRecord.h"
#include "tests/window/MemoryFixture.h"

namespace orv {
namespace {

using test::StartRecord;

class PresetCommandsTest : public MemoryTest {
protected:
    QString Path(const QString& name) const { return files_.filePath(name); }

    static QByteArray Contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Writes the bytes over any earlier contents. An ASSERT inside a void helper only returns from
    // the helper, so the calling test goes on after a failed write.
    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The path is queued first because Save Presets As takes its file from the dialog it opens.
    // Load below works the same way.
    void Save(const QString& path)
    {
        dialogs_->Files.push_back(path);
        gen_->SaveSweepSettingsAs1Click();
    }

    void Load(const QString& path)
    {
        dialogs_->Files.push_back(path);
        gen_->LoadSweepSettings1Click();
    }

    // Four different slots: both pages, every check box both ways, texts
    // with "," and ".", and an empty name.
    void FillFourSlots()
    {
        // Slot 1 is stored from the window's own stereo sweep. Slots 2 to 4 are written directly
        // from start records, with chosen fields changed.
        SetStereoSweep();
        gen_->StoreMemory(1);
        gen_->Memories[0].Name = "Sweep, stereo";
        MemoryRecord& b = gen_->Memories[1];
        b = StartRecord(2);
        b.Name = "";
        b.fEdit = "1000,5";
        b.Loop = false;
        b.Bidirectional = true;
        b.ModulationOn = true;
        b.ModFunctionLeft = 0;
        b.ModFunctionRight = 2;
        MemoryRecord& c = gen_->Memories[2];
        c = StartRecord(3);
        c.Name = "Noise -6 dB";
        c.WaveForm = 3;
        c.Amplitude = "-6";
        c.mono = false;
        c.Lefttick = false;
        c.RightTick = true;
        c.Logarithmic = true;
        c.ActivePage = SignalPage::Sweep;
        MemoryRecord& d = gen_->Memories[3];
        d = StartRecord(4);
        d.Name = "Ton 440,0 Hz.";
        d.fEdit = "440.25";
        d.ModPhaseLeft = "12,5";
    }

    QTemporaryDir files_;
};

TEST_F(PresetCommandsTest, SavedSlotsLoadIntoASecondWindow)
{
    Create();
    FillFourSlots();
    const QString file = Path("four.orv");
    // The name is given without its extension. The check on four.orv below shows that the
    // extension is added on save.
    Save(Path("four"));
    // The save dialog may log its own entries, but no other kind of message may appear.
    ASSERT_TRUE(dialogs_->Log.empty() || std::all_of(dialogs_->Log.begin(), dialogs_->Log.end(),
                                                     [](const auto& e) { return e.Kind == "save"; }));
    ASSERT_FALSE(dialogs_->Requests.empty());
    EXPECT_EQ(dialogs_->Requests.back().Filter, "ORV presets|*.orv");
    EXPECT_EQ(dialogs_->Requests.back().DefaultExtension, "orv");
    // Saving presets does not ask before replacing a file, unlike the Measure window's exports.
    EXPECT_FALSE(dialogs_->Requests.back().AskBeforeReplacing);
    ASSERT_TRUE(QFile::exists(file));
    const MemorySlots saved = gen_->Memories;

    // The first window is moved out and kept alive until the end. The second window therefore
    // loads the file while the first one still exists.
    auto first = std::move(gen_);
    settings_.reset();
    Create();
    dialogs_->Log.clear();
    Load(file);
    EXPECT_EQ(dialogs_->Requests.back().Filter, "Orvana Presets|*.orv");
    EXPECT_EQ(dialogs_->Requests.back().DefaultExtension, "orv");
    // Every field of every slot must come back equal, including the empty name and the texts that
    // hold commas and points.
    EXPECT_EQ(gen_->Memories, saved);
    EXPECT_EQ(gen_->Mem1->text(), "Sweep, stereo");
    EXPECT_EQ(gen_->Mem2->text(), "");
    EXPECT_EQ(gen_->Memory3->text(), "Noise -6 dB");
    EXPECT_EQ(gen_->Memory4->text(), "Ton 440,0 Hz.");
    // Loading through the menu command leaves the Sweep page shown.
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    for (const auto& e : dialogs_->Log)
        EXPECT_EQ(e.Kind, "open") << e.Text.toStdString();

    // Recalling slot 1 must bring back the stereo sweep that the first window stored.
    gen_->RecallMemory(1);
    ExpectStereoSweepShown();
    first.reset();
}

TEST_F(PresetCommandsTest, StartValuesSaveAsFourBlocksThatDifferInMarkerAndName)
{
    Create();
    const QString file = Path("start.orv");
    Save(file);
    // The header line plus four blocks of 25 lines makes 101 lines, each ended by CR LF. Splitting
    // on LF leaves one empty piece after the last line, so the count is 102.
    const QList<QByteArray> lines = Contents(file).split('\n');
    ASSERT_EQ(lines.size(), 102);
    EXPECT_TRUE(lines.back().isEmpty());
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(lines[i].endsWith('\r')) << i;
    const QList<QByteArray> block1{"Preset1", "Memory 1", "100", "1000", "1000", "3", "0",        "0", "-1",
                                   "-1",      "-1",       "-1",  "0",    "0",    "0", "Constant", "0", "1",
                                   "1",       "100",      "100", "1",    "1",    "0", "0"};
    EXPECT_EQ(lines[0].chopped(1), "ORV Preset File V3.2");
    for (int n = 0; n < 4; ++n) {
        for (int i = 0; i < 25; ++i) {
            QByteArray expected = block1[i];
            if (i == 0)
                expected = "Preset" + QByteArray::number(n + 1);
            if (i == 1)
                expected = "Memory " + QByteArray::number(n + 1);
            EXPECT_EQ(lines[1 + n * 25 + i].chopped(1), expected) << n << " " << i;
        }
    }
}

TEST_F(PresetCommandsTest, AWrongHeaderShowsItsMessageAndChangesNothing)
{
    Create();
    // Rename makes Mem1's caption editable, and typing followed by Return names slot 1 Kept. A
    // load that changed anything would then show in the caption or the slots.
    gen_->RenameClick();
    QTest::keyClicks(gen_->Mem1Edit, "Kept");
    QTest::keyClick(gen_->Mem1Edit, Qt::Key_Return);
    const MemorySlots before = gen_->Memories;
    const QString good = Path("good.orv");
    Save(good);
    const QByteArray bytes = Contents(good);
    // There are three near misses of the header: LF-only line ends, another version, and a
    // lower-case word. An empty file is added as a fourth case. Each must be refused as a whole.
    QByteArray lfOnly = bytes;
    lfOnly.replace("\r\n", "\n");
    QByteArray otherVersion = bytes;
    otherVersion.replace("V3.2", "V3.1");
    QByteArray lowerCase = bytes;
    lowerCase.replace("ORV Preset", "orv Preset");
    for (const QByteArray& damaged : {lfOnly, otherVersion, lowerCase, QByteArray()}) {
        Put(Path("bad.orv"), damaged);
        // The name is set again each round, so the checks below test this load only.
        gen_->Memories[0].Name = "Kept";
        dialogs_->Log.clear();
        // The Constant page is shown first, so the check below proves that even a refused load
        // switches to Sweep.
        gen_->SignalType->setCurrentWidget(gen_->Constant);
        Load(Path("bad.orv"));
        // There are two entries: the open dialog's and the warning.
        ASSERT_EQ(dialogs_->Log.size(), 2u);
        EXPECT_EQ(dialogs_->Log.back().Kind, "warning");
        EXPECT_EQ(dialogs_->Log.back().Text, "Wrong file format\n" + Path("bad.orv"));
        EXPECT_EQ(gen_->Memories, before);
        EXPECT_EQ(gen_->Mem1->text(), "Kept");
        EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    }
}

TEST_F(PresetCommandsTest, ABadNumberStopsTheLoadAndKeepsWhatWasRead)
{
    Create();
    FillFourSlots();
    const MemorySlots written = gen_->Memories;
    Save(Path("four.orv"));
    QList<QByteArray> lines = Contents(Path("four.orv")).split('\n');
    // Slot 2, line 9 of its block: Loop.
    lines[1 + 25 + 8] = "True\r";
    Put(Path("true.orv"), lines.join('\n'));

    // A fresh window is created, so the slots before the load hold start values.
    Create();
    gen_->fEdit->setText("777");
    const MemorySlots before = gen_->Memories;
    dialogs_->Log.clear();
    Load(Path("true.orv"));
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Kind, "error");
    EXPECT_EQ(dialogs_->Log.back().Text, "Invalid numeric input\n" + Path("true.orv"));
    // Reading stops at the bad line. Slot 1 and the fields of slot 2 that come before Loop are
    // taken from the file. Loop, the later fields, and slots 3 and 4 keep what the window had.
    EXPECT_EQ(gen_->Memories[0], written[0]);
    const MemoryRecord& m = gen_->Memories[1];
    EXPECT_EQ(m.Name, written[1].Name);
    EXPECT_EQ(m.fEdit, written[1].fEdit);
    EXPECT_EQ(m.WaveForm, written[1].WaveForm);
    EXPECT_EQ(m.Loop, before[1].Loop);
    EXPECT_EQ(m.Bidirectional, before[1].Bidirectional);
    EXPECT_EQ(gen_->Memories[2], before[2]);
    EXPECT_EQ(gen_->Memories[3], before[3]);
    // Neither the captions nor the page nor the controls follow.
    EXPECT_EQ(gen_->Mem1->text(), "Memory 1");
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
    EXPECT_EQ(gen_->fEdit->text(), "777");
}

TEST_F(PresetCommandsTest, ACancelledLoadStillShowsTheSweepPage)
{
    Create();
    const SynthState before = gen_->State;
    const MemorySlots kept = gen_->Memories;
    // No file is queued, so the dialog answers as cancelled. The page still switches to Sweep,
    // while the slots and the synthesis stay as they were.
    gen_->LoadSweepSettings1Click();
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Sweep);
    EXPECT_EQ(gen_->Memories, kept);
    ExpectSameSynthesis(gen_->State, before);
    // Only the open dialog's entry appears, since a cancel shows no message.
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log.back().Kind, "open");
}

TEST_F(PresetCommandsTest, LoadingTouchesOnlyTheSlotsAndTheCaptions)
{
    Create();
    const QString file = Path("p.orv");
    gen_->Memories[2].Name = "Third";
    gen_->Memories[2].fEdit = "3000";
    Save(file);
    gen_->Memories[2] = StartRecord(3);
    gen_->fEdit->setText("640");
    // Playing while the file loads shows that loading does not stop playback.
    Start();
    // Calling LoadPresetFile directly, without the menu command, reports success with true and
    // leaves the page and the controls alone.
    EXPECT_TRUE(gen_->LoadPresetFile(file));
    EXPECT_TRUE(gen_->Playing);
    EXPECT_EQ(gen_->Memories[2].fEdit, "3000");
    EXPECT_EQ(gen_->Memory3->text(), "Third");
    EXPECT_EQ(gen_->fEdit->text(), "640");
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
}

TEST_F(PresetCommandsTest, AFileThatCannotBeReadChangesNothing)
{
    Create();
    const MemorySlots before = gen_->Memories;
    // A folder named like a preset file exists but cannot be read as one.
    QDir(files_.path()).mkdir("folder.orv");
    for (const QString& name : {Path("missing.orv"), Path("folder.orv")}) {
        dialogs_->Log.clear();
        EXPECT_FALSE(gen_->LoadPresetFile(name));
        ASSERT_EQ(dialogs_->Log.size(), 1u);
        EXPECT_EQ(dialogs_->Log.back().Kind, "error");
        // Only the end of the message is fixed. The reason that comes before the name is supplied
        // by the file system.
        EXPECT_TRUE(dialogs_->Log.back().Text.endsWith("\n" + name))
            << dialogs_->Log.back().Text.toStdString();
        EXPECT_EQ(gen_->Memories, before);
    }
    // Through the menu, a file that cannot be read leaves the Constant page shown. A file with a
    // wrong header behaves differently and switches to Sweep.
    Load(Path("missing.orv"));
    EXPECT_EQ(gen_->SignalType->currentWidget(), gen_->Constant);
}

TEST_F(PresetCommandsTest, AFailedSaveShowsTheErrorAndKeepsTheOldFile)
{
    Create();
    const QString folder = Path("folder.orv");
    ASSERT_TRUE(QDir(files_.path()).mkdir("folder.orv"));
    Put(folder + "/inside", "kept");
    // This system file cannot be written by an ordinary user. Its contents are compared afterwards
    // to show that the save left it alone.
    const QString kernelFile = QStringLiteral("/proc/version");
    const QByteArray kernelBefore = Contents(kernelFile);
    // There are three ways to fail: the target is a folder, the target is a read-only system file,
    // and the target lies in a folder that does not exist.
    for (const QString& target : {folder, kernelFile, Path("no folder/x.orv")}) {
        dialogs_->Log.clear();
        Save(target);
        // There are two entries: the save dialog's and the error.
        ASSERT_EQ(dialogs_->Log.size(), 2u) << target.toStdString();
        EXPECT_EQ(dialogs_->Log.back().Kind, "error");
        // The name as saved, with the extension the dialog adds.
        EXPECT_TRUE(dialogs_->Log.back().Text.contains("\n" + target))
            << dialogs_->Log.back().Text.toStdString();
    }
    EXPECT_EQ(Contents(folder + "/inside"), "kept");
    EXPECT_EQ(Contents(kernelFile), kernelBefore);
    // No partial or temporary file is left beside the folder after the failed saves.
    EXPECT_EQ(QDir(files_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"folder.orv"});

    // Saving over an existing preset file replaces it whole.
    const QString file = Path("old.orv");
    Put(file, "old contents");
    Save(file);
    EXPECT_TRUE(Contents(file).startsWith("ORV Preset File V3.2\r\n"));
}

TEST_F(PresetCommandsTest, TheShippedExamplesLoadWithoutAMessage)
{
    Create();
    ChooseRate(2);  // the 20 kHz sweep needs 44100 Hz
    // The examples file is looked for next to the running test program.
    const QString examples = QCoreApplication::applicationDirPath() + "/Examples.orv";
    ASSERT_TRUE(QFile::exists(examples));
    Load(examples);
    // Only the open dialog's entry appears, so loading raised no warning or error.
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    const std::array<QPushButton*, 4> buttons{gen_->Mem1, gen_->Mem2, gen_->Memory3, gen_->Memory4};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const MemoryRecord& m = gen_->Memories[n - 1];
        EXPECT_FALSE(m.Name.empty());
        EXPECT_EQ(buttons[n - 1]->text().toStdString(), m.Name);
        EXPECT_TRUE(ValidItemIndex(m.WaveForm));
        gen_->RecallMemory(n);
        // Leaving every field changes none of the recalled texts.
        for (QLineEdit* edit : {gen_->fEdit, gen_->fInit, gen_->fFinal, gen_->Duration, gen_->Amplitude}) {
            const QString recalled = edit->text();
            // Typing each recalled text back and leaving the field must not reformat it. This
            // means the shipped texts are already in the form the fields write.
            TypeAndLeave(edit, recalled);
            EXPECT_EQ(edit->text(), recalled);
        }
    }
    // Recalling the slots and leaving the fields raised no message either.
    EXPECT_EQ(dialogs_->Log.size(), 1u);
}

}  // namespace
}  // namespace orv
