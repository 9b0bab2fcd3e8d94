#pragma once
// A private PulseAudio server with one null sink, started for a test or a
// benchmark, and a recorder of that sink's monitor. The server runs in a
// folder of its own, so it never meets the user's session server.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace orv::test {

class PulseServer {
public:
    ~PulseServer();

    // Starts pulseaudio with a stereo null sink at the given rate and waits
    // until it answers. With debugLog the server's log also notes every
    // underrun. False, with Error() saying why, when it did not come up.
    bool Start(const QString& folder, int rate, bool debugLog = false);
    // Ends the server at once (SIGKILL), as a crash would.
    void Kill();
    // Stops the server (SIGSTOP), as a hung one would be, and lets it go on.
    void Freeze();
    void Thaw();
    // "unix:<socket>", what PULSE_SERVER and parec -s take.
    QString Address() const { return QStringLiteral("unix:") + socket_; }
    QString Sink() const { return QStringLiteral("orvsink"); }
    QString LogFile() const { return folder_ + QStringLiteral("/server.log"); }
    const QString& Error() const { return error_; }

private:
    QProcess server_;
    QString folder_;
    QString socket_;
    QString error_;
};

// Points this process's ALSA "default" device at the pulse plugin and the
// pulse client library at the server, with no autospawn. Call before the
// first use of ALSA: ALSA reads its configuration once.
bool UsePulseAsDefault(const QString& home, const PulseServer& server);

// A recorder's output: into `data` as it comes, or with a spool file into
// that file, read by TakeOutput at the end, so that a long recording costs
// the caller nothing while it runs. Call before the process starts.
void CollectOutput(QProcess& recorder, QByteArray& data, const QString& spool);
// What is left of the output of a recorder that has ended.
QByteArray TakeOutput(QProcess& recorder, const QString& spool);

// Records the sink's monitor as 16-bit stereo at the given rate while the
// caller serves the Qt event queue.
class MonitorRecorder {
public:
    ~MonitorRecorder();
    // With a spool file, as CollectOutput says.
    bool Start(const PulseServer& server, int rate, const QString& spool = {});
    void Stop();
    // Frames recorded so far; Samples() holds them interleaved (left, right).
    qsizetype Frames() const { return data_.size() / 4; }
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(data_.constData()); }
    const QString& Error() const { return error_; }

private:
    QProcess parec_;
    QString spool_;
    QByteArray data_;
    QString error_;
};

}  // namespace orv::test
