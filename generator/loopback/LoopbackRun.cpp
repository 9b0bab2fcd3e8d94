#include "generator/loopback/LoopbackRun.h"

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

constexpr int kOutBuffers = 8;
constexpr int kInBuffers = 8;
constexpr int kBuffersPerSecond = 20;
constexpr double kFadeSeconds = 0.01;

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

}  // namespace

LoopbackRun::Buffer::Buffer(size_t bytes) : Bytes(bytes)
{
    Header.Data = Bytes.data();
    Header.BufferLength = static_cast<uint32_t>(bytes);
}

LoopbackRun::LoopbackRun(WaveOutService& out, int outDevice, WaveInService& in, int inDevice,
                         const SweepSettings& settings, const AnalysisOptions& options, QObject* parent)
    : QObject(parent), outService_(out), outId_(outDevice), inService_(in), inId_(inDevice), settings_(settings),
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
    const WaveResult code = inService_.Open(inId_, format_, this, input_);
    if (code != kWaveOk) {
        input_.reset();
        Fail("Cannot record from " + InputName() + ": " + inService_.ErrorText(code));
        return;
    }
    const size_t bytes = static_cast<size_t>(format_.BlockAlign) * std::max<uint32_t>(format_.SamplesPerSec / kBuffersPerSecond, 1);
    for (int i = 0; i < kInBuffers; ++i) {
        inBuffers_.push_back(std::make_unique<Buffer>(bytes));
        input_->AddBuffer(&inBuffers_.back()->Header);
    }
    if (const WaveResult started = input_->Start(); started != kWaveOk) {
        Fail("Cannot record from " + InputName() + ": " + inService_.ErrorText(started));
        return;
    }
    inHeard_ = std::chrono::steady_clock::now();
    watchdog_.start(std::max<std::chrono::milliseconds>(stallLimit_ / 5, std::chrono::milliseconds(10)));
    BeginStage(Phase::Level, LevelTone(settings_));
    Announce(tr("Checking the level"), 0);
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
        Fail("Recording from " + InputName()
             + " lost frames: the system did not keep up; close other programs and measure again");
        return;
    case WaveInNotification::Failure:
        Fail("Recording from " + InputName() + " failed: " + inService_.ErrorText(w->Code));
        return;
    case WaveInNotification::Data:
        break;
    }
    inHeard_ = std::chrono::steady_clock::now();
    WaveHeader* header = w->Header;
    const size_t samples = header->BytesRecorded / sizeof(float);
    const size_t at = captured_.size();
    captured_.resize(at + samples);
    std::memcpy(captured_.data() + at, header->Data, samples * sizeof(float));
    if (const WaveResult code = input_->AddBuffer(header); code != kWaveOk) {
        Fail("Recording from " + InputName() + " failed: " + inService_.ErrorText(code));
        return;
    }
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
        output_.reset();
        outputClosed_ = true;
        CheckStage();
        return;
    }
    --outstanding_;
    outHeard_ = std::chrono::steady_clock::now();
    UpdateAlignment();
    for (const auto& buffer : outBuffers_)
        if (&buffer->Header == w->Header)
            WriteNext(*buffer);
    if (phase_ == Phase::Done)
        return;
    if (outstanding_ == 0 && output_)
        output_->Close();
}

void LoopbackRun::BeginStage(Phase phase, std::vector<float> play)
{
    phase_ = phase;
    // The recording before this stage is of no more use.
    base_ += static_cast<int64_t>(captured_.size()) / format_.Channels;
    captured_.clear();
    play_ = std::move(play);
    played_ = 0;
    outstanding_ = 0;
    outputOpened_ = false;
    outputClosed_ = false;
    playStart_.reset();
    outStarts_.clear();
    inStarts_.clear();
    const auto frames = static_cast<int64_t>(play_.size()) / format_.Channels;
    needed_ = frames + LayoutOf(settings_).MaxLatencyFrames;
    // The capture has run since the previous stage, so this one starts now.
    if (phase == Phase::Measure)
        OpenOutput();
}

void LoopbackRun::OpenOutput()
{
    outputOpened_ = true;
    const size_t bytes = static_cast<size_t>(format_.BlockAlign) * std::max<uint32_t>(format_.SamplesPerSec / kBuffersPerSecond, 1);
    const WaveResult code = outService_.Open(outId_, format_, static_cast<int32_t>(bytes), this, output_);
    if (code != kWaveOk) {
        output_.reset();
        Fail("Cannot play through " + OutputName() + ": " + outService_.ErrorText(code));
        return;
    }
    outHeard_ = std::chrono::steady_clock::now();
    if (outBuffers_.empty())
        for (int i = 0; i < kOutBuffers; ++i)
            outBuffers_.push_back(std::make_unique<Buffer>(bytes));
    firstWriteAt_ = CapturedFrames();
    for (const auto& buffer : outBuffers_) {
        if (const WaveResult prepared = output_->Prepare(&buffer->Header); prepared != kWaveOk) {
            Fail("Cannot play through " + OutputName() + ": " + outService_.ErrorText(prepared));
            return;
        }
        WriteNext(*buffer);
        if (phase_ == Phase::Done)
            return;
    }
    UpdateAlignment();
}

void LoopbackRun::WriteNext(Buffer& buffer)
{
    if (played_ >= play_.size())
        return;
    const size_t samples = std::min(buffer.Bytes.size() / sizeof(float), play_.size() - played_);
    std::memcpy(buffer.Bytes.data(), play_.data() + played_, samples * sizeof(float));
    buffer.Header.BufferLength = static_cast<uint32_t>(samples * sizeof(float));
    played_ += samples;
    if (const WaveResult code = output_->Write(&buffer.Header); code != kWaveOk) {
        Fail("Playback through " + OutputName() + " failed: " + outService_.ErrorText(code));
        return;
    }
    ++outstanding_;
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
        outStarts_.push_back(static_cast<double>(out->Nanoseconds) - static_cast<double>(out->Frame) * nsPerFrame);
    if (const std::optional<StreamClock> in = input_ ? input_->Clock() : std::nullopt)
        inStarts_.push_back(static_cast<double>(in->Nanoseconds) - static_cast<double>(in->Frame) * nsPerFrame);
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

int64_t LoopbackRun::CapturedFrames() const
{
    return base_ + static_cast<int64_t>(captured_.size()) / format_.Channels;
}

void LoopbackRun::CheckStage()
{
    if (!playStart_)
        return;
    const int64_t got = CapturedFrames() - *playStart_;
    const int64_t share = std::clamp<int64_t>(got, 0, needed_) * 100 / std::max<int64_t>(needed_, 1);
    SetProgress(phase_ == Phase::Level ? static_cast<int>(share / 10) : 10 + static_cast<int>(share * 80 / 100));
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
    const int64_t from = std::max<int64_t>(*playStart_ - base_, 0);
    const int64_t to = std::min<int64_t>(*playStart_ + needed_ - base_, static_cast<int64_t>(captured_.size() / channels));
    std::vector<double> peaks(channels, 0.0);
    for (int64_t i = from; i < to; ++i)
        for (size_t c = 0; c < channels; ++c)
            peaks[c] = std::max(peaks[c], static_cast<double>(std::fabs(captured_[static_cast<size_t>(i) * channels + c])));
    for (size_t c = 0; c < channels; ++c) {
        const std::string which = channels == 1 ? "The input" : "Channel " + std::to_string(c + 1) + " of the input";
        if (peaks[c] >= kClipPeak) {
            Fail(which + " clips at the level check; lower the level or the input's gain and measure again");
            return;
        }
        if (peaks[c] < kSilentPeak) {
            Fail(which + " hears nothing of the level check; check that the output is connected to the input"
                 " and measure again");
            return;
        }
        const double db = 20.0 * std::log10(peaks[c]);
        if (db < kQuietPeakDb) {
            Fail(which + " hears the level check at only " + OneDecimal(db) + " dBFS (below " + OneDecimal(kQuietPeakDb)
                 + " dBFS); check the connection, raise the level or the input's gain and measure again");
            return;
        }
    }
    BeginStage(Phase::Measure, MakeSignal(settings_));
    if (phase_ != Phase::Done)
        Announce(tr("Measuring"), 10);
}

void LoopbackRun::Analyse()
{
    const auto channels = static_cast<size_t>(format_.Channels);
    recording_.Rate = settings_.Rate;
    recording_.Channels = format_.Channels;
    recording_.Samples.assign(static_cast<size_t>(needed_) * channels, 0.0f);
    const int64_t held = static_cast<int64_t>(captured_.size() / channels);
    for (int64_t i = 0; i < needed_; ++i) {
        const int64_t at = *playStart_ - base_ + i;
        if (at >= 0 && at < held)
            std::copy_n(captured_.begin() + static_cast<std::ptrdiff_t>(at * format_.Channels), channels,
                        recording_.Samples.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * channels));
    }
    captured_.clear();
    Release();
    phase_ = Phase::Analyse;
    worker_ = std::thread([this] {
        analysed_ = orv::measure::Analyse(settings_, recording_, options_);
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
    RunOutcome outcome;
    outcome.Result = std::move(analysed_.Result);
    outcome.Error = std::move(analysed_.Error);
    outcome.Recording = std::move(recording_);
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
