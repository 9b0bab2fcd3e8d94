// The editor's files: new, open, append and save, through the File menu
// with scripted dialogs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tests/Unprivileged.h"
#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

// Drives the script editor's File menu through the fixture's helpers (Save, Open, Append, Put,
// Contents). A scripted dialog object answers file requests from its Files queue and logs every
// request and message box. The ThreeLines fixture types a tone, a delay and a stereo sweep whose
// saved bytes must equal kThreeLines, so the save, reopen and append tests compare files byte for
// byte. LoadTest feeds a table of file contents through Open and checks the loaded command indices
// and the information and error boxes in order. Other tests cover the hundred-line limit,
// unreadable and non-script files, non-UTF-8 bytes, blanks in values, and saves that fail.
const QByteArray kHeader = "rem ORV Script File for Version 3.2\r\n";

// Line 1 a mono tone, line 2 a delay, line 3 a stereo sweep, typed in.
class ThreeLines : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Choose(form_->Command, 0);
        // The amplitude reaches the record with the next edit.
        TypeInto(form_->Amplitude, "-6");
        TypeInto(form_->fInit, "1000");
        PressF3();
        Choose(form_->Command, 2);
        TypeInto(form_->Duration, "2");
        PressF3();
        Choose(form_->Command, 1);
        TypeInto(form_->fInit, "20");
        TypeInto(form_->fFinal, "20000");
        TypeInto(form_->Duration, "10");
        // A new record starts with logarithmic unchecked and mono checked, so these two clicks
        // give the LOG and the two-channel LR with phase 90 in the saved sweep line.
        form_->Logarithmic->click();
        form_->mono->click();
        TypeInto(form_->PhaseEdit, "90");
    }
};

// Every line here ends in CRLF, and the closing end line is the only one not typed in ThreeLines.
const QByteArray kThreeLines =
    kHeader + "tone 1000 3 -6 0 M 0 0 \r\ndelay 2\r\n" + "sweep 20 20000 10 0 0 LR 90 LOG 0 \r\nend\r\n";

// One row per save: the name given to the save dialog, and the file that must then hold
// kThreeLines.
struct SaveName {
    const char* typed;
    const char* written;
};

TEST_F(ThreeLines, SavesUnderTheNameWithOvsAddedUnlessItEndsInExactlyOvs)
{
    // The extension check is case-sensitive, so test.OVS does not end in exactly .ovs and becomes
    // test.OVS.ovs; the first two rows both write test.ovs, and the second replaces the first.
    const SaveName cases[] = {{"test", "test.ovs"}, {"test.ovs", "test.ovs"}, {"test.OVS", "test.OVS.ovs"}};
    for (const SaveName& c : cases) {
        Save(Path(c.typed));
        EXPECT_EQ(Contents(Path(c.written)), kThreeLines) << c.typed;
        // After each save SaveFileName holds the path just written.
        EXPECT_EQ(form_->SaveFileName, Path(c.written)) << "proposed for the next save";
    }
    QStringList written = QDir(files_.path()).entryList(QDir::Files);
    written.sort();
    // Three saves give only two files, because test and test.ovs name the same file.
    EXPECT_EQ(written, (QStringList{"test.OVS.ovs", "test.ovs"}));
    // The second row overwrites test.ovs without adding any confirmation dialog to the three save
    // dialogs.
    EXPECT_EQ(dialogs_->Log.size(), 3u) << "three save dialogs and no question";
    for (const auto& request : dialogs_->Requests) {
        EXPECT_EQ(request.Filter, "Orvana Script|*.ovs");
        EXPECT_TRUE(request.DefaultExtension.isEmpty());
        EXPECT_FALSE(request.AskBeforeReplacing);
    }
    // The third dialog was prefilled with test.ovs, the name the second save left in SaveFileName,
    // and not with the name typed afterwards.
    EXPECT_EQ(dialogs_->Requests.back().FileName, Path("test.ovs"));
}

TEST_F(ThreeLines, ACancelledSaveWritesNothing)
{
    // An empty answer in the Files queue makes the save dialog return as cancelled.
    dialogs_->Files.push_back(std::nullopt);
    form_->SaveScript1->trigger();
    EXPECT_TRUE(QDir(files_.path()).entryList(QDir::Files).isEmpty());
    // With no save done, no name is kept for the next save either.
    EXPECT_TRUE(form_->SaveFileName.isEmpty());
}

// The closing end is written once; opened again it is a line of its own.
TEST_F(ThreeLines, ReopenedAndSavedAgainTheFileIsTheSame)
{
    Save(Path("a.ovs"));
    Open(Path("a.ovs"));
    EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Line 1", "Line 2", "Line 3", "Line 4"}));
    EXPECT_EQ(DeleteEntries(), TabLabels()) << "every loaded line can be deleted";
    EXPECT_EQ(form_->TabControl1->currentIndex(), 0);
    EXPECT_EQ(form_->Command->currentIndex(), 0);
    EXPECT_EQ(form_->Label11->text(), "Constant");
    EXPECT_EQ(form_->ScriptLines[1].duration, "2");
    EXPECT_EQ(form_->ScriptLines[3].command, 5);
    Save(Path("b.ovs"));
    EXPECT_EQ(Contents(Path("b.ovs")), kThreeLines);
    EXPECT_TRUE(Messages("information").empty());
    EXPECT_TRUE(Messages("error").empty());
}

TEST_F(ThreeLines, OpenThenAppendTheSameFileHoldsTwoCopies)
{
    Save(Path("a.ovs"));
    Open(Path("a.ovs"));
    Append(Path("a.ovs"));
    // Four loaded lines, the end included, plus the same four appended make eight lines, and each
    // of them has a Delete entry.
    EXPECT_EQ(form_->TabControl1->count(), 8);
    EXPECT_EQ(DeleteEntries().size(), 8u);
    EXPECT_EQ(form_->ScriptLines[4], form_->ScriptLines[0]);
    EXPECT_EQ(form_->ScriptLines[3].command, 5);
    // The filter text of this request differs from the save dialog's Orvana Script|*.ovs.
    EXPECT_EQ(dialogs_->Requests[1].Filter, "ORV Scripts|*.ovs");
    Save(Path("twice.ovs"));
    const QByteArray lines = kThreeLines.mid(kHeader.size());
    EXPECT_EQ(Contents(Path("twice.ovs")), kHeader + lines + lines);
}

// Deleting Line 1 of an opened three-line script shows the former line 2
// as Line 1.
TEST_F(EditorTest, DeletingLineOneOfAnOpenedScript)
{
    Open(Put("three.ovs", kHeader + "tone 440 1 -3 0 M 0 0 \r\ndelay 5\r\npause \r\n"));
    EXPECT_EQ(Messages("information"), std::vector<std::string>{"Invalid command in line 5"})
        << "the end of a file without end";
    ASSERT_EQ(TabLabels(), (std::vector<std::string>{"Line 1", "Line 2", "Line 3"}));
    form_->DeleteLine1->actions().first()->trigger();
    EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Line 1", "Line 2"}));
    EXPECT_EQ(DeleteEntries(), (std::vector<std::string>{"Line 1", "Line 2"}));
    EXPECT_EQ(form_->Command->currentIndex(), 2);
    EXPECT_EQ(form_->Duration->text(), "5");
    EXPECT_TRUE(form_->PeriodBox->isVisible() && !form_->FreqBox->isVisible());
    EXPECT_EQ(form_->ScriptLines[1].command, 3);
}

// A file's bytes together with what opening them must yield.
struct LoadCase {
    const char* name;
    QByteArray file;
    std::vector<int> commands;         // the lines loaded
    std::vector<std::string> notices;  // information boxes in order
    std::string error;                 // the error box, if any
};

// GoogleTest prints a parameter through this overload, so a failing case is shown by its name
// rather than by its bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadTest : public EditorTest, public testing::WithParamInterface<LoadCase> {};

// A value that is no integer stops the reading at its line with an error box and no notice. In
// BadWaveformStopsAtItsLine the tone holding x is still loaded after the delay. In
// BadModulationFunction the two blanks in a row leave an empty field, quoted as ''.
TEST_P(LoadTest, ReadsCommandLinesUntilEndRepeatOrAnEmptyCommand)
{
    const LoadCase& c = GetParam();
    Open(Put("s.ovs", c.file));
    std::vector<int> commands;
    // Only the first Count() records are lines, and they are compared in order.
    for (int i = 0; i < form_->ScriptLines.Count(); ++i)
        commands.push_back(form_->ScriptLines[i].command);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(form_->TabControl1->count(), form_->ScriptLines.Count());
    EXPECT_EQ(Messages("information"), c.notices);
    const std::vector<std::string> errors = Messages("error");
    // Only the first error box is compared; an empty error string in a case means no error box may
    // appear.
    EXPECT_EQ(errors.empty() ? std::string() : errors.front(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    testing::Values(
        LoadCase{"CommentsAreDropped", kHeader + "rem one\r\nREPEAT \r\nrem two\r\n", {4}, {}, ""},
        LoadCase{"NoHeaderAndMixedCase", "Tone 1 2 3 0 M 0 0\r\nEnd\r\ntone\r\n", {0, 5}, {}, ""},
        LoadCase{"UnknownCommandsAreReportedAndSkipped",
                 kHeader + "beep 1\r\npause \r\n\tend\r\nend\r\n",
                 {3, 5},
                 {"Invalid command in line 2", "Invalid command in line 4"},
                 ""},
        LoadCase{"AnEmptyCommandEndsTheReading",
                 kHeader + "pause \r\n tone 1\r\nend\r\n",
                 {3},
                 {"Invalid command in line 3"},
                 ""},
        LoadCase{"OnlyTheHeaderGivesOneEndLine", kHeader, {5}, {"Invalid command in line 2"}, ""},
        LoadCase{"BadWaveformStopsAtItsLine",
                 kHeader + "delay 1\r\ntone 1 2 3 x M 0 0\r\nend\r\n",
                 {2, 0},
                 {},
                 "'x' is not a valid integer value"},
        LoadCase{"BadModulationFunction",
                 kHeader + "tone 1 2 3 0 LR 0 1 1 2  0 1 1 1 1\r\nend\r\n",
                 {0},
                 {},
                 "'' is not a valid integer value"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(EditorTest, LoadedLinesTakeOnlyTheirOwnValues)
{
    // Every record starts from the new-line defaults (frequency 100, final frequency 1000,
    // modulation period 1), and loading a line overwrites only the fields its command carries, as
    // the tone's kept final frequency and the delay's kept frequency show below.
    Open(Put("s.ovs", kHeader + "sweep 20 2000 4 -9 3 L 45 LIN 1 2 50 1 0 4 60 3 90 \r\n" +
                          "tone 440 1 -3 7 R 30 0 \r\ndelay 0,5\r\nend\r\n"));
    const auto& sweep = form_->ScriptLines[0];
    EXPECT_EQ(sweep.frequency + " " + sweep.finalFrequency + " " + sweep.duration + " " + sweep.amplitude,
              "20 2000 4 -9");
    EXPECT_EQ(sweep.waveform, 3);
    // L marks the left channel alone, so mono and right are false; LIN leaves logarithmic false,
    // and the 1 after it turns modulation on.
    EXPECT_TRUE(!sweep.mono && sweep.left && !sweep.right && !sweep.logarithmic && sweep.modulationOn);
    EXPECT_EQ(sweep.channelPhase, "0") << "a single channel takes no phase";
    EXPECT_EQ(sweep.rightModDepth + " " + std::to_string(sweep.rightModFunction), "60 3");
    const auto& tone = form_->ScriptLines[1];
    EXPECT_EQ(tone.waveform, -1) << "an index outside the list selects nothing";
    EXPECT_EQ(tone.finalFrequency, "1000") << "a tone leaves the final frequency";
    EXPECT_FALSE(tone.modulationOn);
    EXPECT_EQ(tone.leftModPeriod, "1") << "modulation off leaves its values";
    EXPECT_EQ(form_->ScriptLines[2].duration, "0,5") << "a delay's time is kept as text";
    EXPECT_EQ(form_->ScriptLines[2].frequency, "100");
}

// Opening a longer script keeps lines 1 to 99 and writes every further line
// into line 100, which so holds the last line read: the closing End line, or
// the last delay of a file without one, whose end is then the one notice.
TEST_F(EditorTest, OpeningMoreThanAHundredLinesPutsTheLastLineReadIntoLine100)
{
    struct LongFile {
        int delays;
        bool end;
        int line100Command;
        const char* line100Duration;
        std::vector<std::string> notices;
    };
    const LongFile cases[] = {
        {150, false, 2, "150", {"Invalid command in line 152"}},
        {149, true, 5, "149", {}},
    };
    for (const LongFile& c : cases) {
        QByteArray file = kHeader;
        for (int n = 1; n <= c.delays; ++n)
            file += "delay " + QByteArray::number(n) + "\r\n";
        if (c.end)
            file += "end\r\n";
        // Clear the box log so that each case's Messages hold only its own boxes.
        dialogs_->Log.clear();
        Open(Put("long.ovs", file));
        // The script stops at 100 lines, however many lines the file holds.
        ASSERT_EQ(form_->ScriptLines.Count(), 100) << c.delays;
        EXPECT_EQ(form_->TabControl1->count(), 100);
        EXPECT_EQ(DeleteEntries().size(), 100u);
        for (int i = 0; i < 99; ++i) {
            EXPECT_EQ(form_->ScriptLines[i].command, 2) << "line " << i + 1;
            EXPECT_EQ(form_->ScriptLines[i].duration, std::to_string(i + 1)) << "line " << i + 1;
        }
        EXPECT_EQ(form_->ScriptLines[99].command, c.line100Command) << c.delays;
        EXPECT_EQ(form_->ScriptLines[99].duration, c.line100Duration) << c.delays;
        EXPECT_EQ(Messages("information"), c.notices) << c.delays;
        EXPECT_TRUE(Messages("error").empty() && Messages("warning").empty()) << c.delays;
        // Saving must not offer to overwrite the longer file with the cut one.
        dialogs_->Files.push_back(std::nullopt);
        form_->SaveScript1->trigger();
        ASSERT_FALSE(dialogs_->Requests.empty());
        // An empty FileName in the last request shows that long.ovs was not offered.
        EXPECT_TRUE(dialogs_->Requests.back().FileName.isEmpty()) << c.delays;
    }
}

// Appending to a full script keeps every line, the selected one included.
TEST_F(EditorTest, AppendingToAFullScriptKeepsItsLines)
{
    // A file of exactly 100 delays and no end fills every line.
    QByteArray file = kHeader;
    for (int n = 1; n <= 100; ++n)
        file += "delay " + QByteArray::number(n) + "\r\n";
    Open(Put("full.ovs", file));
    ClickTab(4);
    // The appended file has four lines (tone, delay, pause and end), and none of them fits.
    Append(Put("four.ovs", kHeader + "tone 440 1 -3 0 M 0 0 \r\ndelay 9\r\npause \r\nend\r\n"));
    ASSERT_EQ(form_->ScriptLines.Count(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(form_->ScriptLines[i].command, 2) << "line " << i + 1;
        EXPECT_EQ(form_->ScriptLines[i].duration, std::to_string(i + 1)) << "line " << i + 1;
    }
    // Only the last information box is checked, the one raised by the append.
    EXPECT_EQ(Messages("information").back(),
              "The editor holds at most 100 lines: 4 further lines of the script were left out.");
}

TEST_F(ThreeLines, AFileThatCannotBeReadLeavesTheScript)
{
    // Both a missing file and the temporary folder itself fail to open as files.
    for (const QString& name : {Path("missing.ovs"), files_.path()}) {
        Open(name);
        EXPECT_EQ(form_->ScriptLines.Count(), 3);
        EXPECT_EQ(form_->TabControl1->count(), 3);
    }
    // Each error box holds the system's error text, a line break and the path.
    EXPECT_EQ(Messages("error"),
              (std::vector<std::string>{"No such file or directory\n" + Path("missing.ovs").toStdString(),
                                        "Is a directory\n" + files_.path().toStdString()}));
    // A cancelled open dialog also leaves the three lines.
    dialogs_->Files.push_back(std::nullopt);
    form_->OpenScript1->trigger();
    EXPECT_EQ(form_->TabControl1->count(), 3);
}

// A file that is no script is refused whole, with its name, and the lines
// stay: no box for each of its lines, nothing of it read as a command.
TEST_F(ThreeLines, AFileThatIsNoScriptIsNamedAndLeavesTheScript)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"Examples.orv", "ORV Preset File V3.2\r\nPreset1\r\n1 kHz -20 dB\r\n100\r\nSweep\r\n",
         "This is a preset file of the generator, not a script: orv loads it into its memories."},
        {"tone.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) + "\r\ndata\r\nx y\r\n\r\n",
         "This is not a script: no line holds a command (tone, sweep, delay, pause, repeat or end)."},
        {"empty.ovs", "",
         "This is not a script: no line holds a command (tone, sweep, delay, pause, repeat or end)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear the log so that Messages sees only this file's boxes.
        dialogs_->Log.clear();
        const QString path = Put(c.name, c.bytes);
        Open(path);
        // Exactly one error box appears: the reason, a line break, then the full path.
        EXPECT_EQ(Messages("error"), std::vector<std::string>{c.why + ("\n" + path.toStdString())});
        EXPECT_TRUE(Messages("information").empty());
        EXPECT_EQ(form_->ScriptLines.Count(), 3);
        EXPECT_EQ(form_->ScriptLines[1].command, 2);
    }
}

TEST_F(ThreeLines, NewScriptKeepsLineOnesValuesButItsCommand)
{
    form_->NewScript1->trigger();
    EXPECT_EQ(TabLabels(), std::vector<std::string>{"Line 1"});
    EXPECT_TRUE(DeleteEntries().empty());
    EXPECT_EQ(form_->Command->currentIndex(), 5);
    EXPECT_FALSE(form_->FreqBox->isVisible());
    Choose(form_->Command, 0);
    EXPECT_EQ(form_->fInit->text(), "1000");
    EXPECT_EQ(form_->Amplitude->text(), "-6");
}

// A file from another code page holds bytes that are not UTF-8; they come
// back as they were.
TEST_F(EditorTest, BytesThatAreNotUtf8AreSavedAsTheyWereRead)
{
    const QByteArray file =
        kHeader + "tone 1000\xB0 3 -6\xC2\xB0 0 M 0 0 \r\n" + "delay 2\xF0\x9F\x8E\xB5\xFF\r\nend\r\n";
    Open(Put("bytes.ovs", file));
    EXPECT_TRUE(form_->fInit->text().startsWith("1000"));
    EXPECT_EQ(form_->Amplitude->text(), QString::fromUtf8("-6\xC2\xB0"));
    TypeInto(form_->Duration, "4");
    Save(Path("again.ovs"));
    // Only the changed duration differs, and every other byte, valid UTF-8 or not, is written back
    // as it was read.
    EXPECT_EQ(Contents(Path("again.ovs")), QByteArray(file).replace(" 3 -6", " 4 -6"));
    EXPECT_TRUE(Messages("information").empty());
}

// A blank would move every later field; the writer leaves it out and the
// user learns where.
TEST_F(ThreeLines, ValuesWithBlanksAreSavedWithoutThemAndNamed)
{
    ClickTab(0);
    TypeInto(form_->Amplitude, "-6 dB");
    Save(Path("blanks.ovs"));
    EXPECT_EQ(Contents(Path("blanks.ovs")), QByteArray(kThreeLines).replace("-6 0 M", "-6dB 0 M"));
    // The information box names the line and the field, then what was typed and what was written.
    EXPECT_EQ(Messages("information"),
              std::vector<std::string>{"A value in a script file cannot hold blanks or line breaks, so "
                                       "they were left out:\nLine 1, Amplitude: \"-6 dB\" was saved as "
                                       "\"-6dB\""});
    EXPECT_EQ(form_->Amplitude->text(), "-6 dB") << "the line keeps what was typed";
}

// A save that fails leaves the old file whole and says why.
TEST_F(ThreeLines, AFailedSaveKeepsTheOldFile)
{
    const QByteArray old = "rem an older script\r\nend\r\n";
    const QString name = Put("keep.ovs", old);
    // Writes beyond a few bytes fail, for root too.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 16;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, whose text is File too large.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Save(name);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The size limit was restored on the line before; the previous SIGXFSZ handler goes back too
    // before any check runs.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(Messages("error"), std::vector<std::string>{"File too large"});
    EXPECT_EQ(Contents(name), old);
    // Listing hidden files as well shows that no other file remains beside keep.ovs.
    EXPECT_EQ(QDir(files_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.ovs"});
}

// As an ordinary user, also when the tests run as root.
TEST_F(ThreeLines, ASaveIntoAReadOnlyFolderOrOverAReadOnlyFileKeepsTheOldFile)
{
    const QByteArray old = "rem an older script\r\nend\r\n";
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions writable = readOnly | QFileDevice::WriteOwner;
    const QFileDevice::Permissions folder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    struct Case {
        const char* name;
        QFileDevice::Permissions file;
        QFileDevice::Permissions folder;
    };
    // First a writable file in a folder without write permission, then a read-only file in a
    // writable folder.
    for (const Case& c : {Case{"read-only folder", writable, folder},
                          Case{"read-only file", readOnly, folder | QFileDevice::WriteOwner}}) {
        SCOPED_TRACE(c.name);
        const QString name = Put("keep.ovs", old);
        ASSERT_TRUE(test::Unprivileged::Own(QFile::encodeName(files_.path()).toStdString()) &&
                    test::Unprivileged::Own(QFile::encodeName(name).toStdString()));
        // Only the owner may write, and the folder keeps read and search permission so the file
        // stays reachable.
        ASSERT_TRUE(QFile::setPermissions(name, c.file) && QFile::setPermissions(files_.path(), c.folder));
        {
            // Save runs within this object's scope, and the checks after the block run outside it.
            test::Unprivileged user;
            // If Ok() reports failure, the test is skipped rather than run with the current ids.
            if (!user.Ok())
                GTEST_SKIP() << "root cannot take an ordinary user's ids here";
            Save(name);
        }
        // Removing a file needs write permission on its folder, so the folder gets it back before
        // the checks and the removal below.
        QFile::setPermissions(files_.path(), folder | QFileDevice::WriteOwner);
        EXPECT_EQ(Messages("error"), std::vector<std::string>{"Permission denied"});
        EXPECT_EQ(Contents(name), old);
        EXPECT_EQ(QDir(files_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.ovs"});
        // Remove keep.ovs so that the next case's Put writes it afresh.
        ASSERT_TRUE(QFile::setPermissions(name, writable) && QFile::remove(name));
        // Clear the log for the next case.
        dialogs_->Log.clear();
    }
}

}  // namespace
}  // namespace orv
