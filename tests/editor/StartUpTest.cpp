// The editor's command line: in the window, and as a real process.
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "editor/StartUp.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/OrvpenProcess.h"

namespace orv {
namespace {

const QByteArray kScript = "rem ORV Script File for Version 3.2\r\ndelay 4\r\npause \r\nend\r\n";

// A name that names no script is said, with the name, and the plain window
// stays.
TEST_F(EditorTest, CommandLineNamesOneFileWhateverItsExtension)
{
    const struct {
        QStringList parameters;
        int lines;
        QString error;
    } cases[] = {
        {{Path("my"), "script.ovs"}, 3, ""},  // joined with one blank
        {{Path("notes.txt")}, 3, ""},         // the extension is not looked at
        {{Path("my"), "", "script.ovs"},
         1,  // two blanks name another file
         "No such file or directory\n" + Path("my  script.ovs")},
        {{Path("missing.ovs")}, 1, "No such file or directory\n" + Path("missing.ovs")},
        {{Path("Examples.orv")},
         1,
         "This is a preset file of the generator, not a script: orv loads it into its memories.\n" +
             Path("Examples.orv")},
        {{}, 1, ""},
    };
    Put("my script.ovs", kScript);
    Put("notes.txt", kScript);
    Put("Examples.orv", "ORV Preset File V3.2\r\nPreset1\r\n1 kHz\r\n100\r\nSweep\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.join('|').toStdString());
        form_->NewScript1->trigger();
        dialogs_->Log.clear();
        StartUp(*form_, c.parameters);
        EXPECT_EQ(form_->TabControl1->count(), c.lines);
        EXPECT_EQ(DeleteEntries().size(), c.lines == 1 ? 0u : 3u);
        EXPECT_EQ(Messages("error"), c.error.isEmpty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.error.toStdString()});
        EXPECT_TRUE(Messages("information").empty());
    }
}

// A program that ends on SIGTERM cleanly has finished its start without a
// message box.
class ProcessTest : public OrvpenProcessTest {
protected:
    void Run(const QStringList& parameters)
    {
        StartOrvpen("offscreen", parameters);
        End(SIGTERM, 20000);
    }
};

TEST_F(ProcessTest, StartsWithAMissingFileOrAScriptAndEndsOnSigterm)
{
    ASSERT_TRUE(dir_.isValid());
    QFile script(dir_.filePath("a b.ovs"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kScript);
    script.close();
    for (const QStringList& parameters : {QStringList{dir_.filePath("no such.ovs")},
                                          QStringList{dir_.filePath("a"), "b.ovs"}, QStringList{}}) {
        SCOPED_TRACE(parameters.join('|').toStdString());
        Run(parameters);
    }
}

// Without a display: one line and status 1, never Qt's abort.
TEST_F(ProcessTest, WithoutADisplayOneLineAndStatus1)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    process_.setProcessEnvironment(env);
    process_.start(ORVPEN_PROGRAM, {});
    ASSERT_TRUE(process_.waitForFinished(20000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 1);
    EXPECT_EQ(process_.readAllStandardError(),
              "orvpen: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n");
}

// What is wrong with the file named on the command line is said with its
// name on stderr, as in the box; SIGTERM then ends the box and the program.
TEST_F(ProcessTest, AFileThatIsNotThereOrNoScriptIsNamed)
{
    ASSERT_TRUE(dir_.isValid());
    QFile preset(dir_.filePath("Examples.orv"));
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    preset.write("ORV Preset File V3.2\r\nPreset1\r\n1 kHz -20 dB\r\n");
    preset.close();
    const struct {
        const char* name;
        QByteArray said;
    } cases[] = {
        {"tset.ovs", "orvpen: No such file or directory\n  tset.ovs\n"},
        {"Examples.orv",
         "orvpen: This is a preset file of the generator, not a script: orv loads it into its memories.\n"
         "  Examples.orv\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        process_.setReadChannel(QProcess::StandardError);
        process_.start(ORVPEN_PROGRAM, {c.name});
        ASSERT_TRUE(process_.waitForStarted(10000));
        QByteArray err;
        for (int i = 0; i < 500 && err.size() < c.said.size(); ++i) {
            process_.waitForReadyRead(20);
            err += process_.readAllStandardError();
        }
        // Qt's offscreen platform may add its own notes when the window shows.
        QByteArray said;
        for (const QByteArray& line : err.split('\n'))
            if (!line.startsWith("This plugin does not support"))
                said += line + '\n';
        said.chop(1);
        EXPECT_EQ(said, c.said);
        for (int i = 0; i < 500 && !CatchesTerm() && process_.state() == QProcess::Running; ++i)
            QThread::msleep(20);
        ASSERT_TRUE(CatchesTerm());
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(20000));
        EXPECT_EQ(process_.exitCode(), 0);
    }
}

}  // namespace
}  // namespace orv
