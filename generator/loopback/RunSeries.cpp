/*
 * Runs a set number of LoopbackRun measurements one after another and averages their results.
 * make_ builds a fresh run for each sweep from the same devices and settings. StartNext connects
 * that run's Stage, Progress and Finished signals to this object. OnFinished then stops at the
 * first failure, starts the next sweep, or emits the average together with every run's repeat
 * notes.
 */
#include "generator/loopback/RunSeries.h"

#include "measure/Average.h"

namespace orv::measure {

RunSeries::RunSeries(WaveOutService& out, int outDevice, WaveInService& in, int inDevice,
                     const SweepSettings& settings, const AnalysisOptions& options, int sweeps,
                     QObject* parent)
    : QObject(parent),
      make_([&out, outDevice, &in, inDevice, settings, options] {
          return std::make_unique<LoopbackRun>(out, outDevice, in, inDevice, settings, options);
      }),
      sweeps_(sweeps)
{
}

RunSeries::~RunSeries() = default;

void RunSeries::Start()
{
    // Does nothing while a run is going or once results exist, so a second call neither overlaps
    // nor restarts the series.
    if (!run_ && results_.empty())
        StartNext();
}

void RunSeries::Cancel()
{
    if (run_)
        run_->Cancel();
}

void RunSeries::StartNext()
{
    run_ = make_();
    if (signal_)
        run_->PlaySignal(*signal_);
    const int done = static_cast<int>(results_.size());
    const QString prefix =
        sweeps_ > 1 ? QStringLiteral("Sweep %1 of %2: ").arg(done + 1).arg(sweeps_) : QString();
    connect(run_.get(), &LoopbackRun::Stage, this,
            [this, prefix](const QString& text) { emit Stage(prefix + text); });
    connect(run_.get(), &LoopbackRun::Progress, this,
            [this, done](int percent) { emit Progress((done * 100 + percent) / sweeps_); });
    connect(run_.get(), &LoopbackRun::Finished, this, &RunSeries::OnFinished);
    run_->Start();
}

void RunSeries::OnFinished(const RunOutcome& outcome)
{
    // The run hands its outcome over so that it may go here.
    run_.reset();
    if (!outcome.Result) {
        RunOutcome failed = outcome;
        // The prefix is added only for several sweeps. results_ does not yet hold the failing
        // sweep, so size + 1 is its number, as in "sweep 2 of 3: ...".
        if (sweeps_ > 1 && !failed.Error.empty())
            failed.Error = "sweep " + std::to_string(results_.size() + 1) + " of " + std::to_string(sweeps_) +
                           ": " + failed.Error;
        emit Finished(failed);
        return;
    }
    results_.push_back(*outcome.Result);
    repeats_.insert(repeats_.end(), outcome.Repeats.begin(), outcome.Repeats.end());
    if (static_cast<int>(results_.size()) < sweeps_) {
        StartNext();
        return;
    }
    RunOutcome done;
    // Only the last sweep's recording goes out. Averaged's Result and Error are passed on as they
    // come.
    done.Recording = outcome.Recording;
    done.Repeats = repeats_;
    AnalysisOutcome mean = Averaged(results_);
    done.Result = std::move(mean.Result);
    done.Error = std::move(mean.Error);
    emit Finished(done);
}

}  // namespace orv::measure
