// The real orv program started as a process, offscreen. Which files it
// opens is watched with inotify; SIGTERM closes it once its start is over.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "generator/files/PresetFile.h"
#include "tests/CatchesSigterm.h"
#include "tests/files/StartRecord.h"

namespace orv {
namespace {

// Notes every open of the files it watches.
class OpenWatch {
public:
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Add(const QString& path)
    {
        return inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    // Whether the watch was opened since the last look.
    bool Opened(int watch)
    {
        Drain();
        return opened_.count(watch) > 0;
    }

private:
    void Drain()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opened_.insert(event->wd);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }
    int fd_;
    std::set<int> opened_;
};

class StartUpProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    void Put(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path(name)).path()));
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    void Preset(const QString& name)
    {
        MemorySlots memories{test::StartRecord(1), test::StartRecord(2), test::StartRecord(3),
                             test::StartRecord(4)};
        Put(name, QByteArray::fromStdString(WritePresetBytes(memories)));
    }

    void Start(const QString& program, const QStringList& parameters, const QString& folder)
    {
        process_.setWorkingDirectory(folder);
        process_.start(program, parameters);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }

    bool CatchesTerm() const { return test::CatchesSigterm(process_.processId()); }

    // SIGTERM once the program handles it; it ends normally on it, within
    // the given time.
    void Terminate(int withinMs = 20000)
    {
        for (int i = 0; i < 500 && !CatchesTerm() && process_.state() == QProcess::Running; ++i)
            QThread::msleep(20);
        ASSERT_TRUE(CatchesTerm());
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        ASSERT_TRUE(process_.waitForFinished(withinMs));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    }

    // SIGTERM is served by the event loop, so the start is over once the
    // program has ended on it normally.
    void Close()
    {
        Terminate();
        EXPECT_EQ(process_.exitCode(), 0);
    }

    QTemporaryDir dir_;
    QProcess process_;
    OpenWatch watch_;
};

TEST_F(StartUpProcessTest, PresetNamesFromTheCommandLine)
{
    Preset("My Tones/a.orv");
    Preset("TONES.ORV");
    Preset("myorv");
    const struct {
        QStringList parameters;
        QString file;
        bool loaded;
    } cases[] = {
        {{"My", "Tones/a.orv"}, "My Tones/a.orv", true},
        {{"TONES.ORV"}, "TONES.ORV", false},
        {{"myorv"}, "myorv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const int watch = watch_.Add(Path(c.file));
        ASSERT_GE(watch, 0);
        Start(ORV_PROGRAM, c.parameters, dir_.path());
        Close();
        EXPECT_EQ(watch_.Opened(watch), c.loaded);
    }
}

TEST_F(StartUpProcessTest, ExamplesComeFromTheProgramFolder)
{
    // A copy of the program in a folder of its own, with its own examples.
    ASSERT_TRUE(QDir().mkpath(Path("bin")));
    ASSERT_TRUE(QFile::copy(ORV_PROGRAM, Path("bin/orv")));
    Preset("bin/Examples.orv");
    Preset("elsewhere/Examples.orv");
    const int beside = watch_.Add(Path("bin/Examples.orv"));
    const int current = watch_.Add(Path("elsewhere/Examples.orv"));
    Start(Path("bin/orv"), {}, Path("elsewhere"));
    Close();
    EXPECT_TRUE(watch_.Opened(beside));
    EXPECT_FALSE(watch_.Opened(current));
}

TEST_F(StartUpProcessTest, TheInstalledProgramFindsItsExamples)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {"--install", QStringLiteral(ORV_BUILD_DIR), "--prefix", Path("prefix")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0);
    const QString examples = Path("prefix/share/orvana/Examples.orv");
    ASSERT_TRUE(QFileInfo::exists(examples));
    ASSERT_FALSE(QFileInfo::exists(Path("prefix/bin/Examples.orv")));
    const int watch = watch_.Add(examples);
    ASSERT_GE(watch, 0);
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    Start(Path("prefix/bin/orv"), {}, Path("elsewhere"));
    Close();
    EXPECT_TRUE(watch_.Opened(watch));
}

TEST_F(StartUpProcessTest, AScriptEndsTheProgram)
{
    Put("tones.ovs", "rem ORV Script File for Version 3.2\r\ndelay 0\r\nend\r\n");
    Start(ORV_PROGRAM, {"tones.ovs"}, dir_.path());
    ASSERT_TRUE(process_.waitForFinished(20000));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(StartUpProcessTest, AScriptEndedBySigtermEndsWithItsOwnStatus)
{
    Put("long.ovs", "rem ORV Script File for Version 3.2\r\ndelay 100\r\nend\r\n");
    Start(ORV_PROGRAM, {"long.ovs"}, dir_.path());
    Terminate();
    EXPECT_EQ(process_.exitCode(), 4);
}

// SIGTERM ends the program at once whatever it waits on, cleaning up as
// Cancel does: a message box of the start, an export.
TEST_F(StartUpProcessTest, SigtermEndsTheProgramWhileAMessageBoxIsOpen)
{
    Put("bad.orv", "not a preset file\r\n");
    const int watch = watch_.Add(Path("bad.orv"));
    ASSERT_GE(watch, 0);
    Start(ORV_PROGRAM, {"bad.orv"}, dir_.path());
    // The box comes up right after the file was read.
    for (int i = 0; i < 500 && !watch_.Opened(watch); ++i)
        QThread::msleep(20);
    ASSERT_TRUE(watch_.Opened(watch));
    QThread::msleep(300);
    ASSERT_NO_FATAL_FAILURE(Terminate(5000));
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(StartUpProcessTest, SigtermDuringAnExportEndsItAsCancelDoes)
{
    Start(ORV_PEER, {"--stdin"}, dir_.path());
    const auto carryOut = [this](const QByteArray& command) {
        process_.write(command + "\n");
        for (int i = 0; i < 1000 && !process_.canReadLine(); ++i)
            process_.waitForReadyRead(20);
        return process_.readLine().trimmed() == "done " + command.split(' ').front();
    };
    // Hours of sound: long enough to be caught while it is written.
    ASSERT_TRUE(carryOut("duration 3600"));
    process_.write("export " + QFile::encodeName(Path("tone.wav")) + "\n");
    ASSERT_TRUE(process_.waitForBytesWritten(5000));
    const auto partFiles = [this] {
        return QDir(dir_.path()).entryList({".tone.wav.*"}, QDir::Files | QDir::Hidden);
    };
    // The new file has no name until it is complete: the peer says when the
    // export begins, and the render then takes seconds.
    for (int i = 0; i < 250 && !process_.canReadLine(); ++i)
        process_.waitForReadyRead(20);
    ASSERT_EQ(process_.readLine().trimmed(), "exporting");
    QThread::msleep(150);
    ASSERT_NO_FATAL_FAILURE(Terminate(5000));
    EXPECT_EQ(process_.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("tone.wav")));
    EXPECT_TRUE(partFiles().isEmpty()) << qPrintable(partFiles().join(' '));
}

// Without a display the window cannot open: one line says so and the
// status is 1, never Qt's abort. A script run shows no window and plays
// without one, and a message of its start goes to stderr instead of a box
// nobody could answer: the run goes on (bounded waits: a hang fails).
TEST_F(StartUpProcessTest, WithoutADisplayTheWindowSaysSoAndAScriptStillRuns)
{
    Put("ok.ovs", "rem ORV Script File for Version 3.2\r\ndelay 0.1\r\nend\r\n");
    const struct {
        const char* name;
        bool offscreen;
        QByteArray settings;  // empty: none; "dir": a folder where the file should be
        QStringList parameters;
        int status;
        QByteArray said;  // in what stderr says
    } cases[] = {
        {"window",
         false,
         "",
         {},
         1,
         "orv: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        {"script", false, "", {"ok.ovs"}, 0, ""},
        {"script with bad settings",
         true,
         "[General]\nFs=banana\nBuffers=2\nBufferSize=2\n",
         {"ok.ovs"},
         0,
         "'Fs'"},
        {"script with an unreadable settings file", true, "dir", {"ok.ovs"}, 0, ""},
        {"script without display and bad settings",
         false,
         "[General]\nFs=7\nBuffers=2\nBufferSize=2\n",
         {"ok.ovs"},
         0,
         "'Fs'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString conf = Path("config/Kelvane/Orvana.conf");
        QFile::remove(conf);
        QDir().rmdir(conf);
        if (c.settings == "dir")
            ASSERT_TRUE(QDir().mkpath(conf));
        else if (!c.settings.isEmpty())
            Put("config/Kelvane/Orvana.conf", c.settings);
        QProcessEnvironment env = process_.processEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        if (c.offscreen)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess run;
        run.setProcessEnvironment(env);
        run.setWorkingDirectory(dir_.path());
        run.start(ORV_PROGRAM, c.parameters);
        ASSERT_TRUE(run.waitForStarted(10000));
        const bool ended = run.waitForFinished(30000);
        if (!ended)
            run.kill(), run.waitForFinished(5000);
        ASSERT_TRUE(ended) << "it waits for an answer nobody can give";
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.status);
        const QByteArray err = run.readAllStandardError();
        if (c.status != 0)
            EXPECT_EQ(err, c.said);
        else
            EXPECT_TRUE(err.contains(c.said)) << err.constData();
    }
}

// A name that names no readable file is said with its name; a script that
// cannot be read ends the program with status 1, as --help says.
TEST_F(StartUpProcessTest, FilesThatAreNotThereAreNamed)
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    Start(ORV_PROGRAM, {"tset.ovs"}, dir_.path());
    ASSERT_TRUE(process_.waitForFinished(20000));
    EXPECT_EQ(process_.exitCode(), 1);
    const QByteArray said = process_.readAllStandardError();
    EXPECT_TRUE(said.contains("orv: No such file or directory\n  tset.ovs\n")) << said.constData();

    // The window opens; its box names the file, as stderr does.
    Start(ORV_PROGRAM, {"Exampels.orv"}, dir_.path());
    process_.setReadChannel(QProcess::StandardError);
    QByteArray err;
    for (int i = 0; i < 500 && !err.contains("Exampels.orv\n"); ++i) {
        process_.waitForReadyRead(20);
        err += process_.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("orv: No such file or directory\n  Exampels.orv\n")) << err.constData();
    Close();
}

}  // namespace
}  // namespace orv
