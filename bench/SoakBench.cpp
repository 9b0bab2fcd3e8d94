// Soak: the generator window plays a looped stereo logarithmic sweep with
// modulation through a private PulseAudio server for a long time, then
// reports the process's CPU share, its memory at start and end, every
// message the window showed and the underruns the server logged.
//   bench_soak [SECONDS]   (default 600)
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
#include "generator/window/Generator.h"
#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"
#include "tests/soundserver/PulseServer.h"

namespace {

constexpr int kRate = 44100;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Resident memory in KiB, from /proc.
long RssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// Prints the underruns of the server's log: the stream ran dry ("Underrun
// on", "Implicit underrun"), and the times it was fed again, which also
// happens once as a stream starts.
void ReportUnderruns(const QString& logFile) {
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly)) {
        std::printf("underruns: the server's log cannot be read\n");
        return;
    }
    int dry = 0, fedAgain = 0;
    for (QByteArray line = log.readLine(); !line.isEmpty(); line = log.readLine()) {
        if (line.contains("Underrun on") || line.contains("Implicit underrun")) {
            if (++dry <= 10) std::printf("  %s", line.constData());
        } else if (line.contains("end of underrun")) {
            ++fedAgain;
        }
    }
    std::printf("underruns in the server's log: %d (stream fed again after running dry: %d)\n",
                dry, fedAgain);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_soak [SECONDS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder, home;
    orv::test::PulseServer server;
    if (!folder.isValid() || !home.isValid() || !server.Start(folder.path(), kRate, true)) {
        std::fprintf(stderr, "The PulseAudio server could not start: %s\n",
                     server.Error().toLocal8Bit().constData());
        return 1;
    }
    if (!orv::test::UsePulseAsDefault(home.path(), server)) {
        std::fprintf(stderr, "Cannot point ALSA at the server\n");
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    auto dialogs = std::make_unique<orv::ScriptedDialogs>();
    orv::ScriptedDialogs* shown = dialogs.get();
    orv::Dialogs::Install(std::move(dialogs));

    orv::AlsaWaveOut alsa;
    auto gen = std::make_unique<orv::TGenerator>(alsa, '.');
    auto settings = std::make_unique<orv::TSettingsForm>(*gen);
    settings->FsList->setCurrentIndex(settings->FsList->findText(QString::number(kRate)));
    settings->FsListChange();
    gen->SignalType->setCurrentWidget(gen->Sweep);
    gen->fInit->setText("20");
    gen->fFinal->setText("20000");
    gen->Duration->setText("10");
    gen->Logarithmic->setChecked(true);
    gen->Loop->setChecked(true);
    gen->mono->setChecked(false);
    gen->PhaseEdit->setText("90");
    gen->Amplitude->setText("-6");
    gen->ModulationOn->setChecked(true);
    gen->ModPeriodLeftEdit->setText("0.5");
    gen->ModPeriodRightEdit->setText("0.7");
    gen->ModDepthLeftEdit->setText("50");
    gen->ModDepthRightEdit->setText("80");
    gen->fEditChange();
    gen->btnONClick();
    if (!gen->Playing && !gen->AudioOut1->Running()) {
        std::fprintf(stderr, "The output did not start\n");
        return 1;
    }

    // The first seconds settle the allocations; measure from there.
    const int settle = seconds >= 20 ? 5 : 0;
    long rssStart = 0;
    double cpuStart = 0;
    int doneStart = 0;
    auto wallStart = std::chrono::steady_clock::now();
    QTimer::singleShot(settle * 1000, [&] {
        rssStart = RssKiB();
        cpuStart = CpuSeconds();
        doneStart = gen->AudioOut1->DoneCount();
        wallStart = std::chrono::steady_clock::now();
    });
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    const long rssEnd = RssKiB();
    const int buffers = gen->AudioOut1->DoneCount() - doneStart;
    const bool stillPlaying = gen->Playing;
    gen->btnOFFClick();
    settings.reset();
    gen.reset();

    std::printf("measured %.0f s of a looped stereo log sweep with modulation at %d Hz\n", wall, kRate);
    std::printf("CPU share of one core: %.2f %%\n", 100.0 * cpu / wall);
    std::printf("resident memory: %ld KiB at start, %ld KiB at end\n", rssStart, rssEnd);
    std::printf("buffers played: %d; still playing at the end: %s\n", buffers,
                stillPlaying ? "yes" : "no");
    std::printf("messages shown: %zu\n", shown->Log.size());
    for (const auto& m : shown->Log)
        std::printf("  %s: %s\n", m.Kind.toLocal8Bit().constData(), m.Text.toLocal8Bit().constData());
    ReportUnderruns(server.LogFile());
    orv::Dialogs::Install(nullptr);
    return stillPlaying && shown->Log.empty() ? 0 : 1;
}
