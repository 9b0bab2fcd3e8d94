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
    Audio Recording;                 // what was recorded, aligned to the first played frame
};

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
    void Finished(const orv::measure::RunOutcome& outcome);  // exactly once per Start, never from within Start

protected:
    bool event(QEvent* e) override;

private:
    enum class Phase { Idle, Level, Measure, Analyse, Done };
    struct Buffer {
        explicit Buffer(size_t bytes);
        std::vector<uint8_t> Bytes;
        WaveHeader Header;
    };

    void OnInput(QEvent* e);
    void OnOutput(QEvent* e);
    void OnAnalysed();
    void BeginStage(Phase phase, std::vector<float> play);
    void OpenOutput();
    void WriteNext(Buffer& buffer);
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
    int64_t CapturedFrames() const;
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

    // What the recording holds since its start, from frame base_ on.
    std::vector<float> captured_;
    int64_t base_ = 0;

    // The current stage: what it plays, how far it has been written, where
    // its first frame lies in the recording and how much of the recording
    // from there it needs.
    std::vector<float> play_;
    size_t played_ = 0;
    int outstanding_ = 0;
    bool outputOpened_ = false;
    bool outputClosed_ = false;
    std::optional<int64_t> playStart_;
    std::vector<double> outStarts_;  // where each clock pairing puts frame 0, ns
    std::vector<double> inStarts_;
    int64_t firstWriteAt_ = 0;
    int64_t needed_ = 0;

    // The buffers outlive the devices that use them.
    std::vector<std::unique_ptr<Buffer>> inBuffers_;
    std::vector<std::unique_ptr<Buffer>> outBuffers_;
    std::unique_ptr<WaveInDevice> input_;
    std::unique_ptr<WaveOutDevice> output_;

    // What tells a device that has stopped answering.
    QTimer watchdog_;
    std::chrono::milliseconds stallLimit_{5000};
    std::chrono::steady_clock::time_point inHeard_;
    std::chrono::steady_clock::time_point outHeard_;

    Audio recording_;
    std::thread worker_;
    AnalysisOutcome analysed_;
};

}  // namespace orv::measure

Q_DECLARE_METATYPE(orv::measure::RunOutcome)
