// The Analyser window's cost and speed, offscreen: a stereo tone at 48 kHz
// recorded at the clock's pace through the real capture engine, analysed
// with a 32768-point FFT and drawn. Reports the frames drawn per second,
// the process's CPU share of one core (the tone's own synthesis included),
// and the delay from a change of the tone at the input to the readout that
// shows it being drawn.
//
//   bench_analyser [SECONDS]      (default 20; the tone changes every second)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/MonotonicClock.h"
#include "generator/analyser/AnalyserForm.h"
#include "tests/analyser/PacedTone.h"

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the spectrum's paints, and when the first one after a change of
// the tone shows its new frequency.
class Watch : public QObject {
public:
    Watch(orv::analyser::TAnalyserForm& form, orv::test::PacedTone& tone) : form_(form), tone_(tone) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        ++Paints;
        const auto& f = form_.Shown();
        const int64_t changed = tone_.ChangedAtNs.load();
        if (f && changed != 0 && changed != seen_ && f->Channels[0].Tone.FrequencyHz &&
            std::fabs(*f->Channels[0].Tone.FrequencyHz - tone_.Hz.load()) < 0.01) {
            Delays.push_back(static_cast<double>(orv::MonotonicNanoseconds() - changed) / 1e6);
            seen_ = changed;
        }
        return false;
    }
    int Paints = 0;
    std::vector<double> Delays;  // ms

private:
    orv::analyser::TAnalyserForm& form_;
    orv::test::PacedTone& tone_;
    int64_t seen_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());

    auto tone = std::make_shared<orv::test::PacedTone>();
    orv::analyser::AnalyserInputs inputs;
    inputs.DeviceNames = [] { return std::vector<std::string>{}; };
    inputs.Device = [tone](const std::string&) { return orv::test::OpenPacedTone(tone); };
    inputs.WhatPlays = inputs.Device;
    orv::analyser::TAnalyserForm form([] { return QStringLiteral("Default"); }, inputs);
    form.FftSizeList->setCurrentIndex(form.FftSizeList->findText(QStringLiteral("32768")));
    form.SettingsChange();
    form.resize(1000, 700);
    Watch watch(form, *tone);
    form.Spectrum->installEventFilter(&watch);
    form.show();

    // A second to settle, then the measured run.
    QTimer::singleShot(1000, [&] {
        watch.Paints = 0;
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        auto* change = new QTimer(&app);
        QObject::connect(change, &QTimer::timeout,
                         [&] { tone->Hz = tone->Hz.load() == 997.0 ? 1500.0 : 997.0; });
        change->start(1000);
        QTimer::singleShot(seconds * 1000, [&, cpu0, wall] {
            const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            const double cpu = CpuSeconds() - cpu0;
            std::vector<double> d = watch.Delays;
            std::sort(d.begin(), d.end());
            std::printf("%d s at 48000 Hz stereo, FFT 32768: %.1f frames/s drawn, CPU %.2f %% of one core\n",
                        seconds, watch.Paints / elapsed, 100.0 * cpu / elapsed);
            if (!d.empty())
                std::printf("tone change to display: %zu changes, median %.0f ms, largest %.0f ms\n",
                            d.size(), d[d.size() / 2], d.back());
            QApplication::quit();
        });
    });
    return QApplication::exec();
}
