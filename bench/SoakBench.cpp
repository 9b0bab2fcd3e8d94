// Soak: the generator window plays a looped stereo logarithmic sweep with
// modulation for a long time, through ALSA to a private PulseAudio server or
// straight into a private PipeWire graph, while the server's sink is
// recorded into a file (so that the recording is not counted as the
// generator's work). Then it reports the process's CPU share, its memory at start and
// end, every message the window showed, the silent gaps in the recording
// and the underruns the server logged.
//   bench_soak [SECONDS] [alsa|pipewire] [sweep|plain-sweep|tone]   (default 600 alsa sweep)
// "plain-sweep" plays the same sweep without modulation, both channels in
// phase; "tone" the window's plain stereo 1 kHz tone at -6 dBFS.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "generator/audioout/AlsaWaveOut.h"
#include "generator/audioout/SystemWaveOut.h"
#include "generator/window/Generator.h"
#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"
#include "tests/soundserver/PipeWireServer.h"
#include "tests/soundserver/PulseServer.h"

namespace {

constexpr int kRate = 48000;

// The process's processor time, or with RUSAGE_THREAD the calling thread's.
double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Resident memory in KiB, from /proc.
long RssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// Prints the underruns of the server's log: the stream ran dry ("Underrun
// on", "Implicit underrun"), and the times it was fed again, which also
// happens once as a stream starts.
void ReportUnderruns(const QString& logFile)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly)) {
        std::printf("underruns: the server's log cannot be read\n");
        return;
    }
    int dry = 0, fedAgain = 0;
    for (QByteArray line = log.readLine(); !line.isEmpty(); line = log.readLine()) {
        if (line.contains("Underrun on") || line.contains("Implicit underrun")) {
            if (++dry <= 10)
                std::printf("  %s", line.constData());
        } else if (line.contains("end of underrun")) {
            ++fedAgain;
        }
    }
    std::printf("underruns in the server's log: %d (stream fed again after running dry: %d)\n", dry,
                fedAgain);
}

// Silent gaps in a recording while the sweep plays: runs of at least 8
// frames of exact zeros in both channels. The modulated sweep never rests
// at zero that long, so each is a stretch the sink got nothing.
struct Gaps {
    int count = 0;
    qsizetype frames = 0;
};

Gaps CountGaps(const int16_t* samples, qsizetype frames)
{
    Gaps g;
    qsizetype first = 0;
    while (first < frames && samples[2 * first] == 0 && samples[2 * first + 1] == 0)
        ++first;
    qsizetype last = frames - 1;
    while (last > first && samples[2 * last] == 0 && samples[2 * last + 1] == 0)
        --last;
    qsizetype run = 0;
    for (qsizetype i = first; i <= last; ++i) {
        if (samples[2 * i] == 0 && samples[2 * i + 1] == 0) {
            ++run;
        } else {
            if (run >= 8)
                ++g.count, g.frames += run;
            run = 0;
        }
    }
    return g;
}

// Lines of the PipeWire daemon's log that report an xrun.
int XrunLines(const QString& logFile)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (QByteArray line = log.readLine(); !line.isEmpty(); line = log.readLine())
        if (line.contains("xrun"))
            ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const std::string backend = argc > 2 ? argv[2] : "alsa";
    const std::string signal = argc > 3 ? argv[3] : "sweep";
    if (seconds <= 0 || (backend != "alsa" && backend != "pipewire") ||
        (signal != "sweep" && signal != "plain-sweep" && signal != "tone")) {
        std::fprintf(stderr, "usage: bench_soak [SECONDS] [alsa|pipewire] [sweep|plain-sweep|tone]\n");
        return 2;
    }
    const bool sweep = signal != "tone";
    const bool modulated = signal == "sweep";
    const bool pipewire = backend == "pipewire";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder, home;
    orv::test::PulseServer pulse;
    orv::test::PipeWireServer graph;
    orv::test::MonitorRecorder pulseRecorder;
    orv::test::PipeWireRecorder graphRecorder;
    std::unique_ptr<orv::WaveOutService> service;
    if (!folder.isValid() || !home.isValid())
        return 1;
    if (pipewire) {
        if (!graph.Start(folder.path()) || !graph.UseInThisProcess()) {
            std::fprintf(stderr, "The PipeWire graph could not start: %s\n",
                         graph.Error().toLocal8Bit().constData());
            return 1;
        }
        auto system = std::make_unique<orv::SystemWaveOut>();
        if (!system->UsesPipeWire()) {
            std::fprintf(stderr, "The PipeWire graph does not answer\n");
            return 1;
        }
        service = std::move(system);
        if (!graphRecorder.Start(graph, folder.filePath(QStringLiteral("sink.raw")))) {
            std::fprintf(stderr, "%s\n", graphRecorder.Error().toLocal8Bit().constData());
            return 1;
        }
    } else {
        if (!pulse.Start(folder.path(), kRate, true)) {
            std::fprintf(stderr, "The PulseAudio server could not start: %s\n",
                         pulse.Error().toLocal8Bit().constData());
            return 1;
        }
        if (!orv::test::UsePulseAsDefault(home.path(), pulse)) {
            std::fprintf(stderr, "Cannot point ALSA at the server\n");
            return 1;
        }
        service = std::make_unique<orv::AlsaWaveOut>();
        if (!pulseRecorder.Start(pulse, kRate, folder.filePath(QStringLiteral("sink.raw")))) {
            std::fprintf(stderr, "%s\n", pulseRecorder.Error().toLocal8Bit().constData());
            return 1;
        }
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    auto dialogs = std::make_unique<orv::ScriptedDialogs>();
    orv::ScriptedDialogs* shown = dialogs.get();
    orv::Dialogs::Install(std::move(dialogs));

    auto gen = std::make_unique<orv::TGenerator>(*service, '.');
    auto settings = std::make_unique<orv::TSettingsForm>(*gen);
    settings->FsList->setCurrentIndex(settings->FsList->findText(QString::number(kRate)));
    settings->FsListChange();
    gen->mono->setChecked(false);
    gen->Amplitude->setText("-6");
    if (sweep) {
        gen->SignalType->setCurrentWidget(gen->Sweep);
        gen->fInit->setText("20");
        gen->fFinal->setText("20000");
        gen->Duration->setText("10");
        gen->Logarithmic->setChecked(true);
        gen->Loop->setChecked(true);
        gen->PhaseEdit->setText(modulated ? "90" : "0");
        gen->ModulationOn->setChecked(modulated);
        gen->ModPeriodLeftEdit->setText("0.5");
        gen->ModPeriodRightEdit->setText("0.7");
        gen->ModDepthLeftEdit->setText("50");
        gen->ModDepthRightEdit->setText("80");
    } else {
        gen->fEdit->setText("1000");
        gen->ModulationOn->setChecked(false);
    }
    gen->fEditChange();
    gen->btnONClick();
    if (!gen->Playing && !gen->AudioOut1->Running()) {
        std::fprintf(stderr, "The output did not start\n");
        return 1;
    }

    // The first seconds settle the allocations; measure from there.
    const int settle = seconds >= 20 ? 5 : 0;
    long rssStart = 0;
    double cpuStart = 0, guiStart = 0;
    int doneStart = 0;
    auto wallStart = std::chrono::steady_clock::now();
    QTimer::singleShot(settle * 1000, [&] {
        rssStart = RssKiB();
        cpuStart = CpuSeconds();
        guiStart = CpuSeconds(RUSAGE_THREAD);
        doneStart = gen->AudioOut1->DoneCount();
        wallStart = std::chrono::steady_clock::now();
    });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    const double gui = CpuSeconds(RUSAGE_THREAD) - guiStart;
    const long rssEnd = RssKiB();
    const int buffers = gen->AudioOut1->DoneCount() - doneStart;
    const bool stillPlaying = gen->Playing;
    orv::AlsaBuffering alsaBuffering;
    orv::PipeWireTiming graphTiming;
    const orv::WaveOutDevice* device = gen->AudioOut1->Device();
    const bool alsaSeen = device && orv::AlsaBufferingOf(*device, alsaBuffering);
    const bool graphSeen = device && orv::PipeWireTimingOf(*device, graphTiming);
    gen->btnOFFClick();
    pulseRecorder.Stop();
    graphRecorder.Stop();
    settings.reset();
    gen.reset();

    std::printf("measured %.0f s of a %s at %d Hz through %s\n", wall,
                !sweep      ? "stereo 1 kHz tone"
                : modulated ? "looped stereo log sweep with modulation"
                            : "looped stereo log sweep",
                kRate, pipewire ? "PipeWire" : "ALSA and PulseAudio");
    std::printf(
        "CPU share of one core: %.2f %% (GUI thread, which synthesises: %.2f %%; sound threads: %.2f %%)\n",
        100.0 * cpu / wall, 100.0 * gui / wall, 100.0 * (cpu - gui) / wall);
    std::printf("resident memory: %ld KiB at start, %ld KiB at end\n", rssStart, rssEnd);
    std::printf("buffers played: %d; still playing at the end: %s\n", buffers, stillPlaying ? "yes" : "no");
    std::printf("messages shown: %zu\n", shown->Log.size());
    for (const auto& m : shown->Log)
        std::printf("  %s: %s\n", m.Kind.toLocal8Bit().constData(), m.Text.toLocal8Bit().constData());
    const Gaps gaps = pipewire ? CountGaps(graphRecorder.Samples(), graphRecorder.Frames())
                               : CountGaps(pulseRecorder.Samples(), pulseRecorder.Frames());
    const int recordRate = pipewire ? orv::test::PipeWireServer::kRate : kRate;
    std::printf("silent gaps in the recording of the sink: %d (%.3f s in all)\n", gaps.count,
                double(gaps.frames) / recordRate);
    if (alsaSeen)
        std::printf("playback thread: %s\n", alsaBuffering.Scheduling == orv::RealTimeResult::Refused
                                                 ? "normal priority (real-time refused)"
                                                 : "real-time (SCHED_FIFO)");
    if (graphSeen)
        std::printf(
            "graph cycles that found the stream's ring short: %llu; that passed the stream by: %llu\n",
            static_cast<unsigned long long>(graphTiming.Underruns - graphTiming.Skipped),
            static_cast<unsigned long long>(graphTiming.Skipped));
    if (pipewire)
        std::printf("xrun lines in the PipeWire daemon's log: %d\n",
                    XrunLines(folder.path() + QStringLiteral("/pipewire.log")));
    else
        ReportUnderruns(pulse.LogFile());
    orv::Dialogs::Install(nullptr);
    return stillPlaying && shown->Log.empty() ? 0 : 1;
}
