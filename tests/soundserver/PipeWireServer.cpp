/*
 * Runs a private PipeWire graph as child processes and drives it with PipeWire's command-line
 * tools. Start checks that the tools exist and makes an owner-only runtime folder. StartBus then
 * starts a session bus and reads its address, and Launch spawns pipewire, polls pw-cli until it
 * answers, spawns wireplumber, creates the null sink and polls pw-metadata until that sink is the
 * default. Every child and tool gets Environment(), which is built from folder_ and busAddress_,
 * so StartBus must succeed before Launch. Failures go through Fail into error_, and
 * PipeWireRecorder runs pw-record in the same environment, collecting 16-bit stereo.
 */
#include "tests/soundserver/PipeWireServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>

#include "tests/soundserver/PulseServer.h"

namespace orv::test {
namespace {

// Bounds each startup wait at ten seconds; kPollMs is the pause between polls and, scaled, the
// wait for output.
constexpr int kStartTimeoutMs = 10000;
constexpr int kPollMs = 20;

// Sends a terminate request and waits up to 3 s, then kills and waits up to 3 s more; a process
// that is not running is left alone.
void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace

PipeWireServer::~PipeWireServer()
{
    // Ends the session manager and the daemon before the bus whose address both were given.
    StopGraph();
    End(bus_);
}

QString PipeWireServer::Missing()
{
    // Only the first program not found, in this order, is reported.
    for (const char* program :
         {"dbus-daemon", "pipewire", "wireplumber", "pw-cli", "pw-record", "pw-metadata"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral(
                       "%1 is not installed (packages pipewire, pipewire-bin, "
                       "wireplumber, dbus)")
                .arg(QString::fromLatin1(program));
    }
    return {};
}

// Always returns false, so a caller can write `return Fail(...)` and keep the reason for Error().
bool PipeWireServer::Fail(const QString& why)
{
    error_ = why;
    return false;
}

QString PipeWireServer::LogTail() const
{
    QString tail;
    // `name + 1` skips the leading slash, so each section is headed "pipewire.log:"; only a log's
    // last 1500 bytes are kept, and a log that cannot be opened adds nothing.
    for (const char* name : {"/pipewire.log", "/wireplumber.log"}) {
        QFile log(folder_ + QString::fromLatin1(name));
        if (log.open(QIODevice::ReadOnly))
            tail += QString::fromLatin1(name + 1) + QStringLiteral(":\n") +
                    QString::fromLocal8Bit(log.readAll().right(1500));
    }
    return tail;
}

QProcessEnvironment PipeWireServer::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = folder_ + QStringLiteral("/run");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
    // Removing PIPEWIRE_REMOTE stops an inherited value from steering clients away from the graph
    // in this runtime folder.
    env.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    // Empty until StartBus has read the bus's address.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return env;
}

std::optional<QProcessEnvironment> PipeWireServer::GeneratorEnvironment(const QString& home) const
{
    const QDir folder(home);
    // mkpath also creates `home` itself; each call overwrites both files, and any failing mkpath,
    // open or write gives nullopt.
    if (!folder.mkpath(QStringLiteral("config/Kelvane")))
        return std::nullopt;
    for (const auto& [file, text] :
         {std::pair{"config/Kelvane/Orvana.conf", "[General]\nFs=3\nBuffers=2\nBufferSize=2\n"},
          std::pair{".asoundrc", "pcm.!default { type null }\n"}}) {
        QFile out(folder.filePath(QString::fromLatin1(file)));
        if (!out.open(QIODevice::WriteOnly) || out.write(text) < 0)
            return std::nullopt;
    }
    // Built on Environment so generators share the graph and the bus; HOME and XDG_CONFIG_HOME
    // point at `home` so they find the files just written.
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool PipeWireServer::UseInThisProcess() const
{
    const QProcessEnvironment env = Environment();
    // Only the two runtime variables are set here, not the bus address; a failing setenv returns
    // false before PIPEWIRE_REMOTE is touched.
    for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR"}) {
        if (::setenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit().constData(), 1) != 0)
            return false;
    }
    return ::unsetenv("PIPEWIRE_REMOTE") == 0;
}

bool PipeWireServer::Run(const QString& program, const QStringList& arguments, QByteArray* output,
                         int timeoutMs)
{
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(program, arguments);
    // On timeout the tool is killed and given one more second, and error_ names it.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return Fail(program + QStringLiteral(" did not finish"));
    }
    // Output is stored before the exit check, so a tool that ran but failed still leaves its
    // standard output here.
    if (output)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return Fail(program + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(tool.readAllStandardError().right(500)));
    return true;
}

bool PipeWireServer::StartBus()
{
    bus_.setProgram(QStringLiteral("dbus-daemon"));
    // --print-address=1 makes dbus-daemon write its address as one line on standard output, which
    // the loop below reads.
    bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + folder_ + QStringLiteral("/bus")});
    bus_.setStandardErrorFile(folder_ + QStringLiteral("/dbus.log"));
    bus_.start();
    if (!bus_.waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("dbus-daemon could not be started: ") + bus_.errorString());
    QDeadlineTimer deadline(kStartTimeoutMs);
    // A read wait of 200 ms that times out just loops again; it fails only once the daemon has
    // ended or the 10 s deadline has passed.
    while (!bus_.canReadLine()) {
        if (deadline.hasExpired() || !bus_.waitForReadyRead(kPollMs * 10)) {
            if (bus_.state() == QProcess::NotRunning || deadline.hasExpired())
                return Fail(QStringLiteral("dbus-daemon gave no address"));
        }
    }
    // trimmed() drops the line's newline.
    busAddress_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
    return true;
}

bool PipeWireServer::Start(const QString& folder)
{
    if (const QString missing = Missing(); !missing.isEmpty())
        return Fail(missing);
    folder_ = folder;
    const QString runtime = folder + QStringLiteral("/run");
    // The runtime folder is made readable, writable and searchable by its owner alone.
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return Fail(QStringLiteral("cannot create the graph's folder ") + runtime);
    // Launch runs only once the bus has given its address, since Environment() passes that address
    // on.
    return StartBus() && Launch();
}

bool PipeWireServer::Launch()
{
    QProcessEnvironment env = Environment();
    // The session manager keeps its state under these; keep it in the folder.
    env.insert(QStringLiteral("HOME"), folder_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_ + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder_ + QStringLiteral("/state"));
    // Both children append merged output to logs in the folder, so after Restart the same log
    // holds every run; spawn itself does not check that the start worked.
    const auto spawn = [&](const QString& program, const QString& log) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(folder_ + log, QIODevice::Append);
        process->start(program, QStringList{});
        return process;
    };

    daemon_ = spawn(QStringLiteral("pipewire"), QStringLiteral("/pipewire.log"));
    if (!daemon_->waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("pipewire could not be started: ") + daemon_->errorString());
    // One deadline covers both polls below, the pw-cli one and the pw-metadata one, ten seconds in
    // all.
    QDeadlineTimer deadline(kStartTimeoutMs);
    // `pw-cli info 0` fails until the daemon accepts clients; every failed try overwrites error_,
    // which is cleared at the end.
    while (!Run(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")})) {
        if (daemon_->state() == QProcess::NotRunning || deadline.hasExpired())
            return Fail(QStringLiteral("pipewire did not answer:\n") + LogTail());
        QThread::msleep(kPollMs);
    }

    manager_ = spawn(QStringLiteral("wireplumber"), QStringLiteral("/wireplumber.log"));
    if (!manager_->waitForStarted(kStartTimeoutMs))
        return Fail(QStringLiteral("wireplumber could not be started: ") + manager_->errorString());
    // CreateSink has already set error_ when it fails.
    if (!CreateSink(Sink(), QStringLiteral("Orvana test sink")))
        return false;

    // Streams without a target go to the default sink, which the session
    // manager chooses once it has seen the new sink.
    const QByteArray wanted = QStringLiteral("\"name\":\"%1\"").arg(Sink()).toUtf8();
    QByteArray defaults;
    while (!Run(QStringLiteral("pw-metadata"), {QStringLiteral("0"), QStringLiteral("default.audio.sink")},
                &defaults) ||
           !defaults.contains(wanted)) {
        if (manager_->state() == QProcess::NotRunning || deadline.hasExpired())
            return Fail(QStringLiteral("wireplumber did not make the sink the default:\n") + LogTail());
        QThread::msleep(kPollMs);
    }
    // Drops the error left by polls that failed before success.
    error_.clear();
    return true;
}

bool PipeWireServer::CreateSink(const QString& name, const QString& description)
{
    // A null audio sink at kRate with FL and FR channels; object.linger=true keeps the node in the
    // graph after pw-cli disconnects. Run's error_ is appended to the message.
    if (!Run(QStringLiteral("pw-cli"),
             {QStringLiteral("create-node"), QStringLiteral("adapter"),
              QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 "
                             "node.description=\"%2\" media.class=Audio/Sink "
                             "object.linger=true audio.rate=%3 audio.position=[FL FR] }")
                  .arg(name, description)
                  .arg(kRate)}))
        return Fail(QStringLiteral("the null sink could not be created: ") + error_);
    return true;
}

int PipeWireServer::NodeId(const QString& name)
{
    QByteArray dump;
    if (!Run(QStringLiteral("pw-dump"), {}, &dump))
        return -1;
    // A dump that does not parse yields an empty array and so -1; the first node whose props carry
    // that node.name wins.
    for (const QJsonValue& object : QJsonDocument::fromJson(dump).array()) {
        if (object[QStringLiteral("type")] == QStringLiteral("PipeWire:Interface:Node") &&
            object[QStringLiteral("info")][QStringLiteral("props")][QStringLiteral("node.name")] == name)
            return object[QStringLiteral("id")].toInt(-1);
    }
    return -1;
}

bool PipeWireServer::AddSink(const QString& name, const QString& description)
{
    if (!CreateSink(name, description))
        return false;
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls pw-dump every 20 ms for up to ten seconds until the new node is listed.
    while (NodeId(name) < 0) {
        if (deadline.hasExpired())
            return Fail(name + QStringLiteral(" did not appear in the graph"));
        QThread::msleep(kPollMs);
    }
    return true;
}

bool PipeWireServer::RemoveSink(const QString& name)
{
    const int id = NodeId(name);
    if (id < 0)
        return Fail(name + QStringLiteral(" is not in the graph"));
    // Destroys the node by its current id, looked up just before.
    return Run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), QString::number(id)});
}

void PipeWireServer::StopGraph()
{
    // Manager before daemon; either may be null before the first Launch.
    if (manager_)
        End(*manager_);
    if (daemon_)
        End(*daemon_);
}

// SIGKILL is sent directly, without End's terminate step; manager_ is not signalled here and is
// ended by the next StopGraph.
void PipeWireServer::Kill()
{
    if (!daemon_ || daemon_->state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(daemon_->processId()), SIGKILL);
    daemon_->waitForFinished(5000);
}

void PipeWireServer::Freeze()
{
    // SIGSTOP cannot be caught, so the daemon halts without noticing; Thaw's SIGCONT lets it go
    // on.
    if (daemon_ && daemon_->state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(daemon_->processId()), SIGSTOP);
}

void PipeWireServer::Thaw()
{
    if (daemon_ && daemon_->state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(daemon_->processId()), SIGCONT);
}

bool PipeWireServer::Restart()
{
    // The bus and the folder stay, so busAddress_ still holds for the new daemon and manager that
    // Launch spawns.
    StopGraph();
    return Launch();
}

PipeWireRecorder::~PipeWireRecorder()
{
    Stop();
}

bool PipeWireRecorder::Start(const PipeWireServer& server, const QString& spool, const QString& sink)
{
    spool_ = spool;
    CollectOutput(record_, data_, spool_);
    record_.setProcessEnvironment(server.Environment());
    // stream.capture.sink=true records the target sink's monitor; "-" sends the raw s16 stereo at
    // kRate to standard output.
    record_.start(
        QStringLiteral("pw-record"),
        {QStringLiteral("--target"), sink.isEmpty() ? server.Sink() : sink, QStringLiteral("-P"),
         QStringLiteral("{ stream.capture.sink=true }"), QStringLiteral("--format"), QStringLiteral("s16"),
         QStringLiteral("--rate"), QString::number(PipeWireServer::kRate), QStringLiteral("--channels"),
         QStringLiteral("2"), QStringLiteral("--latency"), QStringLiteral("1024"), QStringLiteral("-")});
    if (!record_.waitForStarted(5000)) {
        error_ = QStringLiteral("pw-record could not be started: ") + record_.errorString();
        return false;
    }
    // It asks for the graph's usual quantum: a shorter one makes a busy
    // machine miss cycles, and the recording then misses frames.
    // Linked once the monitor's silence arrives.
    QDeadlineTimer deadline(kStartTimeoutMs);
    // With a spool the file's size shows delivery; without one, data_ is filled by this loop's own
    // reads.
    const auto delivered = [&] { return spool_.isEmpty() ? !data_.isEmpty() : QFileInfo(spool_).size() > 0; };
    while (!delivered()) {
        if (record_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            error_ = QStringLiteral("pw-record delivered nothing: ") +
                     QString::fromLocal8Bit(record_.readAllStandardError().right(500));
            return false;
        }
        // With a spool this only sleeps; otherwise it waits up to 100 ms for output and appends it
        // to data_.
        if (!spool_.isEmpty())
            QThread::msleep(kPollMs);
        else if (record_.waitForReadyRead(kPollMs * 5))
            data_ += record_.readAllStandardOutput();
    }
    return true;
}

void PipeWireRecorder::Stop()
{
    // A recorder that has stopped returns here, so a second Stop, such as the destructor's,
    // appends nothing.
    if (record_.state() == QProcess::NotRunning)
        return;
    record_.terminate();
    if (!record_.waitForFinished(3000)) {
        record_.kill();
        record_.waitForFinished(3000);
    }
    // Appends what is left of the output; Frames() then counts 4 bytes per frame, two 16-bit
    // samples.
    data_ += TakeOutput(record_, spool_);
}

}  // namespace orv::test
