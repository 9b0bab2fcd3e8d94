#include "generator/analyser/LiveAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "measure/Fft.h"
#include "measure/ToneAnalysis.h"

namespace orv::analyser {

namespace {

// Far below any recorded sample: shown as -400 dB. The least normal float,
// so that the spectrum's power, kept as floats, holds no subnormal number
// (reading one costs a hundred times as much).
constexpr double kFloorPower = std::numeric_limits<float>::min();
// Beyond one trace, how far back a trigger is looked for: a period of 20 Hz.
constexpr double kTriggerSearchSeconds = 0.05;
constexpr double kHistorySeconds = 2.0;

std::vector<float> LevelsDb(const std::vector<float>& power)
{
    std::vector<float> db(power.size());
    std::transform(power.begin(), power.end(), db.begin(), [](float p) { return PowerDb(p); });
    return db;
}

}  // namespace

// Written out rather than through the C library's log: called on the
// window's thread for every drawn point, that one took a hundred
// nanoseconds and more a call, where its own thread took a few (measured
// with bench_analyser). The power is 2^e times m, m within sqrt(1/2) to
// sqrt(2), and ln m = 2 atanh(t), t = (m - 1) / (m + 1) below 0.172,
// whose series to t^9 is within 1e-9.
float PowerDb(double power)
{
    if (!(power > kFloorPower && power < std::numeric_limits<double>::infinity()))
        return power <= kFloorPower ? -400.0f : static_cast<float>(power);
    const auto bits = std::bit_cast<uint64_t>(power);
    int exponent = static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    if (m > std::numbers::sqrt2) {
        m /= 2.0;
        ++exponent;
    }
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double ln = exponent * std::numbers::ln2 +
                      2.0 * t * (1.0 + t2 * (1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (1.0 / 7.0 + t2 / 9.0))));
    return static_cast<float>(10.0 / std::numbers::ln10 * ln);
}

std::vector<float> ChannelFrame::SpectrumDb() const
{
    return LevelsDb(SpectrumPower);
}

std::vector<float> ChannelFrame::PeakHoldDb() const
{
    return LevelsDb(PeakHoldPower);
}

double ReadoutSeconds(double hz)
{
    const double wanted = std::clamp(kReadoutPeriods / hz, kReadoutSeconds, kLongReadoutSeconds);
    // In whole steps: the tone measurements keep their windows per length,
    // and a tone's wandering reading would otherwise ask for a new length
    // each time.
    return std::min(std::ceil(wanted / kReadoutStepSeconds - 1e-6) * kReadoutStepSeconds,
                    kLongReadoutSeconds);
}

std::optional<const char*> CheckLiveSettings(const LiveSettings& s)
{
    if (s.FftSize < kMinFftSize || s.FftSize > kMaxFftSize || !std::has_single_bit(s.FftSize))
        return "The FFT size must be a power of two from 4096 to 65536.";
    if (s.Mode == Averaging::Exponential && !(s.TimeConstantSeconds > 0.0 && s.TimeConstantSeconds <= 100.0))
        return "The averaging time constant must lie above 0 and at most 100 s.";
    if (s.Mode == Averaging::Frames && (s.Frames < 2 || s.Frames > 64))
        return "The number of frames to average must lie from 2 to 64.";
    if (!(s.ScopeSecondsPerDivision > 0.0 && s.ScopeSecondsPerDivision <= kMaxScopeSecondsPerDivision))
        return "The oscilloscope's time per division must lie above 0 and at most 20 ms.";
    return std::nullopt;
}

LiveAnalysis::LiveAnalysis(double rateHz, int channels, const LiveSettings& settings)
    : rate_(rateHz), channels_(std::max(channels, 1)), state_(static_cast<size_t>(std::max(channels, 1)))
{
    capacity_ = std::max<size_t>(kMaxFftSize, static_cast<size_t>(std::ceil(rate_ * kHistorySeconds)));
    for (Channel& c : state_)
        c.History.assign(capacity_, 0.0f);
    Configure(settings);
}

LiveAnalysis::~LiveAnalysis() = default;

void LiveAnalysis::Configure(const LiveSettings& settings)
{
    // The plan and the window are made again only for another size or
    // window: a restart of the input keeps them.
    const bool windowChanged =
        !plan_ || plan_->Size() != settings.FftSize || settings_.Window != settings.Window;
    settings_ = settings;
    if (!plan_ || plan_->Size() != settings_.FftSize)
        plan_ = std::make_unique<measure::ForwardPlan>(settings_.FftSize);
    if (windowChanged) {
        window_ = WindowOf(settings_.Window, settings_.FftSize);
        windowSum_ = 0.0;
        windowSquares_ = 0.0;
        for (const double w : window_) {
            windowSum_ += w;
            windowSquares_ += w * w;
        }
    }
    for (Channel& c : state_) {
        c.Average.clear();
        c.Recent.clear();
        c.RecentSum.clear();
        c.PeakHold.clear();
    }
}

void LiveAnalysis::Restart()
{
    write_ = 0;
    recorded_ = 0;
    analysedAt_ = 0;
    firstHeard_.reset();
    for (Channel& c : state_) {
        std::fill(c.History.begin(), c.History.end(), 0.0f);
        c.HeldPeak = 0.0;
        c.HeldAt = 0;
        c.ClippedAt.reset();
        c.Tone = {};
        c.LongReadAt = 0;
        c.LowRead.reset();
    }
    Configure(settings_);
}

void LiveAnalysis::Add(const float* interleaved, size_t frames)
{
    for (size_t i = 0; !firstHeard_ && i < frames * static_cast<size_t>(channels_); ++i)
        if (interleaved[i] != 0.0f)
            firstHeard_ = recorded_ + i / static_cast<size_t>(channels_);
    for (size_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < channels_; ++ch)
            state_[static_cast<size_t>(ch)].History[write_] =
                interleaved[f * static_cast<size_t>(channels_) + static_cast<size_t>(ch)];
        write_ = write_ + 1 == capacity_ ? 0 : write_ + 1;
    }
    recorded_ += frames;
}

std::vector<double> LiveAnalysis::Latest(int channel, size_t frames) const
{
    const size_t count = std::min(frames, Held());
    std::vector<double> out(count);
    CopyLatest(state_[static_cast<size_t>(channel)], out.data(), count);
    return out;
}

void LiveAnalysis::CopyLatest(const Channel& c, double* out, size_t count, const double* weights) const
{
    // The history is a ring: the latest count samples lie in at most two pieces.
    const size_t start = (write_ + capacity_ - count) % capacity_;
    const size_t first = std::min(count, capacity_ - start);
    const float* h = c.History.data();
    if (!weights) {
        std::copy_n(h + start, first, out);
        std::copy_n(h, count - first, out + first);
        return;
    }
    for (size_t i = 0; i < first; ++i)
        out[i] = h[start + i] * weights[i];
    for (size_t i = first; i < count; ++i)
        out[i] = h[i - first] * weights[i];
}

void LiveAnalysis::Meter(Channel& c, ChannelFrame& out, size_t fresh)
{
    double peak = 0.0;
    double sum = 0.0;
    size_t at = (write_ + capacity_ - fresh) % capacity_;
    for (size_t i = 0; i < fresh; ++i) {
        const double v = c.History[at];
        peak = std::max(peak, std::fabs(v));
        sum += v * v;
        at = at + 1 == capacity_ ? 0 : at + 1;
    }
    const auto hold = static_cast<uint64_t>(kHoldSeconds * rate_);
    if (peak >= c.HeldPeak || recorded_ - c.HeldAt > hold) {
        c.HeldPeak = peak;
        c.HeldAt = recorded_;
    }
    if (peak >= kClipSample)
        c.ClippedAt = recorded_;
    out.PeakDbfs = 2.0 * PowerDb(peak);
    out.RmsDbfs = fresh == 0 ? -400.0 : PowerDb(2.0 * sum / static_cast<double>(fresh));
    out.PeakHoldDbfs = 2.0 * PowerDb(c.HeldPeak);
    out.Clipped = c.ClippedAt && recorded_ - *c.ClippedAt <= hold;
}

void LiveAnalysis::Spectrum(Channel& c, ChannelFrame& out)
{
    const size_t n = settings_.FftSize;
    CopyLatest(c, plan_->Input(), n, window_.data());
    const std::complex<double>* s = plan_->Run();
    // A sine of amplitude A peaks at A * windowSum / 2.
    const double scale = 4.0 / (windowSum_ * windowSum_);
    const auto shown = [](double p) { return static_cast<float>(std::max(p, kFloorPower)); };
    out.SpectrumPower.resize(n / 2 + 1);
    if (settings_.Mode == Averaging::Off) {
        for (size_t k = 0; k < out.SpectrumPower.size(); ++k)
            out.SpectrumPower[k] = shown(std::norm(s[k]) * scale);
    } else {
        AddToAverage(c, s, scale);
        const std::vector<double>& average = settings_.Mode == Averaging::Exponential ? c.Average : power_;
        std::transform(average.begin(), average.end(), out.SpectrumPower.begin(), shown);
    }
    if (settings_.PeakHold) {
        if (c.PeakHold.size() != out.SpectrumPower.size())
            c.PeakHold = out.SpectrumPower;
        else
            for (size_t k = 0; k < c.PeakHold.size(); ++k)
                c.PeakHold[k] = std::max(c.PeakHold[k], out.SpectrumPower[k]);
        out.PeakHoldPower = c.PeakHold;
    }
}

void LiveAnalysis::AddToAverage(Channel& c, const std::complex<double>* s, double scale)
{
    std::vector<double>& power = power_;
    power.resize(settings_.FftSize / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(s[k]) * scale;
    if (settings_.Mode == Averaging::Exponential) {
        const double elapsed = static_cast<double>(recorded_ - analysedAt_) / rate_;
        const double alpha = 1.0 - std::exp(-elapsed / settings_.TimeConstantSeconds);
        if (c.Average.size() != power.size())
            c.Average = power;
        else
            for (size_t k = 0; k < power.size(); ++k)
                c.Average[k] += alpha * (power[k] - c.Average[k]);
    } else if (settings_.Mode == Averaging::Frames) {
        if (c.RecentSum.size() != power.size())
            c.RecentSum.assign(power.size(), 0.0);
        // The oldest frame's place is taken by the newest.
        std::vector<double> entry;
        if (c.Recent.size() >= static_cast<size_t>(settings_.Frames)) {
            entry = std::move(c.Recent.front());
            c.Recent.pop_front();
            for (size_t k = 0; k < power.size(); ++k)
                c.RecentSum[k] -= entry[k];
        }
        for (size_t k = 0; k < power.size(); ++k)
            c.RecentSum[k] += power[k];
        entry.assign(power.begin(), power.end());
        c.Recent.push_back(std::move(entry));
        const double count = static_cast<double>(c.Recent.size());
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = std::max(c.RecentSum[k], 0.0) / count;
    }
}

size_t LiveAnalysis::ScopeStart(size_t scopeFrames, bool& triggered) const
{
    const size_t search = scopeFrames + static_cast<size_t>(kTriggerSearchSeconds * rate_);
    const size_t count = std::min(Held(), search + 1);
    triggered = false;
    if (count <= scopeFrames)
        return 0;
    // The latest rising crossing that still leaves a whole trace after it.
    const Channel& c = state_[0];
    for (size_t back = scopeFrames; back < count; ++back) {
        if (Back(c, back + 1) < 0.0f && Back(c, back) >= 0.0f) {
            triggered = true;
            return back;
        }
    }
    return scopeFrames;
}

ToneReadout LiveAnalysis::ReadLatest(const Channel& c, double seconds, bool noiseLevel)
{
    block_.resize(std::min(static_cast<size_t>(std::lround(seconds * rate_)), Held()));
    CopyLatest(c, block_.data(), block_.size());
    return ReadTone(block_, rate_, noiseLevel);
}

void LiveAnalysis::ReadTones()
{
    // A tone that the short stretch cannot hold enough periods of, read
    // from a stretch that holds enough.
    const auto low = [](const ToneReadout& t, double seconds) {
        return t.FrequencyHz && ReadoutSeconds(*t.FrequencyHz) > kReadoutSeconds &&
               ReadoutSeconds(*t.FrequencyHz) <= seconds;
    };
    for (Channel& c : state_) {
        ToneReadout r = ReadLatest(c, kReadoutSeconds);
        if (r.FrequencyHz && ReadoutSeconds(*r.FrequencyHz) <= kReadoutSeconds) {
            c.Tone = r;
            continue;
        }
        // The stretches of the low tone read before and of the one the
        // short stretch hints at, then a middle and the longest: the first
        // that reads a low tone (or two tones), then from its own stretch.
        std::vector<double> tried;
        std::optional<ToneReadout> found;
        const auto read = [&](double seconds) {
            if (found || seconds <= kReadoutSeconds ||
                std::find(tried.begin(), tried.end(), seconds) != tried.end())
                return;
            tried.push_back(seconds);
            ToneReadout t = ReadLatest(c, seconds, false);
            if (t.FrequencyHz && ReadoutSeconds(*t.FrequencyHz) > kReadoutSeconds &&
                ReadoutSeconds(*t.FrequencyHz) != seconds) {
                seconds = ReadoutSeconds(*t.FrequencyHz);
                tried.push_back(seconds);
                t = ReadLatest(c, seconds, false);
            }
            if (low(t, seconds) || (t.TwoTones && !r.FrequencyHz))
                found = t;
        };
        const bool due = c.Tone.FrequencyHz || c.Tone.TwoTones || c.LowRead ||
                         recorded_ - c.LongReadAt >= static_cast<uint64_t>(kLongReadoutEvery * rate_);
        if (due) {
            for (const std::optional<double>& hz : {c.Tone.FrequencyHz, r.FrequencyHz})
                if (hz)
                    read(ReadoutSeconds(*hz));
            read(kMiddleReadoutSeconds);
            read(kLongReadoutSeconds);
            if (!found)
                c.LongReadAt = recorded_;
        }
        if (found && found->FrequencyHz) {
            const ToneComponent now{*found->FrequencyHz, *found->LevelDbfs};
            const bool settled = c.LowRead && std::fabs(c.LowRead->Hz - now.Hz) <= kSettledShare * now.Hz &&
                                 std::fabs(c.LowRead->LevelDbfs - now.LevelDbfs) <= kSettledDb;
            c.LowRead = now;
            if (!settled)
                found.reset();
        } else {
            c.LowRead.reset();
        }
        // Otherwise the short stretch's noise (or two tones), which shows
        // its change first; a low tone it misread is none, and the level of
        // all it holds is the noise.
        if (found) {
            r = *found;
        } else if (r.FrequencyHz) {
            block_.resize(std::min(static_cast<size_t>(std::lround(kReadoutSeconds * rate_)), Held()));
            CopyLatest(c, block_.data(), block_.size());
            r = {};
            r.NoiseDbfs = measure::MeasureNoise(block_, static_cast<int32_t>(std::lround(rate_))).Dbfs;
        }
        c.Tone = r;
    }
}

std::shared_ptr<const LiveFrame> LiveAnalysis::Analyse()
{
    if (recorded_ < settings_.FftSize)
        return nullptr;
    auto frame = std::make_shared<LiveFrame>();
    frame->RateHz = rate_;
    frame->FftSize = settings_.FftSize;
    frame->BinHz = rate_ / static_cast<double>(settings_.FftSize);
    frame->NoiseBandwidthHz = rate_ * windowSquares_ / (windowSum_ * windowSum_);
    frame->RecordedFrames = recorded_;
    frame->ScopeSecondsPerDivision = settings_.ScopeSecondsPerDivision;
    frame->ScopeFrames = std::max<size_t>(
        2, static_cast<size_t>(std::lround(settings_.ScopeSecondsPerDivision * kScopeDivisions * rate_)));
    // How far back from the newest sample the trace begins.
    const size_t back = ScopeStart(frame->ScopeFrames, frame->Triggered);
    const size_t fresh = static_cast<size_t>(std::min<uint64_t>(recorded_ - analysedAt_, capacity_));
    frame->Channels.resize(state_.size());
    for (size_t ch = 0; ch < state_.size(); ++ch) {
        ChannelFrame& out = frame->Channels[ch];
        Meter(state_[ch], out, fresh);
        Spectrum(state_[ch], out);
        out.Scope.resize(std::min(back, frame->ScopeFrames));
        for (size_t i = 0; i < out.Scope.size(); ++i)
            out.Scope[i] = Back(state_[ch], back - i);
    }
    ReadTones();
    for (size_t ch = 0; ch < state_.size(); ++ch)
        frame->Channels[ch].Tone = state_[ch].Tone;
    analysedAt_ = recorded_;
    return frame;
}

}  // namespace orv::analyser
