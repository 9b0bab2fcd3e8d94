/*
 * Builds a sweep measurement signal and checks its settings. CheckSettings rejects settings
 * outside the limits. LayoutOf turns settings that pass into frame positions. MakeSignal writes
 * two markers and one sweep per channel into an interleaved float buffer, using that same layout.
 * Sweep produces both the main sweep and the marker, which is shorter and starts higher, and
 * FadeEnds tapers the ends of each so they start and stop without a click.
 */
#include "measure/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace orv::measure {

namespace {

constexpr double kLeadSeconds = 0.5;
constexpr double kMarkerSeconds = 0.25;
constexpr double kSettleSeconds = 0.75;
constexpr double kGapSeconds = 1.0;
constexpr double kTailSeconds = 1.0;
constexpr double kMaxLatencySeconds = 0.5;
constexpr double kFadeOutSeconds = 0.005;

int64_t Frames(double seconds, int32_t rate)
{
    // Rounds to the nearest frame: 0.25 s at 44100 Hz gives 11025.
    return std::llround(seconds * rate);
}

std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::optional<std::string> CheckSettings(const SweepSettings& s)
{
    if (s.Rate < kMinRate || s.Rate > kMaxRate)
        return "the rate must lie between " + std::to_string(kMinRate) + " and " + std::to_string(kMaxRate) +
               " Hz";
    // Each check is written negated so that a NaN setting fails it, since every comparison with
    // NaN is false.
    if (!(s.From >= 1.0))
        return "the sweep must start at 1 Hz or above";
    if (!(s.To < s.Rate / 2.0))
        return "the sweep must end below half the rate (" + Number(s.Rate / 2.0) + " Hz)";
    if (!(s.To >= 2.0 * s.From))
        return "the sweep must span at least an octave";
    if (!(s.To - s.From >= kMinSpanHz))
        return "the sweep must span at least " + Number(kMinSpanHz) +
               " Hz: a narrower one rings too long to be timed";
    if (!(s.Length >= kMinLength && s.Length <= kMaxLength))
        return "the length must lie between " + Number(kMinLength) + " and " + Number(kMaxLength) +
               " seconds";
    if (!(s.LevelDb >= kMinLevelDb && s.LevelDb <= 0.0))
        return "the level must lie between " + Number(kMinLevelDb) + " and 0 dBFS";
    if (s.Channels != 1 && s.Channels != 2)
        return "the channels must be 1 or 2";
    // The sweep's own length follows from the range (at least one period of
    // the start frequency per e); it must stay within the limit too.
    const SignalLayout l = LayoutOf(s);
    // When the start frequency is so low that fewer than half a period fits per e, cycles is
    // forced up to 1, so the sweep can run much longer than Length.
    if (static_cast<double>(l.SweepFrames) > kMaxLength * s.Rate)
        return "the sweep from " + Number(s.From) + " Hz would last longer than " + Number(kMaxLength) +
               " seconds; start it higher";
    return std::nullopt;
}

SignalLayout LayoutOf(const SweepSettings& s)
{
    SignalLayout l;
    // 20 Hz to 20000 Hz gives ln 1000 ≈ 6.908.
    const double span = std::log(s.To / s.From);
    // The start frequency times L is a whole number, so that harmonic k
    // of the sweep is the sweep itself shifted by L ln k.
    // Rounded down where rounding up would take the sweep past the longest.
    const double whole = s.From * s.Length / span;
    // With From 20 Hz, Length 5 s and a 6.908 span, whole is 14.476, which rounds to 14. SweepRate
    // is then 0.7 s, and the sweep lasts 4.835 s (232101 frames at 48000 Hz).
    const bool tooLong =
        static_cast<double>(Frames(std::round(whole) / s.From * span, s.Rate)) > kMaxLength * s.Rate;
    const double cycles = std::max(1.0, tooLong ? std::floor(whole) : std::round(whole));
    l.SweepRate = cycles / s.From;
    l.SweepFrames = Frames(l.SweepRate * span, s.Rate);
    l.MarkerFrames = Frames(kMarkerSeconds, s.Rate);
    l.LeadFrames = Frames(kLeadSeconds, s.Rate);
    l.SettleFrames = Frames(kSettleSeconds, s.Rate);
    l.GapFrames = Frames(kGapSeconds, s.Rate);
    l.TailFrames = Frames(kTailSeconds, s.Rate);
    l.MaxLatencyFrames = Frames(kMaxLatencySeconds, s.Rate);
    l.MarkerAt[0] = l.LeadFrames;
    // At 48000 Hz the first sweep begins after 24000 + 12000 + 36000 = 72000 frames.
    int64_t at = l.MarkerAt[0] + l.MarkerFrames + l.SettleFrames;
    for (int32_t c = 0; c < s.Channels; ++c) {
        l.SweepAt[c] = at;
        at += l.SweepFrames + l.GapFrames;
    }
    l.MarkerAt[1] = at;
    l.TotalFrames = at + l.MarkerFrames + l.TailFrames;
    // A device that has just started may still click.
    l.NoiseFrom = l.LeadFrames / 10;
    l.NoiseFrames = l.LeadFrames - 2 * l.NoiseFrom;
    return l;
}

std::vector<double> Sweep(int32_t rate, double from, double sweepRate, int64_t frames, double amplitude)
{
    std::vector<double> x(static_cast<size_t>(std::max<int64_t>(frames, 0)));
    // The phase is 2π·from·L·(e^(t/L) − 1), so the frequency is from·e^(t/L). expm1 keeps
    // precision where t/L is tiny.
    const double scale = 2.0 * std::numbers::pi * from * sweepRate;
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * std::sin(scale * std::expm1(static_cast<double>(n) / rate / sweepRate));
    // Two periods of the start frequency fade in, a few milliseconds fade
    // out; neither more than a tenth of the sweep.
    const auto limit = static_cast<int64_t>(x.size() / 10);
    // A 20 Hz start at 48000 Hz fades in over 4800 frames, and the fade-out takes 240 frames. Each
    // is capped at a tenth of the sweep.
    const int64_t in = std::min<int64_t>(std::llround(2.0 * rate / from), limit);
    const int64_t out = std::min<int64_t>(Frames(kFadeOutSeconds, rate), limit);
    FadeEnds(x, in, out);
    return x;
}

void FadeEnds(std::vector<double>& x, int64_t in, int64_t out)
{
    // The taper is 0 at i = 0 and approaches 1 as i nears n. The fade-out counts i from the last
    // sample, so that sample becomes 0. A zero count skips its loop, so n is never 0 inside fade.
    const auto fade = [](int64_t i, int64_t n) {
        return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    };
    const auto size = static_cast<int64_t>(x.size());
    for (int64_t i = 0; i < std::min(in, size); ++i)
        x[static_cast<size_t>(i)] *= fade(i, in);
    for (int64_t i = 0; i < std::min(out, size); ++i)
        x[x.size() - 1 - static_cast<size_t>(i)] *= fade(i, out);
}

std::vector<double> MainSweep(const SweepSettings& s, const SignalLayout& layout)
{
    // Converts peak dBFS to amplitude: −12 dB gives about 0.251.
    return Sweep(s.Rate, s.From, layout.SweepRate, layout.SweepFrames, std::pow(10.0, s.LevelDb / 20.0));
}

double MarkerFrom(const SweepSettings& s)
{
    // With To at 20000 Hz the marker starts at 200 Hz, unless From is higher.
    return std::max(s.From, s.To / 100.0);
}

std::vector<double> Marker(const SweepSettings& s, const SignalLayout& layout)
{
    const double from = MarkerFrom(s);
    // L is chosen so the marker spans from..To in exactly MarkerFrames: 0.25 s / ln 100 ≈ 0.0543
    // s.
    const double sweepRate = static_cast<double>(layout.MarkerFrames) / s.Rate / std::log(s.To / from);
    return Sweep(s.Rate, from, sweepRate, layout.MarkerFrames, std::pow(10.0, s.LevelDb / 20.0));
}

std::vector<float> MakeSignal(const SweepSettings& s)
{
    const SignalLayout l = LayoutOf(s);
    const auto channels = static_cast<size_t>(s.Channels);
    // Interleaved layout: frame f of channel c lies at f·channels + c. Samples left unplaced stay
    // zero, so each channel is silent during the other's sweep.
    std::vector<float> out(static_cast<size_t>(l.TotalFrames) * channels, 0.0f);
    const auto place = [&](const std::vector<double>& part, int64_t at, size_t channel) {
        for (size_t i = 0; i < part.size(); ++i)
            out[(static_cast<size_t>(at) + i) * channels + channel] = static_cast<float>(part[i]);
    };
    const std::vector<double> marker = Marker(s, l);
    const std::vector<double> sweep = MainSweep(s, l);
    for (size_t c = 0; c < channels; ++c) {
        place(marker, l.MarkerAt[0], c);
        place(sweep, l.SweepAt[c], c);
        place(marker, l.MarkerAt[1], c);
    }
    return out;
}

}  // namespace orv::measure
