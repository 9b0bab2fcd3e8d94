#pragma once
// Several measurements through the same devices one after the other,
// averaged into one result that keeps the spread between them. One sweep is
// a single measurement, passed on as it came.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/loopback/LoopbackRun.h"

namespace orv::measure {

class RunSeries : public QObject {
    Q_OBJECT
public:
    // As LoopbackRun takes them, and how many sweeps to average (1 to
    // kMaxSweeps).
    RunSeries(WaveOutService& out, int outDevice, WaveInService& in, int inDevice,
              const SweepSettings& settings, const AnalysisOptions& options, int sweeps,
              QObject* parent = nullptr);
    ~RunSeries() override;

    // As LoopbackRun's: Finished follows exactly once, with the average or
    // the first failure.
    void Start();
    void Cancel();
    // As LoopbackRun's: each run plays this instead of the sweep alone.
    void PlaySignal(std::vector<float> signal) { signal_ = std::move(signal); }

signals:
    void Stage(const QString& text);
    void Progress(int percent);
    void Finished(const orv::measure::RunOutcome& outcome);

private:
    void StartNext();
    void OnFinished(const RunOutcome& outcome);

    // Each sweep's run, alike.
    std::function<std::unique_ptr<LoopbackRun>()> make_;
    const int sweeps_;
    std::optional<std::vector<float>> signal_;
    std::unique_ptr<LoopbackRun> run_;
    std::vector<Analysis> results_;
    std::vector<std::string> repeats_;  // why earlier attempts were measured again
};

}  // namespace orv::measure
