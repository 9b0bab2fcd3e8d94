#pragma once
// Distortion against frequency: the harmonic impulse responses that the
// sweep's deconvolution separates, each against the linear one, across the
// swept band. A harmonic that does not stand clear of the noise at its
// frequency is no measurement: only the most it can be is kept.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::measure {

inline constexpr int32_t kFirstHarmonic = 2;
inline constexpr int32_t kLastHarmonic = 5;
inline constexpr size_t kHarmonics = kLastHarmonic - kFirstHarmonic + 1;

// How far a harmonic's power must stand over the noise's mean power at its
// frequency to count as measured: noise alone passes it once in some 20000.
inline constexpr double kClearOfNoiseDb = 10.0;

struct DistortionPoint {
    double Hz = 0.0;  // the fundamental
    // Harmonics 2 to 5 relative to the fundamental; nothing where the
    // harmonic lies below the noise, or too near either end of the band in
    // which the sweep can show it: from a few times the resolution of its
    // part of the response above k times the sweep's start, to a twelfth of
    // an octave below the sweep's end.
    std::array<std::optional<double>, kHarmonics> HarmonicsDb;
    // For a harmonic below the noise: the most it can be, relative to the
    // fundamental.
    std::array<std::optional<double>, kHarmonics> BoundsDb;
    std::optional<double> ThdPercent;  // of the harmonics measured; nothing when none is
};

// Where the impulses lie in a sweep's deconvolved response.
struct ImpulseLayout {
    int32_t Rate = 0;
    double PeakAt = 0.0;     // the linear impulse's peak, samples
    double SweepRate = 0.0;  // seconds for the sweep's frequency to grow by e
    double From = 0.0;       // the swept band, Hz
    double To = 0.0;
};

inline constexpr int32_t kDistortionPointsPerOctave = 12;

// The distortion from From to To / 2, kDistortionPointsPerOctave points an
// octave; response is the deconvolved response, circular, harmonic k lying
// SweepRate ln k seconds before the linear impulse.
std::vector<DistortionPoint> DistortionAgainstFrequency(const std::vector<double>& response,
                                                        const ImpulseLayout& layout);

// The points as JSON lists: [hz, h2, h3, h4, h5, thd_percent] and
// [hz, b2, b3, b4, b5], null where there is no number.
std::string DistortionJson(const std::vector<DistortionPoint>& points);
std::string DistortionBoundsJson(const std::vector<DistortionPoint>& points);

}  // namespace orv::measure
