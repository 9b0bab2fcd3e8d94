#pragma once
// Measurements of steady tones and silent stretches: the fundamental's
// frequency, level and phase, harmonic distortion, THD+N, noise, the
// intermodulation figures and the level of a component at a known frequency.
// Used on stretches of a recording and on live blocks alike.
//
// Two level conventions hold here. A tone's level is its peak amplitude
// against full scale, so that a full-scale sine reads 0 dBFS; a noise level
// is an RMS against full scale 1.0, so that a full-scale sine would read
// -3.01 dBFS.
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::measure {

// The A-weighting curve as a factor on amplitude, 1 at 1 kHz.
double AWeight(double hz);

// The band the figures count: 20 Hz to 20 kHz, or to 0.475 times the rate
// (just below half of it) where that is lower.
struct Band {
    double LowHz = 20.0;
    double HighHz = 20000.0;
};
Band AudioBand(int32_t rate);

// A stretch of samples under a 7-term Blackman-Harris window, whose
// sidelobes lie some 180 dB down: a component's transform at any frequency
// is free of the others' leakage once they stand 8 bins (8 rate / length Hz)
// away.
class WindowedStretch {
public:
    WindowedStretch(const std::vector<double>& x, int32_t rate);
    // The component at hz as amplitude and phase: A cos(2 pi hz n / rate + p)
    // gives A e^(i p), n counted from the stretch's first sample.
    std::complex<double> At(double hz) const;
    double AmplitudeAt(double hz) const { return std::abs(At(hz)); }
    // The frequency of the strongest component between fromHz and toHz,
    // within a small part of a bin (close enough for the fit that follows
    // it); nothing when the stretch holds too few samples.
    std::optional<double> PeakHz(double fromHz, double toHz) const;
    // The amplitude a component at hz would need to stand out from the
    // noise around it: the RMS of the transform 12 to 40 bins away, where no
    // other component lies.
    double NoiseAmplitudeNear(double hz, const std::vector<double>& othersHz) const;
    double BinHz() const { return static_cast<double>(rate_) / static_cast<double>(windowed_.size()); }
    size_t Size() const { return windowed_.size(); }

private:
    std::vector<double> windowed_;
    int32_t rate_ = 0;
    double gain_ = 0.0;  // the window's sum over 2
};

struct Tone {
    double Hz = 0.0;
    double Amplitude = 0.0;  // peak, full scale 1.0
    double LevelDbfs = 0.0;  // 20 log10 Amplitude: a full-scale sine is 0 dBFS
    double PhaseDeg = 0.0;   // of the cosine at the stretch's first sample
};

// The strongest tone within the band (or within 5 % of nearHz when given);
// nothing for fewer than 64 samples, or a stretch without any signal.
std::optional<Tone> FitTone(const std::vector<double>& x, int32_t rate, double nearHz = 0.0);

inline constexpr int kLastCountedHarmonic = 10;

struct ToneDistortion {
    Tone Fundamental;
    // Harmonics 2 to 10 that lie within the band, relative to the
    // fundamental in dB.
    std::vector<std::pair<int, double>> HarmonicsDb;
    std::optional<double> ThdDb;  // nothing when no harmonic lies within the band
    std::optional<double> ThdPercent;
    double ThdNDb = 0.0;  // everything but the fundamental within the band, against it
    double ThdNPercent = 0.0;
};

// THD from the harmonics' amplitudes; THD+N as the RMS within the band of
// what remains once the fitted fundamental (and DC) is subtracted, against
// the fundamental's RMS, A-weighted if asked.
std::optional<ToneDistortion> MeasureDistortion(const std::vector<double>& x, int32_t rate, bool aWeighting,
                                                double nearHz = 0.0);

// What remains of x once the tone MeasureDistortion fits and DC are
// subtracted (its notch); nothing where it finds no tone.
std::optional<std::vector<double>> Notched(const std::vector<double>& x, int32_t rate, double nearHz = 0.0);

// The RMS within the band of a silent stretch, without its DC, against full
// scale 1.0, plain and A-weighted.
struct NoiseLevel {
    double Dbfs = 0.0;
    double DbfsA = 0.0;
};
NoiseLevel MeasureNoise(const std::vector<double>& x, int32_t rate);

struct SpectrumPoint {
    double Hz = 0.0;
    double Db = 0.0;
};

// The spectrum of a stretch under the 7-term window, scaled so that a sine
// reads its level in dBFS; noise reads its level in each bin of
// rate / FastSize(length) Hz less the window's 4.3 dB of noise bandwidth.
std::vector<SpectrumPoint> ToneSpectrum(const std::vector<double>& x, int32_t rate);

// The noise spectrum by Welch's method: Hann-windowed blocks of `block`
// samples, half overlapped, their powers averaged; each bin's RMS against
// full scale 1.0, so that the bins' powers add up to the noise's.
std::vector<SpectrumPoint> NoiseSpectrum(const std::vector<double>& x, int32_t rate, size_t block);

// The two intermodulation tests. `scale` multiplies the nominal frequencies
// (the measured over the nominal frequency of a reference tone), so that a
// path that changes the rate is read where its components lie.
inline constexpr double kSmpteLowHz = 60.0;
inline constexpr double kSmpteHighHz = 7000.0;
inline constexpr double kCcifLowHz = 19000.0;
inline constexpr double kCcifHighHz = 20000.0;

// 100 sqrt(A(7k-120)^2 + A(7k-60)^2 + A(7k+60)^2 + A(7k+120)^2) / A(7k);
// nothing when 7120 Hz lies above the band.
std::optional<double> ImdSmptePercent(const std::vector<double>& x, int32_t rate, double scale = 1.0);
// 20 log10(sqrt(A(1k)^2 + A(18k)^2 + A(21k)^2) / sqrt(A(19k)^2 + A(20k)^2));
// nothing when 21 kHz lies at or above 0.49 times the rate (44.1 kHz is
// the lowest common rate that holds it).
std::optional<double> ImdCcifDb(const std::vector<double>& x, int32_t rate, double scale = 1.0);
bool CcifFits(int32_t rate);
bool SmpteFits(int32_t rate);

// (measured - nominal) / nominal x 10^6: a recorder whose clock runs slow
// against the player sees more cycles per sample, and reads positive.
double FrequencyErrorPpm(double measuredHz, double nominalHz);

}  // namespace orv::measure
