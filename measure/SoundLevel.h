#pragma once
// A sound level meter as IEC 61672-1 defines one: frequency weightings A, C
// and Z, time weightings Fast, Slow and Impulse, and the figures Leq, Lmax,
// Lmin, Lpeak, L10, L50, L90 and SEL, with fractional-octave band levels.
//
// Levels are dBFS as a full-scale sine's level is 0 dBFS: 10 log10 of twice
// the mean square, full scale 1.0. Lpeak follows the same reference, so a
// full-scale sine's Lpeak is +3.01 dBFS, as a sine's peak level lies 3.01 dB
// above its level on a calibrated meter.
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/Calibration.h"
#include "measure/Fft.h"
#include "measure/OctaveBands.h"
#include "measure/WaveData.h"

namespace orv::measure {

enum class FrequencyWeighting { A, C, Z };
enum class TimeWeighting { Fast, Slow, Impulse };

// The IEC 61672-1 curves in dB, 0 dB at 1 kHz by the standard's
// normalisation constants (A1000 = -2.000 dB, C1000 = -0.062 dB); Z is 0.
double WeightingDb(FrequencyWeighting w, double hz);
// The analogue weighting filter's complex response at hz, its magnitude
// that of WeightingDb.
std::complex<double> WeightingResponse(FrequencyWeighting w, double hz);

// Levels under this are digital silence, not a figure: far below any
// converter's noise (a 32-bit integer's step lies at -193 dBFS), where the
// transform's rounding leaves its traces.
inline constexpr double kSilenceDbfs = -200.0;

// The frequency weighting, with a microphone's response taken out, as a
// filter on a stream of samples: the analogue filter's response, magnitude
// and phase, sampled over the whole band up to half the rate and applied by
// fast convolution. The curve then holds to a thousandth of a dB up to
// 20 kHz, where a bilinear-transformed filter falls away from it above a few
// kilohertz, and the phase stays that of the analogue filter, which Lpeak
// depends on. No allocation per call.
class WeightingFilter {
public:
    WeightingFilter(FrequencyWeighting w, int32_t rate, const MicResponse* mic);
    // Filters n samples in place; what comes out lags what goes in by
    // Delay() samples.
    void Process(double* x, size_t n);
    size_t Delay() const { return pass_ ? 0 : hop_ + lead_; }

private:
    bool pass_ = false;  // Z without a microphone: nothing to do
    size_t hop_ = 0;     // new samples per transform, also the kernel's length
    size_t lead_ = 0;    // the kernel's samples before its time zero
    std::vector<std::complex<double>> kernel_;
    std::unique_ptr<ForwardPlan> forward_;
    std::unique_ptr<InversePlan> inverse_;
    std::vector<double> input_;   // the last 2 hop samples in
    std::vector<double> output_;  // the last hop samples out
    size_t filled_ = 0;
};

struct BandLevel {
    OctaveBand Band;
    std::optional<double> Leq;
};

// One channel's figures in dBFS; nothing where the channel is digital
// silence.
struct LevelFigures {
    std::optional<double> Leq;
    std::optional<double> Lmax;  // time-weighted
    std::optional<double> Lmin;
    std::optional<double> Lpeak;  // frequency-weighted
    std::optional<double> L10;    // time-weighted, exceeded 10 % of the time
    std::optional<double> L50;
    std::optional<double> L90;
    std::optional<double> Sel;  // Leq + 10 log10 of the length in seconds
    std::vector<BandLevel> Bands;
    double Seconds = 0.0;
};

struct LevelSettings {
    FrequencyWeighting Frequency = FrequencyWeighting::A;
    TimeWeighting Time = TimeWeighting::Fast;
    int BandsPerOctave = 0;  // no bands
};

// One channel's meter on a stream: the weighting filter, the time
// weighting's detector and the statistics of its level, sample by sample.
// Lmax is read as by a meter switched on at the start, from silence. Lmin
// and the percentiles are read by a second detector that starts as if the
// sound of the first time constant had lasted before it, so that a steady
// sound reads steady from the start rather than rising out of silence;
// they are held at Lmax or below.
class ChannelLevelMeter {
public:
    ChannelLevelMeter(const LevelSettings& s, int32_t rate, const MicResponse* mic);
    void Push(const double* x, size_t n);
    // Pushes through what the filter still holds, as silence follows.
    void Finish();
    // The figures over the samples pushed so far (bands are not metered here).
    LevelFigures Figures() const;

private:
    struct Detector {
        double State = 0.0;
        double Held = 0.0;  // Impulse's decaying hold
    };
    double Step(Detector& d, double square) const;
    void Meter(double y);
    void StartWarmDetector();
    void DetectWarm(double square);

    WeightingFilter filter_;
    int32_t rate_;
    TimeWeighting time_;
    double rise_ = 0.0;   // the detector's factor per sample
    double decay_ = 0.0;  // Impulse's peak hold, per sample
    size_t skip_;         // the filter's delay still to drop
    size_t metered_ = 0;
    size_t pushed_ = 0;
    std::vector<double> warmup_;  // the first time constant's squares
    size_t warmupLength_;
    bool started_ = false;
    Detector cold_;
    Detector warm_;
    double sum_ = 0.0;
    double peak_ = 0.0;
    double max_ = 0.0;
    double min_ = 0.0;
    std::vector<uint64_t> histogram_;  // the time-weighted level, 0.01 dB steps
    uint64_t silent_ = 0;              // samples below kSilenceDbfs
    std::vector<double> buffer_;
};

// The figures of each channel of a recording of finite samples, with its
// bands when asked; the microphone's response (if any) taken out of each.
std::vector<LevelFigures> MeasureLevels(const Audio& audio, const LevelSettings& s, const MicResponse* mic);

// The figures as JSON and as a summary, in the full scale's unit. A
// microphone's file and the lines it skipped are named when given.
struct LevelReport {
    LevelSettings Settings;
    FullScale Scale;
    std::vector<LevelFigures> Channels;
    std::string MicFile;  // empty without one
    std::vector<std::string> MicSkipped;
};
std::string LevelJsonText(const LevelReport& r);
std::string LevelSummaryText(const LevelReport& r);

std::string WeightingName(FrequencyWeighting w);  // "A", "C", "Z"
std::string TimeWeightingName(TimeWeighting t);   // "fast", "slow", "impulse"

}  // namespace orv::measure
