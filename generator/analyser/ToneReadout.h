#pragma once
// The figures of a steady tone that the live analysis and orv-measure
// monitor show, made here alone so that both say the same of the same
// signal: the fundamental's frequency and level, THD and THD+N; two tones'
// frequencies and levels where two stand out together; or the noise level
// when no tone stands out. Measured by the measurement core's tone
// measurements, so that the live view and the report agree. Levels are
// dBFS with a full-scale sine at 0 dBFS; the noise level is the RMS against
// full scale 1.0 (a full-scale sine's RMS reads -3.01 dBFS there). Both are
// taken within the core's audio band.
#include <array>
#include <optional>
#include <vector>

namespace orv::analyser {

// How far a harmonic's power must stand over the mean power of the noise
// beside it to count. Higher than the sweep's 10 dB: the readout judges
// nine harmonics many times a second, and noise alone should pass it not
// once in a day of them.
inline constexpr double kClearOfNoiseLiveDb = 15.0;

struct ToneComponent {
    double Hz = 0.0;
    double LevelDbfs = 0.0;
};

struct ToneReadout {
    // Set when a tone stands out of the block: its frequency and level.
    std::optional<double> FrequencyHz;
    std::optional<double> LevelDbfs;
    // Harmonics 2 to 10 within the band that stand clear of the noise
    // beside them, against the fundamental. When none does, ThdBoundDb
    // holds the most they can be together ("below noise"); both are
    // nothing when no harmonic lies within the band.
    std::optional<double> ThdDb;
    std::optional<double> ThdBoundDb;
    // Everything in the band but the fundamental, against it.
    std::optional<double> ThdNDb;
    // Set when two tones stand out together, the stronger first.
    std::optional<std::array<ToneComponent, 2>> TwoTones;
    // Set when no tone stands out, alone or with another; nothing for
    // digital silence.
    std::optional<double> NoiseDbfs;
};

// The readout of a block of samples (at least 64) recorded at rateHz. Two
// tones stand out together when neither is a harmonic of the other, the
// weaker lies within 20 dB of the stronger, and each carries more power
// within the band than all that remains without them; otherwise a tone
// stands out when it carries more than all the rest together (its THD+N
// lies below 0 dB).
// Without noiseLevel, a block where no tone stands out gives no figure
// (the noise level, which costs as much again, is not measured).
ToneReadout ReadTone(const std::vector<double>& block, double rateHz, bool noiseLevel = true);

// The readout of a block, and whether the signal changed within it: its
// two halves read as another tone (by over 0.1 % or 0.1 Hz, whichever is
// more), level (by over 1 dB), or noise level (by over 3 dB), or one has a
// tone and the other not. The figures of a block that spans a change are
// not those of either signal.
struct SteadyReadout {
    ToneReadout Tone;
    bool Changed = false;
};
SteadyReadout ReadSteadyTone(const std::vector<double>& block, double rateHz);

// Whether two readouts are of different signals, as ReadSteadyTone judges.
bool ReadDifferently(const ToneReadout& a, const ToneReadout& b);

}  // namespace orv::analyser
