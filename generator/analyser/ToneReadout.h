#pragma once
// The figures of a steady tone that the live analysis shows: the
// fundamental's frequency and level, THD and THD+N, or the noise level when
// no tone stands out; measured by the measurement core's tone measurements,
// so that the live view and the report agree. Levels are dBFS with a
// full-scale sine at 0 dBFS; the noise level is the RMS against full scale
// 1.0 (a full-scale sine's RMS reads -3.01 dBFS there). Both are taken
// within the core's audio band.
#include <optional>
#include <vector>

namespace orv::analyser {

struct ToneReadout {
    // Set when a tone stands out of the block: its frequency and level.
    std::optional<double> FrequencyHz;
    std::optional<double> LevelDbfs;
    // Harmonics 2 to 10 that lie within the band, against the fundamental;
    // nothing when none does.
    std::optional<double> ThdDb;
    // Everything in the band but the fundamental, against it.
    std::optional<double> ThdNDb;
    // Set when no tone stands out; nothing for digital silence.
    std::optional<double> NoiseDbfs;
};

// The readout of a block of samples (at least 64) recorded at rateHz. A
// tone stands out when it carries more power within the band than all the
// rest together (its THD+N lies below 0 dB).
ToneReadout ReadTone(const std::vector<double>& block, double rateHz);

}  // namespace orv::analyser
