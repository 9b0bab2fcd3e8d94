#pragma once
// A private PipeWire graph for a test or a benchmark: its own session bus,
// its own runtime folder, pipewire, wireplumber and one null sink that
// becomes the default sink, and a recorder of that sink's monitor. Nothing
// of it meets the user's session.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orv::test {

class PipeWireServer {
public:
    ~PipeWireServer();

    // Why a graph cannot run on this machine (a program it needs is not
    // installed), or empty when it can.
    static QString Missing();

    // Starts the bus, the daemon, the session manager and the sink, and
    // waits until the sink is the default one. False, with Error() saying
    // why, when something did not come up.
    bool Start(const QString& folder);
    // Ends the daemon at once (SIGKILL), as a crash would; the session
    // manager follows it.
    void Kill();
    // Brings daemon, session manager and sink up again after Kill.
    bool Restart();
    // Stops the daemon (SIGSTOP), as a hung one would, and lets it go on
    // (SIGCONT).
    void Freeze();
    void Thaw();

    // What a client process needs to find this graph (and its bus).
    QProcessEnvironment Environment() const;
    // The same for generator processes living in `home`, which gets their
    // stored settings (48000 Hz, the graph's rate, with the shortest
    // buffers) and an ALSA default that discards, should anything reach it;
    // nothing when those cannot be written. They run offscreen.
    std::optional<QProcessEnvironment> GeneratorEnvironment(const QString& home) const;
    // Points this process's PipeWire clients at the graph. Call before the
    // first connection.
    bool UseInThisProcess() const;

    QString Sink() const { return QStringLiteral("orvsink"); }
    // Adds a null sink beside the default one, as a card plugged in, and
    // waits until the session manager can link to it; removes it again, as
    // a card pulled out. False, with Error() saying why, when it did not.
    bool AddSink(const QString& name, const QString& description);
    bool RemoveSink(const QString& name);
    static constexpr int kRate = 48000;
    const QString& Error() const { return error_; }

    // Runs one of PipeWire's tools against the graph; its standard output,
    // or an empty result with Error() set when it failed.
    bool Run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
             int timeoutMs = 5000);

private:
    bool StartBus();
    bool Launch();
    void StopGraph();
    bool Fail(const QString& why);
    bool CreateSink(const QString& name, const QString& description);
    // The graph's id of the node of that name, -1 when there is none.
    int NodeId(const QString& name);
    QString LogTail() const;

    QString folder_;
    QString busAddress_;
    QString error_;
    QProcess bus_;
    std::unique_ptr<QProcess> daemon_;
    std::unique_ptr<QProcess> manager_;
};

// Records the sink's monitor as 16-bit stereo at the graph's rate while the
// caller serves the Qt event queue.
class PipeWireRecorder {
public:
    ~PipeWireRecorder();
    // Returns once the monitor delivers (silence at first). With a spool
    // file, as CollectOutput (PulseServer.h) says. The graph's default
    // sink unless another is named.
    bool Start(const PipeWireServer& server, const QString& spool = {}, const QString& sink = {});
    void Stop();
    qsizetype Frames() const { return data_.size() / 4; }
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(data_.constData()); }
    const QString& Error() const { return error_; }

private:
    QProcess record_;
    QString spool_;
    QByteArray data_;
    QString error_;
};

}  // namespace orv::test
