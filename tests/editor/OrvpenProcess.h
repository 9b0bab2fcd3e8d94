#pragma once
// A real orvpen for the process tests, with folders of its own, ended by a
// signal once its window is up. SIGTERM is served by the event loop, so a
// program that catches it has finished its start.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/CatchesSigterm.h"

namespace orv {

class OrvpenProcessTest : public ::testing::Test {
protected:
    // Starts orvpen on the Qt platform and waits until its window is up.
    void StartOrvpen(const QString& platform, const QStringList& parameters)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("HOME", dir_.path());
        // No script kept by an editor outside the test may ask its question.
        env.insert("XDG_STATE_HOME", dir_.filePath("state"));
        // Qt's VNC platform plugin keeps its screen buffers to the end; under
        // LeakSanitizer only the plugin's own allocations are let pass.
        if (platform.startsWith(QStringLiteral("vnc"))) {
            QFile suppressions(dir_.filePath("lsan-vnc.supp"));
            ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
            ASSERT_GT(suppressions.write("leak:libqvnc.so\n"), 0);
            suppressions.close();
            env.insert("LSAN_OPTIONS", "suppressions=" + suppressions.fileName());
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(readErrors_ ? QProcess::SeparateChannels
                                                   : QProcess::ForwardedErrorChannel);
        process_.start(ORVPEN_PROGRAM, parameters);
        ASSERT_TRUE(process_.waitForStarted(10000));
        for (int i = 0; i < 500 && !CatchesTerm() && process_.state() == QProcess::Running; ++i)
            QThread::msleep(20);
        ASSERT_TRUE(CatchesTerm()) << "the window did not come up";
    }

    // Sends the signal; the program must end within `ms`, by itself with
    // the status.
    void End(int signal, int ms, int status = 0)
    {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        ASSERT_TRUE(process_.waitForFinished(ms));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), status);
    }

    void TearDown() override
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool CatchesTerm() const { return test::CatchesSigterm(process_.processId()); }

    QTemporaryDir dir_;
    QProcess process_;
    // Standard error kept for the test to read, else passed on to its own.
    bool readErrors_ = false;
};

}  // namespace orv
