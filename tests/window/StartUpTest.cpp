// What the command line makes of the generator's start, in process.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "generator/files/PresetFile.h"
#include "generator/window/StartUp.h"
#include "tests/files/StartRecord.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

class StartUpTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        GeneratorTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        previous_ = QDir::currentPath();
        // Relative names given to Put and StartUp resolve against this temporary folder, and
        // TearDown switches back to the previous directory.
        ASSERT_TRUE(QDir::setCurrent(files_.path()));
        // The windows are built only after the switch, so any file they look for by a relative
        // name is looked for inside the temporary folder.
        windows_ = std::make_unique<GeneratorWindows>(fake_, '.');
    }

    void TearDown() override
    {
        // The windows go first, before the directory is restored and before the base TearDown
        // removes the scripted dialogs.
        windows_.reset();
        QDir::setCurrent(previous_);
        GeneratorTest::TearDown();
    }

    // A preset file whose first memory is named after it.
    void Preset(const QString& path, const std::string& name)
    {
        // The four memories come from test::StartRecord with slots 1 to 4, and only the first is
        // renamed. This lets FirstMemory tell which file, if any, was loaded.
        MemorySlots memories{test::StartRecord(1), test::StartRecord(2), test::StartRecord(3),
                             test::StartRecord(4)};
        memories[0].Name = name;
        Put(path, QByteArray::fromStdString(WritePresetBytes(memories)));
    }

    static void Put(const QString& path, const QByteArray& bytes)
    {
        // The parent folder is created first, for example "My Tones" for "My Tones/a.orv". For a
        // bare name such as "TONES.ORV" the path is ".", which already exists.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Comparing the count written with the size makes a short write fail the test.
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // The first memory's name is read from the Mem1 control. When nothing was loaded, the cases
    // expect the name "Memory 1".
    QString FirstMemory() const { return windows_->Generator.Mem1->text(); }

    QTemporaryDir files_;
    QString previous_;
    std::unique_ptr<GeneratorWindows> windows_;
};

TEST_F(StartUpTest, ParametersJoinIntoOneName)
{
    // The parameters are joined with one blank between each pair. An empty list gives an empty
    // name, and an empty parameter gives two blanks in a row: "x" + " " + "" + " " + "y" is "x
    // y".
    EXPECT_EQ(CommandLineFileName({}), "");
    EXPECT_EQ(CommandLineFileName({"a b.orv"}), "a b.orv");
    EXPECT_EQ(CommandLineFileName({"My", "Tones/a.orv"}), "My Tones/a.orv");
    EXPECT_EQ(CommandLineFileName({"x", "", "y"}), "x  y");
}

// A name ending in "orv" loads even without a dot ("myorv"). The ending is matched by case, so
// "TONES.ORV" falls through to the message that the name is neither a preset nor a script.
TEST_F(StartUpTest, PresetNamesAreLoadedOnlyWhenTheyEndInOrv)
{
    Preset("My Tones/a.orv", "blank path");
    Preset("Two  Blanks/b.orv", "two blanks");
    Preset("TONES.ORV", "upper case");
    Preset("myorv", "no dot");
    ASSERT_TRUE(QDir().mkdir("folder.orv"));
    const QString neither = QStringLiteral(
        "This name ends neither in orv (a preset file) nor in ovs (a script); the window opens with its "
        "default "
        "settings.\n");
    // In each case, said is empty when no dialog is expected. Otherwise it is the one expected
    // dialog text, ending in the joined name. For example, "Two" and "Blanks/b.orv" join to "Two
    // Blanks/b.orv", which does not exist, because the file was written with two blanks.
    const struct {
        QStringList parameters;
        const char* firstMemory;
        QString said;  // what the window says, with the name
    } cases[] = {
        {{"My", "Tones/a.orv"}, "blank path", ""},
        {{"My Tones/a.orv"}, "blank path", ""},
        // An unquoted "Two  Blanks/b.orv" arrives as two parameters.
        {{"Two", "Blanks/b.orv"}, "Memory 1", "No such file or directory\nTwo Blanks/b.orv"},
        {{"Two  Blanks/b.orv"}, "two blanks", ""},
        {{"TONES.ORV"}, "Memory 1", neither + "TONES.ORV"},
        {{"myorv"}, "no dot", ""},
        {{"folder.orv"}, "Memory 1", "Is a directory\nfolder.orv"},
        {{"missing.orv"}, "Memory 1", "No such file or directory\nmissing.orv"},
    };
    for (const auto& c : cases) {
        const QString name = CommandLineFileName(c.parameters);
        // Fresh windows and a cleared log for each case keep a previous case's loaded memory or
        // dialog from counting here.
        windows_ = std::make_unique<GeneratorWindows>(fake_, '.');
        dialogs_->Log.clear();
        // StartUp gives nullopt when the program goes on with its window shown, and gives an exit
        // code only when a script has ended it.
        EXPECT_EQ(StartUp(*windows_, c.parameters), std::nullopt) << name.toStdString();
        EXPECT_EQ(FirstMemory(), c.firstMemory) << name.toStdString();
        EXPECT_TRUE(windows_->Generator.isVisible());
        // A name that loads nothing is said, with the name.
        QStringList said;
        for (const auto& shown : dialogs_->Log)
            said << shown.Text;
        EXPECT_EQ(said, c.said.isEmpty() ? QStringList() : QStringList{c.said}) << name.toStdString();
    }
}

TEST_F(StartUpTest, NoParameterLoadsTheExamplesBesideTheProgram)
{
    // This decoy Examples.orv in the current folder must not be the one loaded. With no parameter,
    // the copy beside the executable is loaded, so the first memory differs from both the decoy
    // and the default.
    Preset("Examples.orv", "the current folder's");
    ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/Examples.orv"));
    EXPECT_EQ(StartUp(*windows_, {}), std::nullopt);
    EXPECT_NE(FirstMemory(), "the current folder's");
    EXPECT_NE(FirstMemory(), "Memory 1");
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(StartUpTest, ADamagedPresetIsReportedAndTheWindowStillOpens)
{
    // The file holds only the header line, so loading fails. This gives exactly one dialog, yet
    // StartUp still returns nullopt and the window shows.
    Put("cut.orv", "ORV Preset File\r\n");
    EXPECT_EQ(StartUp(*windows_, {"cut.orv"}), std::nullopt);
    EXPECT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_TRUE(windows_->Generator.isVisible());
}

TEST_F(StartUpTest, AScriptRunsWithTheWindowHiddenAndEndsTheProgram)
{
    // The two scripts share a header and differ only in the delay argument; "x" is not a number.
    Put("ok.ovs", "rem ORV Script File for Version 3.2\r\ndelay 0\r\nend\r\n");
    Put("bad.ovs", "rem ORV Script File for Version 3.2\r\ndelay x\r\nend\r\n");
    // A script that runs through gives exit code 0 and a failing one gives 1. In both, the window
    // is never shown.
    EXPECT_EQ(StartUp(*windows_, {"ok.ovs"}), 0);
    EXPECT_FALSE(windows_->Generator.isVisible());
    EXPECT_TRUE(dialogs_->Log.empty());

    // The second script gets fresh windows, so nothing from the first run carries over.
    windows_ = std::make_unique<GeneratorWindows>(fake_, '.');
    EXPECT_EQ(StartUp(*windows_, {"bad.ovs"}), 1);
    EXPECT_FALSE(windows_->Generator.isVisible());
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Text, "'x' is not a valid floating point value");
}

}  // namespace
}  // namespace orv
