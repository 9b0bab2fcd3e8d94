#pragma once
// The live view's analysis, apart from any thread or window: a history of
// the recorded samples per channel, and from it, once per frame, the
// spectrum (windowed, averaged, with peak hold), a triggered oscilloscope
// trace, level meters and the tone readouts.
#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "generator/analyser/ToneReadout.h"
#include "generator/analyser/Windows.h"
#include "measure/Fft.h"

namespace orv::analyser {

inline constexpr size_t kMinFftSize = 4096;
inline constexpr size_t kMaxFftSize = 65536;
// The readouts are made with each frame, from the newest kReadoutSeconds
// of the input: a change shows once a stretch that long has passed. A tone
// is read from kReadoutPeriods of its periods at least: a low tone from a
// longer stretch, up to kLongReadoutSeconds for 20 Hz, in steps of
// kReadoutStepSeconds. While a low tone is read, its stretch is read with
// every frame; when the short stretch shows no tone that it holds enough
// periods of, longer stretches are read in the same frame (also
// kMiddleReadoutSeconds, which holds tones from 60 Hz), and while
// they find none, again every kLongReadoutEvery seconds (each costs some
// milliseconds), so that a low tone shows at most that much later than
// its stretch has passed, and one frame more: a low tone shows once two
// frames read it alike (within kSettledDb and kSettledShare of its
// frequency), not while its stretch still holds what came before it.
inline constexpr double kReadoutSeconds = 0.05;
inline constexpr double kReadoutStepSeconds = 0.01;
inline constexpr double kReadoutPeriods = 12.0;
inline constexpr double kLongReadoutSeconds = 0.6;
inline constexpr double kMiddleReadoutSeconds = 0.2;
inline constexpr double kLongReadoutEvery = 0.15;
inline constexpr double kSettledDb = 0.2;
inline constexpr double kSettledShare = 1e-4;
// The stretch the readouts read a tone of hz from.
double ReadoutSeconds(double hz);
// The oscilloscope spans ten divisions.
inline constexpr int kScopeDivisions = 10;
inline constexpr double kMaxScopeSecondsPerDivision = 0.02;
// How long the meters hold a peak and a clip.
inline constexpr double kHoldSeconds = 2.0;
// A sample at or beyond this magnitude has clipped (the largest 16-bit value).
inline constexpr double kClipSample = 32767.0 / 32768.0;

enum class Averaging { Off, Exponential, Frames };

struct LiveSettings {
    size_t FftSize = 32768;  // a power of two, kMinFftSize to kMaxFftSize
    FftWindow Window = FftWindow::BlackmanHarris7;
    Averaging Mode = Averaging::Off;
    double TimeConstantSeconds = 1.0;  // for Exponential
    int Frames = 8;                    // for Frames, 2 to 64
    bool PeakHold = false;
    double ScopeSecondsPerDivision = 0.001;
};

// Why settings cannot be used, or nothing.
std::optional<const char*> CheckLiveSettings(const LiveSettings& s);

// The level in dB of a power, 1 being 0 dB; -400 dB for a power below
// -379 dB (the least normal float), and for none.
float PowerDb(double power);

struct ChannelFrame {
    // Power per bin from 0 Hz to half the rate, a full-scale sine's peak at
    // 1 (between bins a little lower, as the window's scalloping has it),
    // at least the least normal float. Kept as power: a view takes the
    // level only of what it draws.
    std::vector<float> SpectrumPower;
    std::vector<float> PeakHoldPower;  // empty without peak hold
    // The same per bin in dBFS.
    std::vector<float> SpectrumDb() const;
    std::vector<float> PeakHoldDb() const;
    std::vector<float> Scope;  // samples, Frame::ScopeFrames of them
    // Over the samples since the previous frame, dBFS with a full-scale
    // sine at 0 dBFS (the RMS is raised by 3.01 dB for that).
    double PeakDbfs = -400.0;
    double RmsDbfs = -400.0;
    double PeakHoldDbfs = -400.0;
    bool Clipped = false;  // within the hold time
    ToneReadout Tone;
};

struct LiveFrame {
    double RateHz = 0.0;
    size_t FftSize = 0;
    double BinHz = 0.0;
    // The window's equivalent noise bandwidth: noise of density D (RMS^2
    // per Hz) reads 2 D times this per bin, where a sine's peak^2 reads
    // its own.
    double NoiseBandwidthHz = 0.0;
    bool Triggered = false;  // the trace begins at a rising zero crossing of the first channel
    size_t ScopeFrames = 0;
    double ScopeSecondsPerDivision = 0.0;
    uint64_t RecordedFrames = 0;  // since the start, up to this frame's last sample
    std::vector<ChannelFrame> Channels;
};

class LiveAnalysis {
public:
    LiveAnalysis(double rateHz, int channels, const LiveSettings& settings);
    ~LiveAnalysis();
    LiveAnalysis(LiveAnalysis&&) = default;

    // Starts the averages and holds anew with other settings.
    void Configure(const LiveSettings& settings);
    const LiveSettings& Settings() const { return settings_; }
    // Clears the history, the averages and holds: the input starts afresh.
    void Restart();

    // Appends interleaved samples.
    void Add(const float* interleaved, size_t frames);
    // What the history holds now; nothing until a whole FFT block is there.
    std::shared_ptr<const LiveFrame> Analyse();

    // The latest `frames` samples of a channel (fewer when the history
    // holds fewer).
    std::vector<double> Latest(int channel, size_t frames) const;
    uint64_t RecordedFrames() const { return recorded_; }
    // Frames since the first that was not digital silence (0 before it):
    // a stream that delivers silence until it is linked does not count it.
    uint64_t HeardFrames() const { return firstHeard_ ? recorded_ - *firstHeard_ : 0; }
    double RateHz() const { return rate_; }
    int Channels() const { return channels_; }

private:
    struct Channel {
        std::vector<float> History;
        std::vector<double> Average;             // power per bin
        std::deque<std::vector<double>> Recent;  // for Frames averaging
        std::vector<double> RecentSum;
        std::vector<float> PeakHold;  // power per bin
        double HeldPeak = 0.0;
        uint64_t HeldAt = 0;
        std::optional<uint64_t> ClippedAt;
        ToneReadout Tone;
        uint64_t LongReadAt = 0;  // when no tone was found in the longer stretches
        // The low tone the frame before read: one is shown once two frames
        // read it alike, not while its stretch still holds what came before.
        std::optional<ToneComponent> LowRead;
    };
    // The latest count samples of a channel (count at most what it holds),
    // each times its weight when weights are given.
    void CopyLatest(const Channel& c, double* out, size_t count, const double* weights = nullptr) const;
    // How many samples per channel the history holds.
    size_t Held() const { return static_cast<size_t>(std::min<uint64_t>(recorded_, capacity_)); }
    // The sample `back` places before where the next goes: 1 is the newest.
    float Back(const Channel& c, size_t back) const
    {
        return c.History[(write_ + capacity_ - back) % capacity_];
    }
    void Meter(Channel& c, ChannelFrame& out, size_t fresh);
    void Spectrum(Channel& c, ChannelFrame& out);
    // Takes a frame's power per bin into the channel's average; power_
    // holds the average of Frames averaging.
    void AddToAverage(Channel& c, const std::complex<double>* spectrum, double scale);
    size_t ScopeStart(size_t scopeFrames, bool& triggered) const;
    void ReadTones();
    ToneReadout ReadLatest(const Channel& c, double seconds, bool noiseLevel = true);

    const double rate_;
    const int channels_;
    LiveSettings settings_;
    size_t capacity_ = 0;  // samples per channel in the history
    size_t write_ = 0;     // where the next sample goes
    uint64_t recorded_ = 0;
    uint64_t analysedAt_ = 0;
    std::optional<uint64_t> firstHeard_;
    std::unique_ptr<measure::ForwardPlan> plan_;
    std::vector<double> window_;
    double windowSum_ = 0.0;
    double windowSquares_ = 0.0;
    std::vector<Channel> state_;
    // Kept from frame to frame to spare their allocations: a frame's power
    // per bin, and the block a tone is read from.
    std::vector<double> power_;
    std::vector<double> block_;
};

}  // namespace orv::analyser
