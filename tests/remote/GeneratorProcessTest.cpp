// Generators as real processes on one private session bus (ctest runs this
// program under dbus-run-session): synchronised commands, the bus object
// and orvctl. The generators run offscreen and play to ALSA's null device.
// orv_test_peer is a generator whose buttons the tests press; objects of
// this process stand in for other windows that carry a generator's title.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "remote/GeneratorBus.h"
#include "tests/OpenFiles.h"

namespace orv {
namespace {

QDBusConnection Bus() {
    return QDBusConnection::sessionBus();
}

// Bounded; serves this process's events meanwhile, so its stand-in
// generators answer the calls that reach them.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    return QTest::qWaitFor(done, ms);
}

QStringList Generators() {
    return remote::ListGenerators(Bus()).Value.toStringList();
}

// A window of another program that carries a title, on a connection of its
// own; it notes every message that reaches it.
class StandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvane.Orvana.Generator")
    Q_PROPERTY(QString Title READ Title)

public:
    StandIn(const QString& title, int id)
        : title_(title),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("stand-in %1").arg(id))),
          name_(remote::GeneratorName(990000 + id)) {
        bus_.registerObject(QLatin1String(kObjectPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        bus_.registerService(name_);
    }
    ~StandIn() override {
        bus_.unregisterService(name_);
        bus_.unregisterObject(QLatin1String(kObjectPath));
        QDBusConnection::disconnectFromBus(bus_.name());
    }
    QString Title() const { return title_; }

    std::vector<int> Received;

public slots:
    void Message(int number, int, int) { Received.push_back(number); }

private:
    QString title_;
    QDBusConnection bus_;
    QString name_;
};

// Every PropertiesChanged the generators send.
class PropertyLog : public QObject {
    Q_OBJECT
public:
    PropertyLog() {
        Bus().connect(QString(), QLatin1String(kObjectPath),
                      QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this, SLOT(Changed(QDBusMessage)));
    }
    // The values `property` took, as the generator `name` announced them.
    QList<bool> Of(const QString& name, const QString& property) const {
        const QString owner = Bus().interface()->serviceOwner(name);
        QList<bool> values;
        for (const auto& [sender, changed] : entries_)
            if (sender == owner && changed.contains(property)) values << changed[property].toBool();
        return values;
    }
    void Clear() { entries_.clear(); }

public slots:
    void Changed(const QDBusMessage& message) {
        entries_.append({message.service(), qdbus_cast<QVariantMap>(message.arguments().value(1))});
    }

private:
    QList<std::pair<QString, QVariantMap>> entries_;
};

struct Outcome {
    int Code = -1;
    QString Out;
    QString Err;
};

class GeneratorProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "runs under dbus-run-session";
        ASSERT_TRUE(Bus().isConnected());
        ASSERT_TRUE(dir_.isValid());
        QFile asoundrc(dir_.filePath(".asoundrc"));
        ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write("pcm.!default { type null }\n");
        asoundrc.close();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", dir_.path());
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env_.insert("XDG_RUNTIME_DIR", dir_.path());
        env_.insert("LC_ALL", "C");
        // Each test starts alone on the bus.
        ASSERT_TRUE(WaitFor([] { return Generators().isEmpty(); }, 10000)) << qPrintable(Generators().join(' '));
    }

    // Ends every generator on the bus, those that generators started too.
    void TearDown() override {
        for (const QString& name : Generators()) {
            const qint64 pid = remote::OwnerPid(Bus(), name).Value.toLongLong();
            if (pid > 0 && pid != QCoreApplication::applicationPid()) ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        for (const auto& process : processes_)
            if (!process->waitForFinished(10000)) process->kill();
        processes_.clear();
        EXPECT_TRUE(WaitFor([] { return Generators().isEmpty(); }, 10000));
    }

    // Starts a generator and waits until it is on the bus; with `shown`
    // also until its window carries the generator title.
    QString Start(const QString& program, const QStringList& arguments, bool shown = true,
                  const QProcessEnvironment& env = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env.isEmpty() ? env_ : env);
        process->setWorkingDirectory(dir_.path());
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        const QString name = remote::GeneratorName(process->processId());
        processes_.push_back(std::move(process));
        EXPECT_TRUE(WaitFor([&] { return Generators().contains(name); })) << qPrintable(name);
        if (shown) {
            EXPECT_TRUE(WaitFor([&] { return Title(name) == remote::GeneratorTitle(); }))
                << qPrintable(Title(name));
        }
        return name;
    }
    QString StartOrv(const QStringList& arguments = {}, bool shown = true,
                     const QProcessEnvironment& env = {}) {
        return Start(QStringLiteral(ORV_PROGRAM), arguments, shown, env);
    }
    QString StartPeer() { return Start(QStringLiteral(ORV_PEER), {QStringLiteral("--stdin")}); }

    QProcess* Process(const QString& name) {
        for (const auto& process : processes_)
            if (remote::GeneratorName(process->processId()) == name) return process.get();
        return nullptr;
    }

    // Has the peer carry out the command; true once it says it has.
    bool Press(const QString& peer, const QString& command, int ms = 20000) {
        QProcess* process = Process(peer);
        process->write((command + QLatin1Char('\n')).toUtf8());
        const bool done = WaitFor([&] { return process->canReadLine(); }, ms);
        return done && process->readLine().trimmed() == "done " + command.section(' ', 0, 0).toUtf8();
    }

    static QVariant Property(const QString& name, const char* property) {
        const remote::Reply reply = remote::ReadProperty(Bus(), name, QString::fromLatin1(property));
        EXPECT_TRUE(reply.Ok()) << qPrintable(name) << ": " << qPrintable(reply.Error);
        return reply.Value;
    }
    static QString Title(const QString& name) { return Property(name, "Title").toString(); }
    static bool Running(const QString& name) { return Property(name, "Running").toBool(); }
    static bool Paused(const QString& name) { return Property(name, "Paused").toBool(); }
    static QMap<QString, QString> Controls(const QString& name) {
        return qdbus_cast<QMap<QString, QString>>(Property(name, "Controls"));
    }

    Outcome Orvctl(const QStringList& arguments, const QProcessEnvironment& env = {}) {
        QProcess process;
        process.setProcessEnvironment(env.isEmpty() ? env_ : env);
        process.start(QStringLiteral(ORVCTL), arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString Script(const QByteArray& lines) {
        const QString path = dir_.filePath("run.ovs");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("rem ORV Script File for Version 3.2\r\n" + lines);
        return path;
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(GeneratorProcessTest, SyncedCommandsReachEveryGeneratorWindowOnce) {
    const QString peer = StartPeer();
    const QString a = StartOrv();
    const QString b = StartOrv();
    // Never activated: its title stays "Orvana ".
    const QString script = StartOrv({Script("delay 600\r\n")}, false);
    EXPECT_EQ(Title(script), "Orvana ");
    StandIn titled(remote::GeneratorTitle(), 1);
    StandIn older(QStringLiteral("Orvana 3.20"), 2);
    StandIn longer(remote::GeneratorTitle() + QString(300, QLatin1Char(' ')), 3);
    PropertyLog log;

    ASSERT_TRUE(Press(peer, "sync"));
    ASSERT_TRUE(Press(peer, "on"));
    // Every receiver has started before the broadcast returned.
    for (const QString& name : {peer, a, b}) EXPECT_TRUE(Running(name)) << qPrintable(name);
    EXPECT_FALSE(Running(script));
    EXPECT_EQ(titled.Received, std::vector<int>{kMsgOn});
    EXPECT_TRUE(older.Received.empty());
    EXPECT_TRUE(longer.Received.empty());

    // Pause toggles: a second delivery would undo the first.
    log.Clear();
    ASSERT_TRUE(Press(peer, "pause"));
    for (const QString& name : {peer, a, b}) EXPECT_TRUE(Paused(name)) << qPrintable(name);
    ASSERT_TRUE(Press(peer, "pause"));
    for (const QString& name : {peer, a, b}) {
        EXPECT_FALSE(Paused(name)) << qPrintable(name);
        EXPECT_TRUE(WaitFor([&] { return log.Of(name, "Paused").size() == 2; }));
        EXPECT_EQ(log.Of(name, "Paused"), (QList<bool>{true, false})) << qPrintable(name);
        EXPECT_TRUE(Running(name));
    }
    EXPECT_FALSE(Paused(script));
    EXPECT_TRUE(log.Of(script, "Paused").isEmpty());
    EXPECT_EQ(titled.Received, (std::vector<int>{kMsgOn, kMsgPause, kMsgPause}));

    ASSERT_TRUE(Press(peer, "off"));
    for (const QString& name : {peer, a, b}) {
        EXPECT_FALSE(Running(name)) << qPrintable(name);
        EXPECT_TRUE(WaitFor([&] { return log.Of(name, "Running") == QList<bool>{false}; }));
    }
}

TEST_F(GeneratorProcessTest, OnWithoutSyncStartsOnlyThatGenerator) {
    const QString peer = StartPeer();
    const QString other = StartOrv();
    StandIn titled(remote::GeneratorTitle(), 1);
    ASSERT_TRUE(Press(peer, "on"));
    EXPECT_TRUE(Running(peer));
    EXPECT_FALSE(Running(other));
    EXPECT_TRUE(titled.Received.empty());
}

// Each waits for the other while the other waits for it; both answer.
TEST_F(GeneratorProcessTest, TwoGeneratorsBroadcastingAtOnceBothFinish) {
    const QString first = StartPeer();
    const QString second = StartPeer();
    const QString third = StartOrv();
    PropertyLog log;
    ASSERT_TRUE(Press(first, "sync"));
    ASSERT_TRUE(Press(second, "sync"));
    Process(first)->write("pause 25\n");
    Process(second)->write("pause 25\n");
    for (const QString& peer : {first, second}) {
        QProcess* process = Process(peer);
        ASSERT_TRUE(WaitFor([&] { return process->canReadLine(); }, 60000)) << qPrintable(peer);
        EXPECT_EQ(process->readLine().trimmed(), "done pause");
    }
    // 50 toggles each.
    for (const QString& name : {first, second, third}) {
        EXPECT_FALSE(Paused(name)) << qPrintable(name);
        EXPECT_TRUE(WaitFor([&] { return log.Of(name, "Paused").size() == 50; }))
            << qPrintable(name) << " " << log.Of(name, "Paused").size();
    }
}

// The script runner's waits serve messages: a generator running a script
// is driven while the script runs.
TEST_F(GeneratorProcessTest, AScriptRunningGeneratorIsReachedByName) {
    const QString script = StartOrv({Script("delay 600\r\n")}, false);
    const Outcome freq = Orvctl({"--to", script.mid(QString::fromLatin1(kNamePrefix).size()), "freq", "440"});
    EXPECT_EQ(freq.Code, 0) << qPrintable(freq.Err);
    EXPECT_EQ(Controls(script).value("fEdit"), "440");
    EXPECT_EQ(Process(script)->state(), QProcess::Running);
    // Without --to it is passed over for its title.
    const Outcome on = Orvctl({"on"});
    EXPECT_EQ(on.Code, 1);
    EXPECT_EQ(on.Err, "orvctl: no generator window titled \"Orvana 3.21\" is open (1 passed over; "
                      "--to reaches one of them)\n");
    EXPECT_FALSE(Running(script));
}

// The export serves messages at its progress points: one reaches the
// generator while its file is being written.
TEST_F(GeneratorProcessTest, AnExportingGeneratorIsReached) {
    const QString peer = StartPeer();
    ASSERT_TRUE(remote::SendMessage(Bus(), peer, kMsgDuration, 18000, 0).Ok());   // half an hour
    const QString file = dir_.filePath("tone.wav");
    Process(peer)->write(("export " + file + "\n").toUtf8());
    // The export has its new file open until it is complete.
    ASSERT_TRUE(WaitFor([&] {
        return test::HasFileOpenIn(static_cast<pid_t>(Process(peer)->processId()),
                                   QFile::encodeName(dir_.path()).toStdString());
    }));
    EXPECT_TRUE(remote::SendMessage(Bus(), peer, kMsgFrequency, 44000, 0).Ok());
    EXPECT_EQ(Controls(peer).value("fEdit"), "440");
    EXPECT_FALSE(Process(peer)->canReadLine()) << "the export had ended";
    ASSERT_TRUE(WaitFor([&] { return Process(peer)->canReadLine(); }, 120000));
    EXPECT_EQ(Process(peer)->readLine().trimmed(), "done export");
}

TEST_F(GeneratorProcessTest, OrvctlChangesWhatTheGeneratorReports) {
    // The generator writes numbers with its own separator, orvctl reads ".".
    QProcessEnvironment german = env_;
    german.insert("LC_ALL", "de_DE.UTF-8");
    const QString generator = StartOrv({}, true, german);
    const QString pid = generator.mid(QString::fromLatin1(kNamePrefix).size());

    const struct {
        QStringList arguments;
        const char* control;
        const char* value;
    } cases[] = {
        {{"freq", "1.5"}, "fEdit", "1,5"},
        {{"freq", "440"}, "fEdit", "440"},
        {{"page", "sweep"}, "SignalType", "1"},
        {{"start", "20"}, "fInit", "20"},
        {{"final", "20000.25"}, "fFinal", "20000,25"},
        {{"duration", "2.5"}, "Duration", "2,5"},
        {{"log", "on"}, "Logarithmic", "1"},
        {{"channels", "stereo"}, "mono", "0"},
        {{"phase", "90"}, "PhaseEdit", "90"},
        {{"amplitude", "-6"}, "Amplitude", "-6"},
        {{"mod", "on"}, "ModulationOn", "1"},
        {{"mod-function", "square", "triangle"}, "ModFunctionRight", "3"},
        {{"mod-depth", "50", "25"}, "ModDepthRightEdit", "25"},
        {{"waveform", "triangle"}, "WaveForm", "2"},
        {{"device", "default"}, "WaveDevice", "0"},
        {{"store", "3"}, "fEdit", "440"},
        {{"freq", "1000"}, "fEdit", "1000"},
        {{"recall", "3"}, "fEdit", "440"},
        {{"sync", "on"}, "chkSync", "1"},
        {{"raw", "1027", "0", "0"}, "chkSync", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(' ')));
        const Outcome run = Orvctl(c.arguments, german);
        EXPECT_EQ(run.Code, 0) << qPrintable(run.Err);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(Controls(generator).value(c.control), c.value);
    }

    EXPECT_EQ(Orvctl({"on"}).Code, 0);
    EXPECT_TRUE(Running(generator));
    const Outcome list = Orvctl({"list"});
    EXPECT_EQ(list.Code, 0);
    EXPECT_EQ(list.Out, QStringLiteral("%1\t%2\t\"Orvana 3.21\"\trunning\n").arg(generator, pid));
    const Outcome status = Orvctl({"status"});
    EXPECT_EQ(status.Code, 0);
    EXPECT_TRUE(status.Out.startsWith(generator + " \"Orvana 3.21\" running\n")) << qPrintable(status.Out);
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  WaveForm +2 \\(Triangular\\)\n")))
        << qPrintable(status.Out);
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  fEdit +440\n")));
    EXPECT_EQ(Orvctl({"pause"}).Code, 0);
    EXPECT_TRUE(Orvctl({"list"}).Out.endsWith("\trunning, paused\n"));
    EXPECT_EQ(Orvctl({"--to", pid, "off"}).Code, 0);
    EXPECT_FALSE(Running(generator));

    // Wrong arguments change nothing.
    const QMap<QString, QString> before = Controls(generator);
    const struct {
        QStringList arguments;
        const char* error;
    } wrong[] = {
        {{"recall", "7"}, "orvctl: recall: \"7\" is not a memory (1 to 4)\n"},
        {{"freq", "abc"}, "orvctl: freq: \"abc\" is not a number\n"},
        {{"freq", "1,5"}, "orvctl: freq: \"1,5\" is not a number\n"},
        {{"bogus"}, "orvctl: unknown command \"bogus\" (see orvctl --help)\n"},
    };
    for (const auto& c : wrong) {
        const Outcome run = Orvctl(c.arguments, german);
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(run.Err, c.error);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(Controls(generator), before);
}

TEST_F(GeneratorProcessTest, OrvctlWithoutAGeneratorFailsCleanly) {
    const struct {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{"on"}, "orvctl: no generator is running\n"},
        {{"list"}, "orvctl: no generator is running\n"},
        {{"status"}, "orvctl: no generator is running\n"},
        {{"--to", "1", "on"}, "orvctl: no generator org.kelvane.Orvana.Generator1 on the session bus\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(' ')));
        const Outcome run = Orvctl(c.arguments);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, c.error);
    }
    QProcessEnvironment noBus = env_;
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.filePath("no-bus"));
    const Outcome run = Orvctl({"on"}, noBus);
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.startsWith("orvctl: no D-Bus session bus (")) << qPrintable(run.Err);
    EXPECT_EQ(run.Err.count('\n'), 1);
    const Outcome help = Orvctl({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: orvctl [--to NAME|PID] COMMAND [ARGUMENT...]\n"));
}

TEST_F(GeneratorProcessTest, WithoutABusAGeneratorSaysSoOnceAndRuns) {
    QProcessEnvironment noBus = env_;
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.filePath("no-bus"));
    QProcess orv;
    orv.setProcessEnvironment(noBus);
    orv.start(QStringLiteral(ORV_PROGRAM), {});
    ASSERT_TRUE(orv.waitForStarted(10000));
    QByteArray err;
    const QByteArray line = "orv: not on the D-Bus session bus (";
    ASSERT_TRUE(WaitFor([&] {
        err += orv.readAllStandardError();
        return err.contains(line);
    }));
    // It runs on; SIGTERM closes its window as usual.
    EXPECT_EQ(orv.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(orv.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return orv.state() == QProcess::NotRunning; }));
    EXPECT_EQ(orv.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orv.exitCode(), 0);
    err += orv.readAllStandardError();
    EXPECT_EQ(err.count(line), 1) << err.constData();
}

TEST_F(GeneratorProcessTest, CtrlNStartsAFurtherGeneratorWithoutParameters) {
    const QString peer = StartPeer();
    ASSERT_TRUE(Press(peer, "new"));
    QString started;
    ASSERT_TRUE(WaitFor([&] {
        for (const QString& name : Generators())
            if (name != peer) started = name;
        return !started.isEmpty();
    }));
    const qint64 pid = remote::OwnerPid(Bus(), started).Value.toLongLong();
    EXPECT_EQ(started, remote::GeneratorName(pid));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = cmdline.readAll().split('\0');
    EXPECT_EQ(words.value(0), QFile::encodeName(QStringLiteral(ORV_PEER)));
    EXPECT_TRUE(words.size() == 1 || (words.size() == 2 && words[1].isEmpty()));
}

}  // namespace
}  // namespace orv

#include "GeneratorProcessTest.moc"
