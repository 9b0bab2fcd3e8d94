#pragma once
// A measurement through the user's own playback and recording devices: a
// short tone checks the input's level, then the test signal plays while it
// is recorded, then the recording is analysed on a thread of its own. Every
// step is driven by the devices' notifications, so the caller's event loop
// never waits.
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generator/audioin/WaveIn.h"
#include "generator/audioout/WaveOut.h"
#include "measure/Analysis.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"

namespace orv::measure {

struct RunOutcome {
    std::optional<Analysis> Result;  // nothing when Error is set, cancelled, or a given signal played
    std::string Error;               // what went wrong and what to do about it
    bool Cancelled = false;
    // What was recorded, aligned to the first played frame: of the signal,
    // or of the level check's tone when the run ended there; empty when
    // nothing had played.
    Audio Recording;
    std::vector<std::string> Repeats;  // why each attempt before the last was measured again
    // The rate the sound server's graph ran at while the last stage played,
    // when its clock told (PipeWire's does).
    std::optional<int32_t> GraphRate;
};

// How often a run measures when what it recorded cannot be trusted.
inline constexpr int kRunAttempts = 3;

// The level check's tone, and what it must reach at the input.
inline constexpr double kLevelToneSeconds = 0.5;
inline constexpr double kClipPeak = 0.98;
inline constexpr double kQuietPeakDb = -50.0;
inline constexpr double kSilentPeak = 1e-6;  // -120 dBFS: digital silence

class LoopbackRun : public QObject {
    Q_OBJECT
public:
    // outDevice and inDevice are ids as the services take them (-1: the
    // default). Both services must outlive the run.
    LoopbackRun(WaveOutService& out, int outDevice, WaveInService& in, int inDevice,
                const SweepSettings& settings, const AnalysisOptions& options, QObject* parent = nullptr);
    ~LoopbackRun() override;

    // Returns at once; everything arrives through the signals. A run starts
    // once; later calls do nothing.
    void Start();
    // Stops playing and recording; Finished follows with Cancelled. Nothing
    // once Finished is on its way.
    void Cancel();
    // Plays `signal` (frames of the settings' channels at their rate) in
    // place of the test signal and hands back its recording without
    // analysing it. Call before Start.
    void PlaySignal(std::vector<float> signal) { signal_ = std::move(signal); }
    // How long a device may stay silent (no recorded data, no played buffer
    // back) before the run gives up on it; 5 s unless set before Start.
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

signals:
    void Stage(const QString& text);
    void Progress(int percent);  // 0..100 over the whole run
    void Finished(
        const orv::measure::RunOutcome& outcome);  // exactly once per Start, never from within Start

protected:
    bool event(QEvent* e) override;

private:
    enum class Phase { Idle, Level, Measure, Analyse, Again, Done };

    void OnInput(QEvent* e);
    void OnOutput(QEvent* e);
    void OnAnalysed();
    void Attempt();
    void Repeat(std::string reason);
    void BeginStage(Phase phase, std::vector<float> play);
    void OpenOutput();
    Audio Aligned() const;
    void UpdateAlignment();
    void CheckStage();
    void JudgeLevel();
    void Analyse();
    void Announce(const QString& stage, int percent);
    void SetProgress(int percent);
    void Watch();
    void End(RunOutcome outcome);
    void Fail(std::string message);
    void Release();
    std::string OutputName() const;
    std::string InputName() const;

    WaveOutService& outService_;
    const int outId_;
    WaveInService& inService_;
    const int inId_;
    const SweepSettings settings_;
    const AnalysisOptions options_;
    std::optional<std::vector<float>> signal_;  // played instead of the test signal
    WaveFormat format_;

    Phase phase_ = Phase::Idle;
    int progress_ = -1;

    int attempt_ = 0;
    std::vector<std::string> repeats_;

    // The whole run's recording, allocated before it starts and queued as
    // consecutive slices, so that the input fills it without waiting on
    // this thread; recorded_ frames of it are in.
    std::vector<float> recording_;
    std::vector<WaveHeader> inSlices_;
    int64_t recorded_ = 0;

    // The current stage: what it plays, written at once as consecutive
    // slices, how many of them the output still holds, where its first
    // frame lies in the recording and how much of the recording from there
    // it needs.
    std::vector<float> play_;
    std::vector<WaveHeader> outSlices_;
    int outstanding_ = 0;
    bool outputOpened_ = false;
    bool outputClosed_ = false;
    std::optional<int64_t> playStart_;
    std::vector<double> outStarts_;  // where each clock pairing puts frame 0, ns
    std::vector<double> inStarts_;
    int64_t firstWriteAt_ = 0;
    int64_t needed_ = 0;
    std::optional<int32_t> graphRate_;

    std::unique_ptr<WaveInDevice> input_;
    std::unique_ptr<WaveOutDevice> output_;

    // What tells a device that has stopped answering.
    QTimer watchdog_;
    std::chrono::milliseconds stallLimit_{5000};
    std::chrono::steady_clock::time_point inHeard_;
    std::chrono::steady_clock::time_point outHeard_;

    Audio analysedRecording_;
    std::thread worker_;
    AnalysisOutcome analysed_;
};

}  // namespace orv::measure

Q_DECLARE_METATYPE(orv::measure::RunOutcome)
