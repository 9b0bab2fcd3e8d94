#pragma once
// Whether a result can be what the devices did, or shows a recording that
// lost, repeated or gained sound on the way.
#include <optional>
#include <string>

#include "measure/Analysis.h"

namespace orv::measure {

// Two clocks of one machine, even of two sound cards, differ by far less.
inline constexpr double kMaxDriftPpm = 500.0;
// A device's response in an octave lies near its peak but for a fraction;
// a block lost or repeated within the sweep moves whole octaves away.
inline constexpr double kMinImpulseShare = 0.5;
// What the measured responses leave of the recording is noise, rounding and
// the harmonics beyond the fifth: its loudest 5 ms stay within this of the
// noise floor, or this far below the sweep (less where the harmonics
// measured are louder).
inline constexpr double kMaxResidualOverNoiseDb = 20.0;
inline constexpr double kMaxResidualDb = -45.0;

// Why the result cannot be right; nothing when it may be. A caller that
// can tell a real rate difference from lost frames by other means may allow
// more drift.
std::optional<std::string> Implausible(const Analysis& a, double maxDriftPpm = kMaxDriftPpm);

}  // namespace orv::measure
