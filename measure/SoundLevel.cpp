/*
 * Meters sound level per channel. Samples pass through a weighting filter, which is the A or C
 * curve (optionally divided by a microphone's response) sampled in frequency into an FIR kernel
 * and applied by overlap-save FFT convolution. Once the filter's delay is dropped, they feed
 * ChannelLevelMeter's detectors. A cold detector starting from zero gives Lmax; a warm one, seeded
 * with the mean square of the first time constant, gives Lmin and the 0.01 dB histogram behind
 * L10, L50 and L90. MeasureLevels runs Push, Finish and Figures on a fresh meter per channel and
 * adds band levels, and LevelJsonText and LevelSummaryText render the figures in the full scale's
 * unit.
 */
#include "measure/SoundLevel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/PrintableText.h"
#include "measure/Report.h"

namespace orv::measure {

namespace {

using Json = nlohmann::ordered_json;

// IEC 61672-1's pole frequencies and normalisation constants.
constexpr double kF1 = 20.598997;
constexpr double kF2 = 107.65265;
constexpr double kF3 = 737.86223;
constexpr double kF4 = 12194.217;
constexpr double kA1000 = -2.000;
constexpr double kC1000 = -0.062;

// The weighting filter's kernel spans at least this long: the A and C
// filters' double pole at 20.6 Hz rings down to -200 dB within 0.2 s.
constexpr double kKernelSeconds = 0.5;

// The time-weighted level's histogram: 0.01 dB steps from kSilenceDbfs up
// to this, higher levels counted in the top step.
constexpr double kHighestDbfs = 100.0;
// With kSilenceDbfs at -200 the histogram holds (100 + 200) * 100 + 1 = 30001 steps, step i
// standing for kSilenceDbfs + i / 100 dBFS.
constexpr double kStepsPerDb = 100.0;

// Push and Finish pass at most this many samples at a time through buffer_, which the meter sizes
// to it once.
constexpr size_t kChunk = 4096;

// The detector's time constant in seconds: Slow 1 s, Impulse 35 ms, and Fast (the default branch)
// 125 ms. The per-sample factor is exp(-1 / (tau * rate)); Fast at 48000 Hz gives exp(-1 / 6000),
// about 0.999833.
double TimeConstant(TimeWeighting t)
{
    switch (t) {
        case TimeWeighting::Slow:
            return 1.0;
        case TimeWeighting::Impulse:
            return 0.035;
        default:
            return 0.125;
    }
}
// Impulse's held level falls with this time constant: decay_ = exp(-1 / (1.5 * rate)) per sample.
constexpr double kImpulseDecaySeconds = 1.5;

// 10 log10 of twice a mean square: a full-scale sine reads 0 dBFS.
std::optional<double> LevelOf(double meanSquare)
{
    // The negated comparison also turns zero, negative and NaN mean squares into no level. A
    // full-scale sine's mean square of 0.5 gives 10 log10(1) = 0 dB; anything under kSilenceDbfs
    // gives nothing.
    if (!(meanSquare > 0.0))
        return std::nullopt;
    const double db = 10.0 * std::log10(2.0 * meanSquare);
    return db >= kSilenceDbfs ? std::optional<double>(db) : std::nullopt;
}

// Gives the smallest power of two at or above n, never under 256: half a second at 48000 Hz
// (24000) gives 32768, and at 8000 Hz (4000) gives 4096.
size_t PowerOfTwoAtLeast(double n)
{
    size_t p = 256;
    while (static_cast<double>(p) < n)
        p *= 2;
    return p;
}

std::string UnitLabel(LevelUnit u)
{
    return u == LevelUnit::DbSpl ? "dB SPL" : UnitName(u);
}

// A figure in the report's unit: dB to the thousandth, volts to six digits.
Json Figure(const FullScale& scale, const std::optional<double>& dbfs)
{
    if (!dbfs)
        return nullptr;
    const double v = InUnit(scale, *dbfs);
    if (scale.Unit == LevelUnit::Volts) {
        // Printing with %.6g and reading the text back keeps six significant digits as a JSON
        // number, so 1.23456789 V becomes 1.23457.
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::strtod(text, nullptr);
    }
    return std::round(v * 1000.0) / 1000.0;
}

// The summary's text for a figure: an absent figure reads as digital silence, volts get four
// significant digits, and other units get two decimals and their label.
std::string FigureText(const FullScale& scale, const std::optional<double>& dbfs)
{
    if (!dbfs)
        return "digital silence";
    if (scale.Unit == LevelUnit::Volts)
        return FormatNumber("%.4g", InUnit(scale, *dbfs)) + " V";
    return FormatNumber("%.2f", InUnit(scale, *dbfs)) + " " + UnitLabel(scale.Unit);
}

}  // namespace

// The Laplace variable is j times the frequency in hertz and each pole adds its frequency in
// hertz, so each factor's magnitude is sqrt(hz^2 + f^2), the same terms WeightingDb uses. The
// leading power of ten lifts the curve to 0 dB at 1 kHz. C has s^2 over double poles at kF1 and
// kF4; A has s^4 over those plus single poles at kF2 and kF3.
std::complex<double> WeightingResponse(FrequencyWeighting w, double hz)
{
    if (w == FrequencyWeighting::Z)
        return 1.0;
    const std::complex<double> s(0.0, hz);
    const auto pole = [&](double f) { return s + f; };
    if (w == FrequencyWeighting::C)
        return std::pow(10.0, -kC1000 / 20.0) * kF4 * kF4 * s * s /
               (pole(kF1) * pole(kF1) * pole(kF4) * pole(kF4));
    return std::pow(10.0, -kA1000 / 20.0) * kF4 * kF4 * s * s * s * s /
           (pole(kF1) * pole(kF1) * pole(kF2) * pole(kF3) * pole(kF4) * pole(kF4));
}

// The magnitude in closed form: f2 is hz squared, double poles enter as (f2 + f^2) and A's single
// poles as their square roots. Subtracting the normalisation constant (-2.000 for A) adds 2 dB, so
// 1 kHz reads 0 dB.
double WeightingDb(FrequencyWeighting w, double hz)
{
    if (w == FrequencyWeighting::Z)
        return 0.0;
    const double f2 = hz * hz;
    if (w == FrequencyWeighting::C)
        return 20.0 * std::log10(kF4 * kF4 * f2 / ((f2 + kF1 * kF1) * (f2 + kF4 * kF4))) - kC1000;
    return 20.0 * std::log10(kF4 * kF4 * f2 * f2 /
                             ((f2 + kF1 * kF1) * std::sqrt(f2 + kF2 * kF2) * std::sqrt(f2 + kF3 * kF3) *
                              (f2 + kF4 * kF4))) -
           kA1000;
}

WeightingFilter::WeightingFilter(FrequencyWeighting w, int32_t rate, const MicResponse* mic)
{
    // Z without a microphone is flat, so Process returns at once, no plans are made and Delay() is
    // 0.
    if (w == FrequencyWeighting::Z && !mic) {
        pass_ = true;
        return;
    }
    // Half a second rounded up to a power of two: at 48000 Hz, hop_ = 32768 and lead_ = 8192, so
    // Delay() is 40960 samples.
    hop_ = PowerOfTwoAtLeast(kKernelSeconds * rate);
    // Sampled only up to half the rate, where the analogue filter has not
    // died away, the response is not quite causal; the microphone's
    // correction has no phase at all. A quarter of the kernel goes before
    // time zero.
    lead_ = hop_ / 4;
    const size_t m = hop_;
    InversePlan design(m);
    for (size_t k = 0; k <= m / 2; ++k) {
        const double hz = static_cast<double>(k) * rate / static_cast<double>(m);
        std::complex<double> h = WeightingResponse(w, hz);
        // DbAt gives the microphone's level in dB; dividing by its amplitude, a real factor, takes
        // the response out without touching the phase.
        if (mic)
            h /= std::pow(10.0, mic->DbAt(hz) / 20.0);
        // The bin at half the rate is real in any real filter.
        design.Input()[k] = 2 * k == m ? std::complex<double>(std::abs(h)) : h;
    }
    const double* taps = design.Run();
    const size_t n = 2 * hop_;
    forward_ = std::make_unique<ForwardPlan>(n);
    inverse_ = std::make_unique<InversePlan>(n);
    // The second m samples stay zero. A kernel of m taps padded to 2m lets the 2m-point circular
    // product in Process equal the linear convolution over each block's second half.
    std::fill(forward_->Input(), forward_->Input() + n, 0.0);
    // The response steps at half the rate, where its phase is no multiple
    // of pi, so the taps die away only as 1 / n: the kernel's ends are
    // tapered, as a cut would leak into the deep stopband at low
    // frequencies.
    const size_t taper = m / 8;
    // Tap (i + m - lead_) % m puts the design's time -lead_ at i = 0 and its time zero at i =
    // lead_, which is why Delay() adds lead_. The weight rises as half a Hann window over taper
    // samples from each end (4096 when m is 32768) and stays 1 between; each tap is divided by m,
    // just as Process divides its inverse by size.
    for (size_t i = 0; i < m; ++i) {
        const size_t fromEnd = std::min(i, m - 1 - i);
        const double w =
            fromEnd < taper ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(fromEnd) / taper) : 1.0;
        forward_->Input()[i] = w * taps[(i + m - lead_) % m] / static_cast<double>(m);
    }
    const std::complex<double>* k = forward_->Run();
    // A real kernel's spectrum needs only bins 0 to n / 2, which is all that Process multiplies.
    kernel_.assign(k, k + n / 2 + 1);
    // Both buffers start at zero, so the first hop_ samples Process returns are zeros and the
    // first block convolves against silence before the stream.
    input_.assign(n, 0.0);
    output_.assign(hop_, 0.0);
}

void WeightingFilter::Process(double* x, size_t n)
{
    if (pass_)
        return;
    const size_t size = 2 * hop_;
    // Each sample goes into the second half of input_ and is swapped for output_ at the same
    // position from the previous block, so output lags input by hop_ plus the kernel's lead_. Once
    // hop_ samples have gathered, the window of 2 hop_ samples is transformed, multiplied by the
    // kernel and inverted.
    for (size_t i = 0; i < n; ++i) {
        input_[hop_ + filled_] = x[i];
        x[i] = output_[filled_];
        if (++filled_ < hop_)
            continue;
        filled_ = 0;
        std::copy(input_.begin(), input_.end(), forward_->Input());
        const std::complex<double>* spectrum = forward_->Run();
        for (size_t k = 0; k <= size / 2; ++k)
            inverse_->Input()[k] = spectrum[k] * kernel_[k];
        const double* y = inverse_->Run();
        // Overlap-save: the second half is the whole convolution.
        for (size_t j = 0; j < hop_; ++j)
            output_[j] = y[hop_ + j] / static_cast<double>(size);
        // Slides the block just taken into the first half, where it serves as the overlap of the
        // next block.
        std::copy(input_.begin() + static_cast<ptrdiff_t>(hop_), input_.end(), input_.begin());
    }
}

// skip_ starts at the filter's delay so that the first metered sample lines up with the first
// pushed one. warmupLength_ is one time constant in samples, at least 1 (6000 for Fast at 48000
// Hz).
ChannelLevelMeter::ChannelLevelMeter(const LevelSettings& s, int32_t rate, const MicResponse* mic)
    : filter_(s.Frequency, rate, mic),
      rate_(rate),
      time_(s.Time),
      rise_(std::exp(-1.0 / (TimeConstant(s.Time) * rate))),
      decay_(std::exp(-1.0 / (kImpulseDecaySeconds * rate))),
      skip_(filter_.Delay()),
      warmupLength_(std::max<size_t>(1, static_cast<size_t>(std::lround(TimeConstant(s.Time) * rate)))),
      histogram_(static_cast<size_t>((kHighestDbfs - kSilenceDbfs) * kStepsPerDb) + 1, 0),
      buffer_(kChunk)
{
    warmup_.reserve(warmupLength_);
}

void ChannelLevelMeter::Push(const double* x, size_t n)
{
    pushed_ += n;
    // x is const and the filter works in place, so each chunk is copied into buffer_ first. The
    // first skip_ outputs belong to the filter's start-up and are dropped.
    for (size_t done = 0; done < n; done += kChunk) {
        const size_t count = std::min(kChunk, n - done);
        std::copy(x + done, x + done + count, buffer_.begin());
        filter_.Process(buffer_.data(), count);
        for (size_t i = 0; i < count; ++i) {
            if (skip_ > 0)
                --skip_;
            else
                Meter(buffer_[i]);
        }
    }
}

void ChannelLevelMeter::Finish()
{
    // Feeds zeros until as many samples are metered as were pushed, each pass asking for at most
    // the delay still to drop plus what is left. For example, 1000 samples pushed with a delay of
    // 40960 leave skip_ at 39960, so zeros run through in 4096-sample passes until skip_ reaches
    // 0. The 1000 filtered samples are then metered, and the output of the zeros after them is
    // left out.
    while (metered_ < pushed_) {
        const size_t count = std::min(kChunk, skip_ + (pushed_ - metered_));
        std::fill(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(count), 0.0);
        filter_.Process(buffer_.data(), count);
        for (size_t i = 0; i < count; ++i) {
            if (skip_ > 0)
                --skip_;
            else if (metered_ < pushed_)
                Meter(buffer_[i]);
        }
    }
    // A stream shorter than one time constant never fills warmup_, so the warm detector starts
    // from what was gathered. With nothing metered it stays unstarted.
    if (!started_ && !warmup_.empty())
        StartWarmDetector();
}

double ChannelLevelMeter::Step(Detector& d, double square) const
{
    // A one-pole average of the squares. Impulse also holds the larger of the average and its
    // previous hold decayed by decay_, so it rises at 35 ms and falls at 1.5 s.
    d.State = rise_ * d.State + (1.0 - rise_) * square;
    if (time_ != TimeWeighting::Impulse)
        return d.State;
    d.Held = std::max(d.State, d.Held * decay_);
    return d.Held;
}

void ChannelLevelMeter::Meter(double y)
{
    ++metered_;
    sum_ += y * y;
    peak_ = std::max(peak_, std::fabs(y));
    // cold_ starts from zero, like a meter switched on at the start, and its highest output is
    // Lmax; its level is not put into the histogram.
    max_ = std::max(max_, Step(cold_, y * y));
    if (started_) {
        DetectWarm(y * y);
        return;
    }
    warmup_.push_back(y * y);
    if (warmup_.size() == warmupLength_)
        StartWarmDetector();
}

void ChannelLevelMeter::StartWarmDetector()
{
    double mean = 0.0;
    for (const double v : warmup_)
        mean += v;
    // The warm detector starts at the warm-up's mean square, as though that sound had lasted
    // before. min_ is reset so the first replayed value sets it, then the buffered squares are run
    // through and the buffer is freed.
    warm_.State = warm_.Held = mean / static_cast<double>(warmup_.size());
    min_ = HUGE_VAL;
    started_ = true;
    for (const double v : warmup_)
        DetectWarm(v);
    warmup_.clear();
    warmup_.shrink_to_fit();
}

void ChannelLevelMeter::DetectWarm(double square)
{
    const double v = Step(warm_, square);
    min_ = std::min(min_, v);
    const std::optional<double> db = LevelOf(v);
    if (!db) {
        ++silent_;
        return;
    }
    // The level becomes a 0.01 dB step above kSilenceDbfs, clamped so that levels over +100 dBFS
    // count in the top step: -20.004 dB gives round(17999.6) = 18000, read back as -20.00 dB.
    const double step = std::round((*db - kSilenceDbfs) * kStepsPerDb);
    ++histogram_[static_cast<size_t>(std::clamp(step, 0.0, static_cast<double>(histogram_.size() - 1)))];
}

LevelFigures ChannelLevelMeter::Figures() const
{
    LevelFigures f;
    f.Seconds = static_cast<double>(metered_) / rate_;
    if (metered_ == 0)
        return f;
    // SEL adds the length as energy: an Leq of -20 dBFS over 10 s gives -10 dBFS.
    f.Leq = LevelOf(sum_ / static_cast<double>(metered_));
    if (f.Leq)
        f.Sel = *f.Leq + 10.0 * std::log10(f.Seconds);
    f.Lpeak = LevelOf(peak_ * peak_);
    uint64_t total = silent_;
    for (const uint64_t c : histogram_)
        total += c;
    if (total == 0)
        return f;
    f.Lmax = LevelOf(max_);
    f.Lmin = LevelOf(min_);
    // The level exceeded `percent` of the time: the step where the count
    // from the top reaches it.
    const auto exceeded = [&](double percent) -> std::optional<double> {
        // Counts from the loudest step down until the count reaches the share of all warm samples,
        // silent ones included. Silent samples never enter the histogram, so when more than 100 of
        // 1000 samples are silent, L90's target of 900 is never reached and it reads nothing.
        const double target = percent / 100.0 * static_cast<double>(total);
        uint64_t count = 0;
        for (size_t i = histogram_.size(); i-- > 0;) {
            count += histogram_[i];
            if (static_cast<double>(count) >= target && count > 0)
                return kSilenceDbfs + static_cast<double>(i) / kStepsPerDb;
        }
        return std::nullopt;
    };
    f.L10 = exceeded(10.0);
    f.L50 = exceeded(50.0);
    f.L90 = exceeded(90.0);
    // The two detectors part where the sound's first time constant is no
    // sound that lasted (a file shorter than it, or one that opens with a
    // burst): the figures of the one that assumed it never stand above
    // Lmax.
    for (std::optional<double>* v : {&f.Lmin, &f.L10, &f.L50, &f.L90})
        if (*v && (!f.Lmax || **v > *f.Lmax))
            *v = f.Lmax;
    return f;
}

std::vector<LevelFigures> MeasureLevels(const Audio& audio, const LevelSettings& s, const MicResponse* mic)
{
    std::vector<LevelFigures> figures;
    // A negative channel count is taken as none. Each channel gets its own meter, so no filter or
    // detector state passes between channels.
    const auto channels = static_cast<size_t>(std::max(audio.Channels, 0));
    const auto frames = static_cast<size_t>(audio.Frames());
    std::vector<double> x(frames);
    for (size_t c = 0; c < channels; ++c) {
        for (size_t i = 0; i < frames; ++i)
            x[i] = audio.Samples[i * channels + c];
        ChannelLevelMeter meter(s, audio.Rate, mic);
        meter.Push(x.data(), x.size());
        meter.Finish();
        LevelFigures f = meter.Figures();
        if (s.BandsPerOctave > 0) {
            const std::vector<OctaveBand> bands = BandsOf(s.BandsPerOctave, audio.Rate);
            // The bands weigh power: the weighting's squared magnitude, divided by the
            // microphone's response as a power ratio (10^(dB/10)). They are taken from the
            // unfiltered channel over its whole length, not from the meter.
            const auto weight = [&](double hz) {
                const double power = std::norm(WeightingResponse(s.Frequency, hz));
                return mic ? power / std::pow(10.0, mic->DbAt(hz) / 10.0) : power;
            };
            const std::vector<double> ms = BandMeanSquares(x, audio.Rate, s.BandsPerOctave, bands, weight);
            for (size_t b = 0; b < bands.size(); ++b)
                f.Bands.push_back({bands[b], LevelOf(ms[b])});
        }
        figures.push_back(std::move(f));
    }
    return figures;
}

std::string WeightingName(FrequencyWeighting w)
{
    return w == FrequencyWeighting::A ? "A" : w == FrequencyWeighting::C ? "C" : "Z";
}

std::string TimeWeightingName(TimeWeighting t)
{
    return t == TimeWeighting::Fast ? "fast" : t == TimeWeighting::Slow ? "slow" : "impulse";
}

std::string LevelJsonText(const LevelReport& r)
{
    Json channels = Json::array();
    for (const LevelFigures& f : r.Channels) {
        Json c = {{"leq", Figure(r.Scale, f.Leq)},   {"lmax", Figure(r.Scale, f.Lmax)},
                  {"lmin", Figure(r.Scale, f.Lmin)}, {"lpeak", Figure(r.Scale, f.Lpeak)},
                  {"l10", Figure(r.Scale, f.L10)},   {"l50", Figure(r.Scale, f.L50)},
                  {"l90", Figure(r.Scale, f.L90)},   {"sel", Figure(r.Scale, f.Sel)}};
        if (r.Settings.BandsPerOctave > 0) {
            Json bands = Json::array();
            for (const BandLevel& b : f.Bands)
                bands.push_back({{"nominal", b.Band.Nominal},
                                 {"hz", std::round(b.Band.MidHz * 1000.0) / 1000.0},
                                 {"leq", Figure(r.Scale, b.Leq)}});
            c["bands"] = bands;
        }
        channels.push_back(c);
    }
    Json j = {{"weighting", WeightingName(r.Settings.Frequency)},
              {"time_weighting", TimeWeightingName(r.Settings.Time)},
              {"unit", UnitName(r.Scale.Unit)},
              {"channels", channels}};
    if (!r.MicFile.empty())
        j["mic_cal_skipped"] = r.MicSkipped;
    // Dumped on one line, with non-ASCII text kept as is and invalid UTF-8 replaced instead of
    // throwing.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string LevelSummaryText(const LevelReport& r)
{
    std::string text = "Sound level, " + WeightingName(r.Settings.Frequency) + "-weighted, time weighting " +
                       TimeWeightingName(r.Settings.Time);
    if (r.Scale.Unit != LevelUnit::Dbfs)
        text += "; a full-scale sine is " + FormatNumber("%g", r.Scale.Value) + " " + UnitLabel(r.Scale.Unit);
    text += "\n";
    if (!r.MicFile.empty()) {
        text += "Microphone's response taken out, from " + PrintableText(r.MicFile) + "\n";
        for (const std::string& line : r.MicSkipped)
            text += "  skipped: " + line + "\n";
    }
    for (size_t c = 0; c < r.Channels.size(); ++c) {
        const LevelFigures& f = r.Channels[c];
        text += "Channel " + std::to_string(c + 1) + " (" + FormatNumber("%.2f", f.Seconds) + " s):\n";
        // Each row pads the figure's name to six columns before its text.
        const std::pair<const char*, const std::optional<double>&> rows[] = {
            {"Leq", f.Leq}, {"Lmax", f.Lmax}, {"Lmin", f.Lmin}, {"Lpeak", f.Lpeak},
            {"L10", f.L10}, {"L50", f.L50},   {"L90", f.L90},   {"SEL", f.Sel}};
        for (const auto& [name, value] : rows) {
            char row[128];
            std::snprintf(row, sizeof row, "  %-6s %s\n", name, FigureText(r.Scale, value).c_str());
            text += row;
        }
        if (r.Settings.BandsPerOctave > 0)
            text += "  Bands (1/" + std::to_string(r.Settings.BandsPerOctave) + " octave, Leq):\n";
        for (const BandLevel& b : f.Bands) {
            char row[128];
            std::snprintf(row, sizeof row, "    %-7s %s\n", b.Band.Nominal.c_str(),
                          FigureText(r.Scale, b.Leq).c_str());
            text += row;
        }
    }
    return text;
}

}  // namespace orv::measure
