/*
 * Runs a private PulseAudio server for tests and records what is played into it. Start launches
 * pulseaudio with a null sink and a unix socket inside the given folder, then polls it with pactl
 * until it answers. Freeze, Thaw and Kill signal the server process directly, so a test can make
 * it hang or vanish. UsePulseAsDefault points ALSA and the pulse client library in this process at
 * that server. MonitorRecorder runs parec on the sink's monitor and gathers raw 16-bit stereo
 * either in memory or in a spool file.
 */
#include "tests/soundserver/PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdlib>

namespace orv::test {
namespace {

// Applies twice in Start: once to process start-up and once to the answer loop, so a failing start
// can take about twenty seconds.
constexpr int kStartTimeoutMs = 10000;

bool WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as failure, and Truncate replaces any file left by an earlier run.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// True once the server answers a client on its socket.
bool Answers(const QString& address)
{
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("-s"), address, QStringLiteral("info")});
    // Each probe waits at most two seconds, and any non-zero exit, such as a refused connection,
    // means the server is not ready yet.
    return info.waitForFinished(2000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

}  // namespace

PulseServer::~PulseServer()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so a frozen server is
    // resumed first to let terminate finish within the wait.
    Thaw();
    server_.terminate();
    if (!server_.waitForFinished(3000)) {
        server_.kill();
        server_.waitForFinished(3000);
    }
}

bool PulseServer::Start(const QString& folder, int rate, bool debugLog)
{
    folder_ = folder;
    socket_ = folder + QStringLiteral("/native");
    const QString runtime = folder + QStringLiteral("/run");
    // A failure in either mkpath or setPermissions stops Start before any process is launched.
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        error_ = QStringLiteral("cannot create the server's folder ") + runtime;
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME, runtime and config lookups all resolve inside folder, so the server shares no state
    // with a user session.
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    // Without a session bus the server only warns; keep it from looking.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Stdout and stderr are merged into server.out, which is read back if the server never
    // answers.
    server_.setStandardOutputFile(folder + QStringLiteral("/server.out"));
    // -n skips the default startup script, so only the two modules listed load, and the idle and
    // exit options keep the server alive with no clients.
    server_.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disallow-exit=yes"), QStringLiteral("--use-pid-file=no"), QStringLiteral("-n"),
         QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=2 norewinds=1")
             .arg(Sink())
             .arg(rate),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
         QStringLiteral("--log-target=file:") + LogFile(),
         QStringLiteral("--log-level=") + (debugLog ? QStringLiteral("debug") : QStringLiteral("notice"))});
    if (!server_.waitForStarted(kStartTimeoutMs)) {
        error_ = QStringLiteral("pulseaudio could not be started: ") + server_.errorString();
        return false;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!Answers(Address())) {
        if (server_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(LogFile());
            QFile out(folder + QStringLiteral("/server.out"));
            // The log and server.out are joined, and only the last 2000 bytes go into error_.
            const QByteArray why = (log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray()) +
                                   (out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray());
            error_ = QStringLiteral("pulseaudio did not answer on ") + socket_ + QStringLiteral(":\n") +
                     QString::fromLocal8Bit(why.right(2000));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void PulseServer::Kill()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(server_.processId()), SIGKILL);
    server_.waitForFinished(5000);
}

// The socket stays open while the process is stopped, so clients see a server that hangs rather
// than one that is gone.
void PulseServer::Freeze()
{
    if (server_.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(server_.processId()), SIGSTOP);
}

void PulseServer::Thaw()
{
    if (server_.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(server_.processId()), SIGCONT);
}

bool UsePulseAsDefault(const QString& home, const PulseServer& server)
{
    const QString clientConfig = home + QStringLiteral("/client.conf");
    // The .asoundrc routes ALSA's default pcm and ctl to pulse, and autospawn = no stops clients
    // from starting a server of their own.
    if (!WriteFile(home + QStringLiteral("/.asoundrc"),
                   "pcm.!default { type pulse }\nctl.!default { type pulse }\n") ||
        !WriteFile(clientConfig, "autospawn = no\n"))
        return false;
    // ALSA looks for .asoundrc in HOME; the pulse library takes the rest.
    return ::setenv("HOME", QFile::encodeName(home).constData(), 1) == 0 &&
           ::setenv("PULSE_SERVER", server.Address().toLocal8Bit().constData(), 1) == 0 &&
           ::setenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig).constData(), 1) == 0;
}

// Without a spool, the slot appends each chunk to data as it arrives; it holds recorder and data
// by reference, so both must outlive the process.
void CollectOutput(QProcess& recorder, QByteArray& data, const QString& spool)
{
    if (spool.isEmpty())
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput,
                         [&recorder, &data] { data += recorder.readAllStandardOutput(); });
    else
        recorder.setStandardOutputFile(spool);
}

// Once the process has finished, this returns only the bytes the slot has not taken yet, or the
// whole spool file.
QByteArray TakeOutput(QProcess& recorder, const QString& spool)
{
    if (spool.isEmpty())
        return recorder.readAllStandardOutput();
    QFile file(spool);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MonitorRecorder::~MonitorRecorder()
{
    Stop();
}

bool MonitorRecorder::Start(const PulseServer& server, int rate, const QString& spool)
{
    spool_ = spool;
    CollectOutput(parec_, data_, spool_);
    parec_.start(QStringLiteral("parec"),
                 {QStringLiteral("-s"), server.Address(), QStringLiteral("-d"),
                  server.Sink() + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--channels=2"),
                  QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--latency-msec=20")});
    if (!parec_.waitForStarted(5000)) {
        error_ = QStringLiteral("parec could not be started: ") + parec_.errorString();
        return false;
    }
    return true;
}

void MonitorRecorder::Stop()
{
    if (parec_.state() == QProcess::NotRunning)
        return;
    parec_.terminate();
    if (!parec_.waitForFinished(3000)) {
        parec_.kill();
        parec_.waitForFinished(3000);
    }
    // In spool mode data_ receives the whole file here; in memory mode it receives only the unread
    // remainder.
    data_ += TakeOutput(parec_, spool_);
}

}  // namespace orv::test
