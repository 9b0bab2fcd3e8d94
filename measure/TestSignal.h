#pragma once
// The test signal: exponential sine sweeps whose harmonics fall at fixed
// times, one channel after the other, framed by two short timing markers and
// led in by silence for the noise floor.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::measure {

struct SweepSettings {
    int32_t Rate = 48000;
    double From = 20.0;      // Hz
    double To = 20000.0;     // Hz
    double Length = 5.0;     // seconds asked for; the sweep's own is close to it
    double LevelDb = -12.0;  // peak, dBFS
    int32_t Channels = 1;    // 1, or 2 for one channel after the other
};

inline constexpr int32_t kMinRate = 8000;
inline constexpr int32_t kMaxRate = 384000;
inline constexpr double kMinLength = 0.5;
inline constexpr double kMaxLength = 60.0;
inline constexpr double kMinLevelDb = -60.0;
inline constexpr double kMinSpanHz = 100.0;

// Why the settings make no signal, or nothing.
std::optional<std::string> CheckSettings(const SweepSettings& s);

// Where each part of the signal lies, in frames from its start. Every
// channel plays both markers; channel c alone plays the sweep at SweepAt[c].
struct SignalLayout {
    double SweepRate = 0.0;  // L: seconds for the frequency to grow by e
    int64_t SweepFrames = 0;
    int64_t MarkerFrames = 0;
    int64_t LeadFrames = 0;    // silence before the first marker
    int64_t SettleFrames = 0;  // silence after the first marker
    int64_t GapFrames = 0;     // silence after each sweep
    int64_t TailFrames = 0;    // silence after the last marker
    int64_t MarkerAt[2] = {0, 0};
    int64_t SweepAt[2] = {0, 0};
    int64_t TotalFrames = 0;
    int64_t MaxLatencyFrames = 0;  // the longest delay the analysis finds
    // The part of the lead-in whose recording gives the noise floor.
    int64_t NoiseFrom = 0;
    int64_t NoiseFrames = 0;
};

// The layout of valid settings (CheckSettings gives nothing).
SignalLayout LayoutOf(const SweepSettings& s);

// One exponential sweep from `from` Hz growing by e every sweepRate seconds,
// `frames` long, peak `amplitude`, with short fades at both ends.
std::vector<double> Sweep(int32_t rate, double from, double sweepRate, int64_t frames, double amplitude);
// Raised-cosine fades over the first `in` and the last `out` samples, so
// that a signal starts and ends without a click.
void FadeEnds(std::vector<double>& x, int64_t in, int64_t out);

// The sweep of the settings (channel-independent) and the marker, which
// leaves out the lowest octaves: a fast sweep has too little energy there to
// time it by.
double MarkerFrom(const SweepSettings& s);
std::vector<double> MainSweep(const SweepSettings& s, const SignalLayout& layout);
std::vector<double> Marker(const SweepSettings& s, const SignalLayout& layout);

// The whole signal, frames of Channels samples each.
std::vector<float> MakeSignal(const SweepSettings& s);

}  // namespace orv::measure
