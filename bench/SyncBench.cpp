// Generators on a private PipeWire graph started together by a synchronised
// ON, again and again: how many samples apart their first samples reach the
// sink, and how long ON takes to the first sample. One generator is the
// window of this process (its output reports when its first sample went
// into the graph); the others are processes of the program.
//   bench_sync [ROUNDS] [GENERATORS]   (default 20 rounds of 4 generators)
//
// Every generator plays a 100 Hz square wave on the left channel, each at
// half the level of the one before, so that during the first half period
// the sink's sample says which of them have started.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/MonotonicClock.h"
#include "generator/audioout/PipeWireWaveOut.h"
#include "generator/audioout/SystemWaveOut.h"
#include "generator/window/Generator.h"
#include "generator/window/GeneratorRemote.h"
#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"
#include "remote/GeneratorBus.h"
#include "remote/SyncStart.h"
#include "tests/soundserver/PipeWireServer.h"

namespace {

constexpr int kRate = orv::test::PipeWireServer::kRate;
constexpr int kHalfPeriod = kRate / 200;  // of 100 Hz

int LevelDb(int generator)
{
    return -8 - 6 * generator;
}

double Amplitude(int generator)
{
    return 32767 * std::pow(10.0, LevelDb(generator) / 20.0);
}

// The frame at which each generator first shows in the left channel, from
// `from` on; -1 for one that never does within a half period of the first.
std::vector<qsizetype> Onsets(const orv::test::PipeWireRecorder& r, qsizetype from, int generators)
{
    std::vector<qsizetype> at(generators, -1);
    qsizetype first = -1;
    for (qsizetype i = from; i < r.Frames(); ++i) {
        const double v = std::abs(r.Samples()[2 * i]);
        if (first < 0 && v < Amplitude(generators - 1) / 2)
            continue;
        if (first < 0)
            first = i;
        if (i - first >= kHalfPeriod)
            break;
        int best = 0;
        double bestError = 1e9;
        for (int mask = 0; mask < (1 << generators); ++mask) {
            double sum = 0;
            for (int g = 0; g < generators; ++g)
                if (mask & (1 << g))
                    sum += Amplitude(g);
            if (std::fabs(v - sum) < bestError)
                bestError = std::fabs(v - sum), best = mask;
        }
        for (int g = 0; g < generators; ++g)
            if ((best & (1 << g)) && at[g] < 0)
                at[g] = i;
    }
    return at;
}

void Fail(const char* what, const QString& why = {})
{
    std::fprintf(stderr, "%s%s%s\n", what, why.isEmpty() ? "" : ": ", qPrintable(why));
    std::exit(1);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int generators = argc > 2 ? std::atoi(argv[2]) : 4;
    if (rounds <= 0 || generators < 2 || generators > 6) {
        std::fprintf(stderr, "usage: bench_sync [ROUNDS] [GENERATORS (2 to 6)]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder, home;
    orv::test::PipeWireServer graph;
    if (!folder.isValid() || !home.isValid() || !graph.Start(folder.path()) || !graph.UseInThisProcess())
        Fail("The PipeWire graph could not start", graph.Error());
    // This process's window joins the generators on the graph's bus.
    const QProcessEnvironment graphEnv = graph.Environment();
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            graphEnv.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toLocal8Bit());
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    orv::Dialogs::Install(std::make_unique<orv::ScriptedDialogs>());

    // The other generators read 48000 Hz from their stored settings.
    const std::optional<QProcessEnvironment> env = graph.GeneratorEnvironment(home.path());
    if (!env)
        Fail("Cannot write the settings");

    orv::SystemWaveOut service;
    if (!service.UsesPipeWire())
        Fail("The graph does not answer");
    auto gen = std::make_unique<orv::TGenerator>(service, '.');
    auto settings = std::make_unique<orv::TSettingsForm>(*gen);
    settings->FsList->setCurrentIndex(settings->FsList->findText(QString::number(kRate)));
    settings->FsListChange();
    gen->show();
    gen->activateWindow();
    QApplication::setActiveWindow(gen.get());
    if (!QTest::qWaitForWindowActive(gen.get(), 2000))
        Fail("This window never became active");
    // Waits until this window's first sample has played; FirstSampleNs
    // stays 0 when it does not within 3 s.
    const auto FirstSample = [&](orv::PipeWireTiming& timing) {
        const bool played = QTest::qWaitFor(
            [&] {
                const orv::WaveOutDevice* d = gen->AudioOut1->Device();
                return d && orv::PipeWireTimingOf(*d, timing) && timing.FirstSampleNs != 0;
            },
            3000);
        if (!played)
            timing.FirstSampleNs = 0;
    };
    orv::GeneratorRemote remote(*gen);
    if (!remote.Registered())
        Fail("This window is not on the graph's bus");
    QDBusConnection bus = QDBusConnection::sessionBus();

    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QString> names{orv::remote::GeneratorName(QCoreApplication::applicationPid())};
    for (int g = 1; g < generators; ++g) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(*env);
        process->start(QStringLiteral(ORV_PROGRAM), QStringList{});
        if (!process->waitForStarted(10000))
            Fail("A generator did not start");
        names.push_back(orv::remote::GeneratorName(process->processId()));
        processes.push_back(std::move(process));
    }
    for (const QString& name : names) {
        if (!QTest::qWaitFor(
                [&] {
                    return orv::remote::ReadProperty(bus, name, QStringLiteral("Title")).Value.toString() ==
                           orv::remote::GeneratorTitle();
                },
                30000))
            Fail("A generator did not come up", name);
    }
    for (int g = 0; g < generators; ++g) {
        for (const auto& [number, wParam] :
             {std::pair{orv::kMsgSignalType, 0}, std::pair{orv::kMsgFrequency, 10000},
              std::pair{orv::kMsgWaveForm, 1}, std::pair{orv::kMsgAmplitude, LevelDb(g)},
              std::pair{orv::kMsgLoop, 1}, std::pair{orv::kMsgChannels, 1}}) {
            const orv::remote::Reply sent = orv::remote::SendMessage(bus, names[g], number, wParam, 0);
            if (!sent.Ok())
                Fail("A generator refused its settings", sent.Error);
        }
    }

    orv::test::PipeWireRecorder recorder;
    if (!recorder.Start(graph))
        Fail("The sink cannot be recorded", recorder.Error());
    std::printf("%d rounds of %d generators (this window and %d processes), synchronised ON at %d Hz\n",
                rounds, generators, generators - 1, kRate);
    std::vector<double> spreads, syncLatencies, plainLatencies;
    int incomplete = 0;
    for (int round = 1; round <= rounds; ++round) {
        const qsizetype from = recorder.Frames();
        const int64_t on = orv::MonotonicNanoseconds();
        const orv::remote::BroadcastResult result = orv::remote::SynchronisedBroadcast(bus, orv::kMsgOn);
        if (result.Reached.size() != generators)
            Fail("Not every generator took the ON", result.Failed.join(' '));
        orv::PipeWireTiming timing;
        FirstSample(timing);
        QTest::qWait(300);
        orv::remote::Broadcast(bus, orv::kMsgOff, 0, 0);
        QTest::qWait(150);
        const std::vector<qsizetype> at = Onsets(recorder, from, generators);
        const auto [lo, hi] = std::minmax_element(at.begin(), at.end());
        const double latencyMs = timing.FirstSampleNs ? (timing.FirstSampleNs - on) * 1e-6 : -1;
        if (*lo < 0) {
            ++incomplete;
            std::printf(
                "round %2d: not every generator showed within a half period; ON to first sample %.1f ms\n",
                round, latencyMs);
            continue;
        }
        spreads.push_back(double(*hi - *lo));
        syncLatencies.push_back(latencyMs);
        std::printf("round %2d: onset spread %lld samples; ON to first sample %.1f ms\n", round,
                    static_cast<long long>(*hi - *lo), latencyMs);
    }

    // The same window alone, plain ON without Sync.
    for (int round = 1; round <= rounds; ++round) {
        const int64_t on = orv::MonotonicNanoseconds();
        gen->btnONClick();
        orv::PipeWireTiming timing;
        FirstSample(timing);
        if (timing.FirstSampleNs)
            plainLatencies.push_back((timing.FirstSampleNs - on) * 1e-6);
        gen->btnOFFClick();
        QTest::qWait(100);
    }
    recorder.Stop();

    const auto show = [](const char* what, const std::vector<double>& v, const char* unit) {
        if (v.empty())
            return;
        std::printf("%s: min %.1f, median %.1f, max %.1f %s\n", what, *std::min_element(v.begin(), v.end()),
                    Median(v), *std::max_element(v.begin(), v.end()), unit);
    };
    show("onset spread", spreads, "samples");
    // The first round links new streams; the later ones take up the
    // streams still waiting in the graph.
    if (!syncLatencies.empty())
        std::printf("first synchronised ON (new streams): %.1f ms\n", syncLatencies.front());
    show("synchronised ON to first sample", syncLatencies, "ms");
    show("plain ON to first sample", plainLatencies, "ms");
    if (incomplete)
        std::printf("rounds where a generator did not show: %d\n", incomplete);

    for (auto& p : processes) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
    }
    gen->AudioOut1->StopNow();
    settings.reset();
    gen.reset();
    orv::Dialogs::Install(nullptr);
    return incomplete ? 1 : 0;
}
