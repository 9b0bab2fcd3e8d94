#include "generator/loopback/LoopbackRun.h"

#include "generator/audioout/PipeWireWaveOut.h"
#include "measure/Plausibility.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>

namespace orv::measure {

namespace {

constexpr int kSlicesPerSecond = 20;
constexpr double kFadeSeconds = 0.01;
// What a stage's recording holds beyond what it needs: the time from the
// start of the stage until its first frame plays.
constexpr double kStageStartSeconds = 3.0;

class AnalysedEvent : public QEvent {
public:
    AnalysedEvent() : QEvent(EventType()) {}
    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
};

// A sine at the level of the sweep on every channel, faded in and out so
// that it does not click.
std::vector<float> LevelTone(const SweepSettings& s)
{
    const double hz = (1000.0 >= s.From && 1000.0 <= s.To) ? 1000.0 : std::sqrt(s.From * s.To);
    const auto frames = static_cast<size_t>(std::llround(kLevelToneSeconds * s.Rate));
    const auto fade = static_cast<size_t>(std::llround(kFadeSeconds * s.Rate));
    const double amplitude = std::pow(10.0, s.LevelDb / 20.0);
    std::vector<double> tone(frames);
    for (size_t n = 0; n < frames; ++n)
        tone[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / s.Rate);
    FadeEnds(tone, static_cast<int64_t>(fade), static_cast<int64_t>(fade));
    const auto channels = static_cast<size_t>(s.Channels);
    std::vector<float> out(frames * channels);
    for (size_t n = 0; n < frames; ++n)
        for (size_t c = 0; c < channels; ++c)
            out[n * channels + c] = static_cast<float>(tone[n]);
    return out;
}

std::string OneDecimal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Headers for consecutive slices of samples, none longer than sliceSamples.
std::vector<WaveHeader> Slices(std::vector<float>& samples, size_t sliceSamples)
{
    std::vector<WaveHeader> slices;
    for (size_t at = 0; at < samples.size(); at += sliceSamples) {
        WaveHeader h;
        h.Data = reinterpret_cast<uint8_t*>(samples.data() + at);
        h.BufferLength = static_cast<uint32_t>(std::min(sliceSamples, samples.size() - at) * sizeof(float));
        slices.push_back(h);
    }
    return slices;
}

}  // namespace

LoopbackRun::LoopbackRun(WaveOutService& out, int outDevice, WaveInService& in, int inDevice,
                         const SweepSettings& settings, const AnalysisOptions& options, QObject* parent)
    : QObject(parent),
      outService_(out),
      outId_(outDevice),
      inService_(in),
      inId_(inDevice),
      settings_(settings),
      options_(options)
{
    format_.FormatTag = kFormatFloat;
    format_.Channels = static_cast<uint16_t>(std::clamp(settings.Channels, 1, 2));
    format_.SamplesPerSec = static_cast<uint32_t>(std::max(settings.Rate, 1));
    format_.BitsPerSample = 32;
    format_.BlockAlign = static_cast<uint16_t>(4 * format_.Channels);
    format_.AvgBytesPerSec = format_.BlockAlign * format_.SamplesPerSec;
    connect(&watchdog_, &QTimer::timeout, this, &LoopbackRun::Watch);
}

LoopbackRun::~LoopbackRun()
{
    Release();
    if (worker_.joinable())
        worker_.join();
}

void LoopbackRun::Start()
{
    if (phase_ != Phase::Idle)
        return;
    phase_ = Phase::Level;
    if (const auto problem = CheckSettings(settings_)) {
        Fail("The measurement cannot start: " + *problem);
        return;
    }
    Attempt();
}

// One attempt of the whole run: the recording for all of it is allocated
// and queued before the input starts.
void LoopbackRun::Attempt()
{
    ++attempt_;
    phase_ = Phase::Level;
    const WaveResult code = inService_.Open(inId_, format_, this, input_);
    if (code != kWaveOk) {
        input_.reset();
        Fail("Cannot record from " + InputName() + ": " + inService_.ErrorText(code));
        return;
    }
    std::vector<float> tone = LevelTone(settings_);
    const SignalLayout layout = LayoutOf(settings_);
    const auto startFrames = static_cast<int64_t>(std::llround(kStageStartSeconds * settings_.Rate));
    // A given signal plays in the sweep's place.
    const int64_t measured =
        signal_ ? static_cast<int64_t>(signal_->size()) / format_.Channels : layout.TotalFrames;
    const int64_t frames = static_cast<int64_t>(tone.size()) / format_.Channels + measured +
                           2 * (layout.MaxLatencyFrames + startFrames);
    recording_.assign(static_cast<size_t>(frames) * format_.Channels, 0.0f);
    inSlices_ = Slices(
        recording_, static_cast<size_t>(format_.Channels) * std::max(settings_.Rate / kSlicesPerSecond, 1));
    recorded_ = 0;
    for (WaveHeader& slice : inSlices_) {
        if (const WaveResult added = input_->AddBuffer(&slice); added != kWaveOk) {
            Fail("Cannot record from " + InputName() + ": " + inService_.ErrorText(added));
            return;
        }
    }
    if (const WaveResult started = input_->Start(); started != kWaveOk) {
        Fail("Cannot record from " + InputName() + ": " + inService_.ErrorText(started));
        return;
    }
    inHeard_ = std::chrono::steady_clock::now();
    watchdog_.start(std::max<std::chrono::milliseconds>(stallLimit_ / 5, std::chrono::milliseconds(10)));
    BeginStage(Phase::Level, std::move(tone));
    if (attempt_ == 1)
        Announce(tr("Checking the level"), 0);
    else
        Announce(tr("Measuring again (attempt %1 of %2)").arg(attempt_).arg(kRunAttempts), 0);
}

// What went wrong is of the kind a busy machine or another program causes:
// the run starts over, until it has tried kRunAttempts times.
void LoopbackRun::Repeat(std::string reason)
{
    if (attempt_ >= kRunAttempts) {
        Fail(reason + " (in each of " + std::to_string(kRunAttempts) + " attempts)");
        return;
    }
    repeats_.push_back(std::move(reason));
    Release();
    watchdog_.stop();
    // What the devices posted before they closed comes first and is
    // ignored; the buffers it names stay until then.
    phase_ = Phase::Again;
    QTimer::singleShot(0, this, [this] {
        if (phase_ == Phase::Again)
            Attempt();
    });
}

void LoopbackRun::Cancel()
{
    if (phase_ == Phase::Idle || phase_ == Phase::Done)
        return;
    RunOutcome outcome;
    outcome.Cancelled = true;
    End(std::move(outcome));
}

bool LoopbackRun::event(QEvent* e)
{
    if (e->type() == WaveInEvent::EventType()) {
        ReceiveHandOver();
        OnInput(e);
        return true;
    }
    if (e->type() == WaveOutEvent::EventType()) {
        ReceiveHandOver();
        OnOutput(e);
        return true;
    }
    if (e->type() == AnalysedEvent::EventType()) {
        ReceiveHandOver();
        OnAnalysed();
        return true;
    }
    return QObject::event(e);
}

void LoopbackRun::OnInput(QEvent* e)
{
    // What a device handed back after the recording ended is of no use.
    if (phase_ != Phase::Level && phase_ != Phase::Measure)
        return;
    const auto* w = static_cast<WaveInEvent*>(e);
    switch (w->What) {
        case WaveInNotification::Open:
        case WaveInNotification::Close:
            return;
        case WaveInNotification::Overrun:
            Repeat("Recording from " + InputName() + " lost frames: the system did not keep up");
            return;
        case WaveInNotification::Failure:
            Fail("Recording from " + InputName() + " failed: " + inService_.ErrorText(w->Code));
            return;
        case WaveInNotification::Data:
            break;
    }
    inHeard_ = std::chrono::steady_clock::now();
    recorded_ += w->Header->BytesRecorded / format_.BlockAlign;
    // The output starts once the recording runs, so that the recording
    // holds all of what is played.
    if (!outputOpened_) {
        OpenOutput();
        return;
    }
    if (output_)
        UpdateAlignment();
    CheckStage();
}

void LoopbackRun::OnOutput(QEvent* e)
{
    if (phase_ != Phase::Level && phase_ != Phase::Measure)
        return;
    const auto* w = static_cast<WaveOutEvent*>(e);
    if (w->What == WaveOutNotification::Open)
        return;
    if (output_ && output_->Failure() != kWaveOk) {
        Fail("Playback through " + OutputName() + " failed: " + outService_.ErrorText(output_->Failure()));
        return;
    }
    if (w->What == WaveOutNotification::Close) {
        // A graph that found the output short while it played heard a gap
        // that the signal does not hold.
        PipeWireTiming timing;
        const bool timed = output_ && PipeWireTimingOf(*output_, timing);
        if (timed && timing.Underruns > 0) {
            Repeat("Playback through " + OutputName() + " ran short: the system did not keep up");
            return;
        }
        if (timed && timing.GraphRate > 0)
            graphRate_ = static_cast<int32_t>(timing.GraphRate);
        output_.reset();
        outputClosed_ = true;
        CheckStage();
        return;
    }
    --outstanding_;
    outHeard_ = std::chrono::steady_clock::now();
    UpdateAlignment();
    if (outstanding_ == 0 && output_)
        output_->Close();
}

void LoopbackRun::BeginStage(Phase phase, std::vector<float> play)
{
    phase_ = phase;
    play_ = std::move(play);
    outSlices_.clear();
    outstanding_ = 0;
    outputOpened_ = false;
    outputClosed_ = false;
    playStart_.reset();
    outStarts_.clear();
    inStarts_.clear();
    graphRate_.reset();
    const auto frames = static_cast<int64_t>(play_.size()) / format_.Channels;
    needed_ = frames + LayoutOf(settings_).MaxLatencyFrames;
    // The capture has run since the previous stage, so this one starts now.
    if (phase == Phase::Measure)
        OpenOutput();
}

// The whole stage is written at once from memory: the output's own thread
// plays it without waiting on this one.
void LoopbackRun::OpenOutput()
{
    outputOpened_ = true;
    const size_t sliceSamples =
        static_cast<size_t>(format_.Channels) * std::max(settings_.Rate / kSlicesPerSecond, 1);
    const auto bytes = static_cast<int32_t>(sliceSamples * sizeof(float));
    const WaveResult code = outService_.Open(outId_, format_, bytes, this, output_);
    if (code != kWaveOk) {
        output_.reset();
        Fail("Cannot play through " + OutputName() + ": " + outService_.ErrorText(code));
        return;
    }
    outHeard_ = std::chrono::steady_clock::now();
    firstWriteAt_ = recorded_;
    outSlices_ = Slices(play_, sliceSamples);
    for (WaveHeader& slice : outSlices_) {
        WaveResult written = output_->Prepare(&slice);
        if (written == kWaveOk)
            written = output_->Write(&slice);
        if (written != kWaveOk) {
            Fail("Cannot play through " + OutputName() + ": " + outService_.ErrorText(written));
            return;
        }
        ++outstanding_;
    }
    UpdateAlignment();
}

// Where the first played frame lies in the recording: from the two devices'
// clocks when both tell, else where the recording stood when the first
// buffer was written. Each pairing a device gives places its stream's first
// frame in time; a sound server's pairings scatter by milliseconds (and
// the first ones come before its timing settles), so the median of each
// device's placings over the stage serves.
void LoopbackRun::UpdateAlignment()
{
    const double nsPerFrame = 1e9 / format_.SamplesPerSec;
    if (const std::optional<StreamClock> out = output_ ? output_->Clock() : std::nullopt)
        outStarts_.push_back(static_cast<double>(out->Nanoseconds) -
                             static_cast<double>(out->Frame) * nsPerFrame);
    if (const std::optional<StreamClock> in = input_ ? input_->Clock() : std::nullopt)
        inStarts_.push_back(static_cast<double>(in->Nanoseconds) -
                            static_cast<double>(in->Frame) * nsPerFrame);
    if (outStarts_.empty() || inStarts_.empty()) {
        if (!playStart_)
            playStart_ = firstWriteAt_;
        return;
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    playStart_ = std::llround((median(outStarts_) - median(inStarts_)) / nsPerFrame);
}

void LoopbackRun::CheckStage()
{
    if (!playStart_)
        return;
    const int64_t got = recorded_ - *playStart_;
    const int64_t share = std::clamp<int64_t>(got, 0, needed_) * 100 / std::max<int64_t>(needed_, 1);
    SetProgress(phase_ == Phase::Level ? static_cast<int>(share / 10)
                                       : 10 + static_cast<int>(share * 80 / 100));
    // A receiver of Progress may have cancelled.
    if (phase_ == Phase::Done || !outputClosed_ || got < needed_)
        return;
    if (phase_ == Phase::Level)
        JudgeLevel();
    else
        Analyse();
}

void LoopbackRun::JudgeLevel()
{
    const auto channels = static_cast<size_t>(format_.Channels);
    const int64_t from = std::max<int64_t>(*playStart_, 0);
    const int64_t to = std::min<int64_t>(*playStart_ + needed_, recorded_);
    std::vector<double> peaks(channels, 0.0);
    for (int64_t i = from; i < to; ++i)
        for (size_t c = 0; c < channels; ++c)
            peaks[c] = std::max(
                peaks[c], static_cast<double>(std::fabs(recording_[static_cast<size_t>(i) * channels + c])));
    for (size_t c = 0; c < channels; ++c) {
        const std::string which =
            channels == 1 ? "The input" : "Channel " + std::to_string(c + 1) + " of the input";
        if (peaks[c] >= kClipPeak) {
            // A given signal plays at its own levels: only the gain is left.
            Fail(which + " clips at the level check; lower " + (signal_ ? "" : "the level or ") +
                 "the input's gain and measure again");
            return;
        }
        if (peaks[c] < kSilentPeak) {
            Fail(which +
                 " hears nothing of the level check; check that the output is connected to the input"
                 " and measure again");
            return;
        }
        const double db = 20.0 * std::log10(peaks[c]);
        if (db < kQuietPeakDb) {
            Fail(which + " hears the level check at only " + OneDecimal(db) + " dBFS (below " +
                 OneDecimal(kQuietPeakDb) + " dBFS); check the connection, raise " +
                 (signal_ ? "" : "the level or ") + "the input's gain and measure again");
            return;
        }
    }
    BeginStage(Phase::Measure, signal_ ? *signal_ : MakeSignal(settings_));
    if (phase_ != Phase::Done)
        Announce(tr("Measuring"), 10);
}

// The current stage's part of the recording, from its first played frame
// on; silence where the recording does not reach.
Audio LoopbackRun::Aligned() const
{
    Audio audio;
    audio.Rate = settings_.Rate;
    audio.Channels = format_.Channels;
    if (!playStart_)
        return audio;
    const auto channels = static_cast<size_t>(format_.Channels);
    audio.Samples.assign(static_cast<size_t>(needed_) * channels, 0.0f);
    for (int64_t i = 0; i < needed_; ++i) {
        const int64_t at = *playStart_ + i;
        if (at >= 0 && at < recorded_)
            std::copy_n(
                recording_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(at) * channels),
                channels,
                audio.Samples.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * channels));
    }
    return audio;
}

void LoopbackRun::Analyse()
{
    analysedRecording_ = Aligned();
    Release();
    if (signal_) {
        RunOutcome outcome;
        outcome.Recording = std::move(analysedRecording_);
        SetProgress(100);
        if (phase_ != Phase::Done)
            End(std::move(outcome));
        return;
    }
    phase_ = Phase::Analyse;
    worker_ = std::thread([this] {
        analysed_ = orv::measure::Analyse(settings_, analysedRecording_, options_);
        PostHandOver(this, new AnalysedEvent);
    });
    Announce(tr("Analysing"), 90);
}

void LoopbackRun::OnAnalysed()
{
    if (worker_.joinable())
        worker_.join();
    if (phase_ != Phase::Analyse)
        return;
    if (analysed_.Result) {
        if (const std::optional<std::string> doubt = Implausible(*analysed_.Result)) {
            Repeat("The result cannot be right: " + *doubt);
            return;
        }
    }
    RunOutcome outcome;
    outcome.Result = std::move(analysed_.Result);
    outcome.Error = std::move(analysed_.Error);
    SetProgress(100);
    if (phase_ != Phase::Done)
        End(std::move(outcome));
}

// The last step of whatever began the stage: a receiver may cancel in its
// slot.
void LoopbackRun::Announce(const QString& stage, int percent)
{
    emit Stage(stage);
    if (phase_ != Phase::Done)
        SetProgress(percent);
}

void LoopbackRun::SetProgress(int percent)
{
    if (percent == progress_)
        return;
    progress_ = percent;
    emit Progress(percent);
}

void LoopbackRun::Watch()
{
    if (phase_ != Phase::Level && phase_ != Phase::Measure)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::string seconds = OneDecimal(std::chrono::duration<double>(stallLimit_).count());
    if (output_ && now - outHeard_ > stallLimit_)
        Fail("Playback through " + OutputName() + " stopped: it took nothing for " + seconds + " s");
    else if (now - inHeard_ > stallLimit_)
        Fail("Recording from " + InputName() + " stopped: nothing came in for " + seconds + " s");
}

void LoopbackRun::Fail(std::string message)
{
    RunOutcome outcome;
    outcome.Error = std::move(message);
    End(std::move(outcome));
}

// Stops both devices at once and hands the outcome over from the event loop
// through a timer of its own rather than an event of the run, so that the
// receiver may destroy the run in its slot.
void LoopbackRun::End(RunOutcome outcome)
{
    Release();
    if (outcome.Recording.Samples.empty())
        outcome.Recording = phase_ == Phase::Analyse ? std::move(analysedRecording_) : Aligned();
    outcome.Repeats = repeats_;
    outcome.GraphRate = graphRate_;
    watchdog_.stop();
    phase_ = Phase::Done;
    QTimer::singleShot(0, [self = QPointer<LoopbackRun>(this), outcome = std::move(outcome)] {
        if (self)
            emit self->Finished(outcome);
    });
}

void LoopbackRun::Release()
{
    if (output_) {
        output_->Reset();
        output_->Close();
        output_->Finish();
        output_.reset();
    }
    if (input_) {
        input_->Reset();
        input_->Close();
        input_.reset();
    }
}

std::string LoopbackRun::OutputName() const
{
    const std::vector<std::string> names = outService_.DeviceNames();
    if (outId_ >= 0 && outId_ < static_cast<int>(names.size()))
        return names[static_cast<size_t>(outId_)];
    return outId_ == -1 ? "the default output" : "output " + std::to_string(outId_);
}

std::string LoopbackRun::InputName() const
{
    const std::vector<std::string> names = inService_.DeviceNames();
    if (inId_ >= 0 && inId_ < static_cast<int>(names.size()))
        return names[static_cast<size_t>(inId_)];
    return inId_ == -1 ? "the default input" : "input " + std::to_string(inId_);
}

}  // namespace orv::measure
