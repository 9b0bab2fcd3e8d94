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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "common/MonotonicClock.h"
#include "remote/GeneratorBus.h"
#include "tests/OpenFiles.h"

// Failures show the texts, not their UTF-16 units.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}
QT_END_NAMESPACE

namespace orv {
namespace {

QDBusConnection Bus()
{
    return QDBusConnection::sessionBus();
}

// Bounded; serves this process's events meanwhile, so its stand-in
// generators answer the calls that reach them.
bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

QStringList Generators()
{
    return remote::ListGenerators(Bus()).Value.toStringList();
}

// A window of another program that carries a title, on a connection of its
// own; it notes every message that reaches it, and answers it, answers with
// an error, or never answers. One that answers slowly, as a generator on a
// busy machine does, gives its title only after kSlowAnswer and takes part
// in a synchronised ON, noting when the first step reached it and the
// switch time it was given.
class StandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvane.Orvana.Generator")
    Q_PROPERTY(QString Title READ Title)

public:
    enum class Answer { Done, Error, Never, Slowly };
    static constexpr std::chrono::milliseconds kSlowAnswer{100};

    StandIn(const QString& title, int id, Answer answer = Answer::Done)
        : title_(title),
          answer_(answer),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("stand-in %1").arg(id))),
          name_(remote::GeneratorName(990000 + id))
    {
        bus_.registerObject(QLatin1String(kObjectPath), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        bus_.registerService(name_);
    }
    ~StandIn() override
    {
        bus_.unregisterService(name_);
        bus_.unregisterObject(QLatin1String(kObjectPath));
        QDBusConnection::disconnectFromBus(bus_.name());
    }
    QString Title() const
    {
        if (answer_ == Answer::Slowly)
            QThread::msleep(static_cast<unsigned long>(kSlowAnswer.count()));
        return title_;
    }
    const QString& Name() const { return name_; }

    std::vector<int> Received;
    std::vector<int> Prepared;
    int64_t PreparedAtNs = 0;
    int64_t SwitchAtNs = 0;

public slots:
    void Message(int number, int, int, const QDBusMessage& call)
    {
        Received.push_back(number);
        if (answer_ == Answer::Done)
            return;
        call.setDelayedReply(true);
        if (answer_ == Answer::Error)
            bus_.send(
                call.createErrorReply(QStringLiteral("org.example.Broken"), QStringLiteral("out of order")));
    }
    // Knows the first step of a synchronised ON or Pause but takes no part
    // in it (but one that answers slowly), so the plain message follows; one that never answers never
    // answers this either.
    bool Prepare(int number, const QDBusMessage& call)
    {
        Prepared.push_back(number);
        PreparedAtNs = MonotonicNanoseconds();
        if (answer_ == Answer::Never)
            call.setDelayedReply(true);
        return answer_ == Answer::Slowly;
    }
    void Release(int, qlonglong atNs) { SwitchAtNs = atNs; }

private:
    QString title_;
    Answer answer_;
    QDBusConnection bus_;
    QString name_;
};

// Every PropertiesChanged the generators send.
class PropertyLog : public QObject {
    Q_OBJECT
public:
    PropertyLog()
    {
        Bus().connect(QString(), QLatin1String(kObjectPath),
                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                      this, SLOT(Changed(QDBusMessage)));
    }
    // The values `property` took, as the generator `name` announced them.
    QList<bool> Of(const QString& name, const QString& property) const
    {
        const QString owner = Bus().interface()->serviceOwner(name);
        QList<bool> values;
        for (const auto& [sender, changed] : entries_)
            if (sender == owner && changed.contains(property))
                values << changed[property].toBool();
        return values;
    }
    void Clear() { entries_.clear(); }

public slots:
    void Changed(const QDBusMessage& message)
    {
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
    void SetUp() override
    {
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
        ASSERT_TRUE(WaitFor([] { return Generators().isEmpty(); }, 10000))
            << qPrintable(Generators().join(' '));
    }

    // Ends every generator on the bus, those that generators started too.
    void TearDown() override
    {
        for (const QString& name : Generators()) {
            const qint64 pid = remote::OwnerPid(Bus(), name).Value.toLongLong();
            if (pid > 0 && pid != QCoreApplication::applicationPid())
                ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        for (const auto& process : processes_)
            if (!process->waitForFinished(10000))
                process->kill();
        processes_.clear();
        EXPECT_TRUE(WaitFor([] { return Generators().isEmpty(); }, 10000));
    }

    // Starts a generator and waits until it is on the bus; with `shown`
    // also until its window carries the generator title.
    QString Start(const QString& program, const QStringList& arguments, bool shown = true,
                  const QProcessEnvironment& env = {})
    {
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
                     const QProcessEnvironment& env = {})
    {
        return Start(QStringLiteral(ORV_PROGRAM), arguments, shown, env);
    }
    QString StartPeer() { return Start(QStringLiteral(ORV_PEER), {QStringLiteral("--stdin")}); }

    QProcess* Process(const QString& name)
    {
        for (const auto& process : processes_)
            if (remote::GeneratorName(process->processId()) == name)
                return process.get();
        return nullptr;
    }

    // Has the peer carry out the command; true once it says it has.
    bool Press(const QString& peer, const QString& command, int ms = 20000)
    {
        QProcess* process = Process(peer);
        process->write((command + QLatin1Char('\n')).toUtf8());
        const bool done = WaitFor([&] { return process->canReadLine(); }, ms);
        return done && process->readLine().trimmed() == "done " + command.section(' ', 0, 0).toUtf8();
    }

    static QVariant Property(const QString& name, const char* property)
    {
        const remote::Reply reply = remote::ReadProperty(Bus(), name, QString::fromLatin1(property));
        EXPECT_TRUE(reply.Ok()) << qPrintable(name) << ": " << qPrintable(reply.Error);
        return reply.Value;
    }
    static QString Title(const QString& name) { return Property(name, "Title").toString(); }
    static bool Running(const QString& name) { return Property(name, "Running").toBool(); }
    static bool Paused(const QString& name) { return Property(name, "Paused").toBool(); }
    static QMap<QString, QString> Controls(const QString& name)
    {
        return qdbus_cast<QMap<QString, QString>>(Property(name, "Controls"));
    }

    Outcome Orvctl(const QStringList& arguments, const QProcessEnvironment& env = {},
                   const QString& output = {})
    {
        QProcess process;
        process.setProcessEnvironment(env.isEmpty() ? env_ : env);
        if (!output.isEmpty())
            process.setStandardOutputFile(output);
        process.start(QStringLiteral(ORVCTL), arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString Script(const QByteArray& lines)
    {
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

TEST_F(GeneratorProcessTest, SyncedCommandsReachEveryGeneratorWindowOnce)
{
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
    for (const QString& name : {peer, a, b})
        EXPECT_TRUE(Running(name)) << qPrintable(name);
    EXPECT_FALSE(Running(script));
    EXPECT_EQ(titled.Received, std::vector<int>{kMsgOn});
    EXPECT_TRUE(older.Received.empty());
    EXPECT_TRUE(longer.Received.empty());

    // Pause toggles: a second delivery would undo the first.
    log.Clear();
    ASSERT_TRUE(Press(peer, "pause"));
    for (const QString& name : {peer, a, b})
        EXPECT_TRUE(Paused(name)) << qPrintable(name);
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

TEST_F(GeneratorProcessTest, OnWithoutSyncStartsOnlyThatGenerator)
{
    const QString peer = StartPeer();
    const QString other = StartOrv();
    StandIn titled(remote::GeneratorTitle(), 1);
    ASSERT_TRUE(Press(peer, "on"));
    EXPECT_TRUE(Running(peer));
    EXPECT_FALSE(Running(other));
    EXPECT_TRUE(titled.Received.empty());
}

// Each waits for the other while the other waits for it; both answer.
TEST_F(GeneratorProcessTest, TwoGeneratorsBroadcastingAtOnceBothFinish)
{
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
TEST_F(GeneratorProcessTest, AScriptRunningGeneratorIsReachedByName)
{
    const QString script = StartOrv({Script("delay 600\r\n")}, false);
    const Outcome freq = Orvctl({"--to", script.mid(QString::fromLatin1(kNamePrefix).size()), "freq", "440"});
    EXPECT_EQ(freq.Code, 0) << qPrintable(freq.Err);
    EXPECT_EQ(Controls(script).value("fEdit"), "440");
    EXPECT_EQ(Process(script)->state(), QProcess::Running);
    // Without --to it is passed over for its title.
    const Outcome on = Orvctl({"on"});
    EXPECT_EQ(on.Code, 1);
    EXPECT_EQ(on.Err,
              "orvctl: no generator window titled \"Orvana 3.21\" is open (1 passed over; "
              "--to reaches one of them)\n");
    EXPECT_FALSE(Running(script));
}

// The export serves messages at its progress points: one reaches the
// generator while its file is being written.
TEST_F(GeneratorProcessTest, AnExportingGeneratorIsReached)
{
    const QString peer = StartPeer();
    ASSERT_TRUE(remote::SendMessage(Bus(), peer, kMsgDuration, 18000, 0).Ok());  // half an hour
    const QString file = dir_.filePath("tone.wav");
    Process(peer)->write(("export " + file + "\n").toUtf8());
    ASSERT_TRUE(WaitFor([&] { return Process(peer)->canReadLine(); }));
    EXPECT_EQ(Process(peer)->readLine().trimmed(), "exporting");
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

TEST_F(GeneratorProcessTest, OrvctlChangesWhatTheGeneratorReports)
{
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
        {{"final", "10000.25"}, "fFinal", "10000,25"},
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
    // In the user's words, not the controls' names.
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  waveform +triangle\n")))
        << qPrintable(status.Out);
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  frequency +440 Hz\n")));
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  channels +stereo\n")));
    EXPECT_TRUE(status.Out.contains(QRegularExpression("\n  amplitude +-6 dBFS\n")));
    EXPECT_FALSE(status.Out.contains("fEdit"));
    EXPECT_FALSE(status.Out.contains("Lefttick"));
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
        {{"raw", "1049", "0", "0"}, "orvctl: raw: \"1049\" is not a control message number (1024 to 1048)\n"},
        {{"--to", pid, "--to", pid, "on"}, "orvctl: --to is given twice\n"},
        // What the user typed comes back with its control characters escaped.
        {{"freq", "\x1b[2J\x1b]0;x\x07"}, "orvctl: freq: \"\\e[2J\\e]0;x\\x07\" is not a number\n"},
        {{"\x1b[31mred"}, "orvctl: unknown command \"\\e[31mred\" (see orvctl --help)\n"},
    };
    for (const auto& c : wrong) {
        const Outcome run = Orvctl(c.arguments, german);
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(run.Err, c.error);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(Controls(generator), before);
}

// A list or status that could not be written is no success.
TEST_F(GeneratorProcessTest, OrvctlFailsWhenItsOutputCannotBeWritten)
{
    StartOrv();
    for (const QString& command : {QStringLiteral("list"), QStringLiteral("status")}) {
        SCOPED_TRACE(qPrintable(command));
        EXPECT_EQ(Orvctl({command}).Code, 0);
        const Outcome full = Orvctl({command}, {}, QStringLiteral("/dev/full"));
        EXPECT_EQ(full.Code, 1);
        EXPECT_EQ(full.Err, "orvctl: cannot write to standard output: No space left on device\n");
    }
}

TEST_F(GeneratorProcessTest, OrvctlWithoutAGeneratorFailsCleanly)
{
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
    EXPECT_TRUE(help.Out.contains("  freq HZ                     constant frequency in hertz"));
    // Neither a bus nor a display is needed to say the version.
    QProcessEnvironment bare = noBus;
    bare.remove("DISPLAY");
    bare.remove("WAYLAND_DISPLAY");
    bare.remove("QT_QPA_PLATFORM");
    const Outcome version = Orvctl({"--version"}, bare);
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, "orvctl (Orvana) 3.21\n");
    EXPECT_EQ(version.Err, "");
}

TEST_F(GeneratorProcessTest, WithoutABusAGeneratorSaysSoOnceAndRuns)
{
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

// Has the peer say what its window shows of its last synchronised command.
QString ReportOf(QProcess* peer)
{
    peer->write("report\n");
    if (!WaitFor([&] { return peer->canReadLine(); }))
        return "no answer";
    const QString report = QString::fromUtf8(peer->readLine().trimmed());
    WaitFor([&] { return peer->canReadLine(); });
    peer->readLine();  // "done report"
    return report;
}

// A stopped generator (SIGSTOP) holds nobody: orvctl and the windows go on
// with the others and say which one did not answer; once it runs again it
// carries out what it was sent meanwhile.
TEST_F(GeneratorProcessTest, AStoppedGeneratorIsReportedAndTheOthersGoOn)
{
    const QString peer = StartPeer();
    const QString other = StartOrv();
    const QString stopped = StartOrv();
    const pid_t stoppedPid = static_cast<pid_t>(Process(stopped)->processId());
    ASSERT_EQ(::kill(stoppedPid, SIGSTOP), 0);
    const auto resume = qScopeGuard([&] { ::kill(stoppedPid, SIGCONT); });
    const QString notAsked = "orvctl: " + stopped + ": did not answer within 2 s; the message was not sent\n";

    QElapsedTimer clock;
    clock.start();
    const Outcome on = Orvctl({"on"});
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(on.Code, 1);
    // Generators of earlier tests may still be leaving the bus and be
    // reported too; these three are reported as they must be.
    const auto reports = [&](const QString& err, const QString& line) {
        EXPECT_EQ(err.count(line), 1) << qPrintable(err);
        EXPECT_FALSE(err.contains(peer)) << qPrintable(err);
        EXPECT_FALSE(err.contains(other)) << qPrintable(err);
    };
    reports(on.Err, notAsked);
    EXPECT_TRUE(Running(peer));
    EXPECT_TRUE(Running(other));

    const Outcome list = Orvctl({"list"});
    EXPECT_EQ(list.Code, 1);
    reports(list.Err, "orvctl: " + stopped + ": did not answer within 2 s\n");
    EXPECT_EQ(list.Out.count('\n'), 2) << qPrintable(list.Out);

    // The window's synchronised OFF, its sender included.
    ASSERT_TRUE(Press(peer, "sync"));
    clock.restart();
    ASSERT_TRUE(Press(peer, "off"));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(Running(peer));
    EXPECT_FALSE(Running(other));
    const QString shortName = stopped.mid(QStringLiteral("org.kelvane.Orvana.").size());
    EXPECT_EQ(ReportOf(Process(peer)),
              "report " + shortName + ": did not answer within 2 s; the message was not sent");

    clock.restart();
    const Outcome freq = Orvctl({"--to", QString::number(stoppedPid), "freq", "500"});
    EXPECT_LT(clock.elapsed(), 12000);
    EXPECT_EQ(freq.Code, 1);
    EXPECT_EQ(freq.Err,
              "orvctl: " + stopped + ": did not answer within 5 s; it may still carry the message out\n")
        << qPrintable(freq.Err);
    ASSERT_EQ(::kill(stoppedPid, SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return Controls(stopped).value("fEdit") == "500"; }));

    // Answering again, it takes part again, and the window's report clears.
    ASSERT_TRUE(Press(peer, "on"));
    EXPECT_TRUE(Running(stopped));
    EXPECT_EQ(ReportOf(Process(peer)), "report");
}

// Windows of other programs that carry the title: one that answers with an
// error and one that never answers are reported, the generators are reached.
TEST_F(GeneratorProcessTest, WindowsThatFailOrNeverAnswerAreReported)
{
    const QString a = StartOrv();
    const QString b = StartOrv();
    {
        StandIn broken(remote::GeneratorTitle(), 1, StandIn::Answer::Error);
        const Outcome on = Orvctl({"on"});
        EXPECT_EQ(on.Code, 1);
        EXPECT_EQ(on.Err, "orvctl: " + broken.Name() + ": out of order\n") << qPrintable(on.Err);
        EXPECT_EQ(broken.Received, std::vector<int>{kMsgOn});
        EXPECT_TRUE(Running(a));
        EXPECT_TRUE(Running(b));
    }
    StandIn silent(remote::GeneratorTitle(), 2, StandIn::Answer::Never);
    QElapsedTimer clock;
    clock.start();
    const Outcome off = Orvctl({"off"});
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(off.Code, 1);
    EXPECT_EQ(off.Err, "orvctl: " + silent.Name() +
                           ": did not answer within 5 s; it may still carry the message out\n")
        << qPrintable(off.Err);
    EXPECT_EQ(silent.Received, std::vector<int>{kMsgOff});
    EXPECT_FALSE(Running(a));
    EXPECT_FALSE(Running(b));
}

// A window that never answers the first step of a synchronised ON is
// reported and does not keep the generators from starting.
TEST_F(GeneratorProcessTest, AWindowThatNeverPreparesHoldsNobody)
{
    const QString a = StartOrv();
    StandIn silent(remote::GeneratorTitle(), 3, StandIn::Answer::Never);
    const QString b = StartOrv();
    QElapsedTimer clock;
    clock.start();
    const Outcome on = Orvctl({"on"});
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(on.Code, 1);
    EXPECT_EQ(on.Err.count("orvctl: " + silent.Name() +
                           ": did not answer within 5 s; it may still carry the message out\n"),
              1)
        << qPrintable(on.Err);
    EXPECT_EQ(silent.Prepared, std::vector<int>{kMsgOn});
    EXPECT_TRUE(silent.Received.empty());
    EXPECT_TRUE(Running(a));
    EXPECT_TRUE(Running(b));
}

// A generator that answers slowly gets its switch time far enough ahead for
// the release to reach it first: at least four of its answer times after
// its first step.
TEST_F(GeneratorProcessTest, ASlowGeneratorGetsItsSwitchTimeFourAnswersAhead)
{
    StandIn slow(remote::GeneratorTitle(), 1, StandIn::Answer::Slowly);
    const Outcome on = Orvctl({"on"});
    EXPECT_EQ(on.Code, 0) << qPrintable(on.Err);
    EXPECT_EQ(slow.Prepared, std::vector<int>{kMsgOn});
    ASSERT_NE(slow.SwitchAtNs, 0) << "No release reached the generator";
    const auto ahead = std::chrono::nanoseconds(slow.SwitchAtNs - slow.PreparedAtNs);
    EXPECT_GE(ahead, 4 * StandIn::kSlowAnswer) << ahead.count() << " ns";
}

// A window passed over for its title, listed before a generator, does not
// keep the command from the generators after it.
TEST_F(GeneratorProcessTest, APassedOverWindowListedFirstStopsNobody)
{
    const QString peer = StartPeer();
    const QString other = StartOrv();
    std::vector<std::unique_ptr<StandIn>> older;
    const auto listedFirst = [&] {
        const QStringList names = Generators();
        return names.indexOf(older.back()->Name()) < std::max(names.indexOf(peer), names.indexOf(other));
    };
    for (int id = 1; id <= 30; ++id) {
        older.push_back(std::make_unique<StandIn>(QStringLiteral("Orvana 3.20"), id));
        if (WaitFor([&] { return Generators().contains(older.back()->Name()); }) && listedFirst())
            break;
    }
    ASSERT_TRUE(listedFirst()) << qPrintable(Generators().join(' '));

    const Outcome on = Orvctl({"on"});
    EXPECT_EQ(on.Code, 0) << qPrintable(on.Err);
    EXPECT_TRUE(Running(peer));
    EXPECT_TRUE(Running(other));
    ASSERT_TRUE(Press(peer, "sync"));
    ASSERT_TRUE(Press(peer, "off"));
    EXPECT_FALSE(Running(peer));
    EXPECT_FALSE(Running(other));
    for (const auto& window : older)
        EXPECT_TRUE(window->Received.empty());
}

// A value the generator does not have is ignored, and orvctl says so.
TEST_F(GeneratorProcessTest, AnIgnoredCommandIsReported)
{
    const QString generator = StartOrv();
    const QString pid = generator.mid(QString::fromLatin1(kNamePrefix).size());
    const QMap<QString, QString> before = Controls(generator);
    const Outcome device = Orvctl({"device", "99"});
    EXPECT_EQ(device.Code, 1);
    // Generators of earlier tests may still be leaving the bus: this one
    // is reported once.
    EXPECT_TRUE(device.Err.contains("orvctl: " + generator + ": ignored: no output device 99 ("))
        << qPrintable(device.Err);
    EXPECT_EQ(device.Err.count(generator), 1) << qPrintable(device.Err);
    const Outcome wave = Orvctl({"--to", pid, "raw", "1046", "9", "0"});
    EXPECT_EQ(wave.Code, 1);
    EXPECT_EQ(wave.Err, "orvctl: " + generator + ": ignored: no waveform 9 (0 to 4)\n");
    EXPECT_EQ(Controls(generator), before);
    // What the field allows is what the message sets.
    const Outcome amplitude = Orvctl({"raw", "1040", "20", "0"});
    EXPECT_EQ(amplitude.Code, 0) << qPrintable(amplitude.Err);
    EXPECT_EQ(Controls(generator).value("Amplitude"), "0");
    EXPECT_EQ(Controls(generator).value("barAmplitude"), "0");
}

TEST_F(GeneratorProcessTest, CtrlNStartsAFurtherGeneratorWithoutParameters)
{
    const QString peer = StartPeer();
    ASSERT_TRUE(Press(peer, "new"));
    QString started;
    ASSERT_TRUE(WaitFor([&] {
        for (const QString& name : Generators())
            if (name != peer)
                started = name;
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
