// The editor's command line: in the window, and as a real process.
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "editor/StartUp.h"
#include "tests/CatchesSigterm.h"
#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

const QByteArray kScript = "rem ORV Script File for Version 3.2\r\ndelay 4\r\npause \r\nend\r\n";

TEST_F(EditorTest, CommandLineNamesOneFileWhateverItsExtension) {
    const struct {
        QStringList parameters;
        int lines;
    } cases[] = {
        {{Path("my"), "script.ovs"}, 3},          // joined with one blank
        {{Path("notes.txt")}, 3},                 // the extension is not looked at
        {{Path("my"), "", "script.ovs"}, 1},      // two blanks name another file
        {{Path("missing.ovs")}, 1},
        {{}, 1},
    };
    Put("my script.ovs", kScript);
    Put("notes.txt", kScript);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.join('|').toStdString());
        form_->NewScript1->trigger();
        StartUp(*form_, c.parameters);
        EXPECT_EQ(form_->TabControl1->count(), c.lines);
        EXPECT_EQ(DeleteEntries().size(), c.lines == 1 ? 0u : 3u);
    }
    EXPECT_TRUE(dialogs_->Log.empty()) << "a missing file gets no message";
}

// SIGTERM is served by the event loop, so a program that ends on it cleanly
// has finished its start without a message box.
class ProcessTest : public ::testing::Test {
protected:
    void Run(const QStringList& parameters) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        // No script kept by an earlier editor may ask its question here.
        env.insert("XDG_STATE_HOME", dir_.filePath("state"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(ORVPEN_PROGRAM, parameters);
        ASSERT_TRUE(process_.waitForStarted(10000));
        for (int i = 0; i < 500 && !CatchesTerm() && process_.state() == QProcess::Running; ++i)
            QThread::msleep(20);
        ASSERT_TRUE(CatchesTerm()) << "the window did not come up";
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(20000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0);
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool CatchesTerm() const { return test::CatchesSigterm(process_.processId()); }

    QTemporaryDir dir_;
    QProcess process_;
};

TEST_F(ProcessTest, StartsWithAMissingFileOrAScriptAndEndsOnSigterm) {
    ASSERT_TRUE(dir_.isValid());
    QFile script(dir_.filePath("a b.ovs"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kScript);
    script.close();
    for (const QStringList& parameters :
         {QStringList{dir_.filePath("no such.ovs")}, QStringList{dir_.filePath("a"), "b.ovs"}, QStringList{}}) {
        SCOPED_TRACE(parameters.join('|').toStdString());
        Run(parameters);
    }
}

}  // namespace
}  // namespace orv
