#pragma once
// Several sweeps of one measurement as one result: their responses averaged
// (power for the level, the phasors for the phase, each read with its own
// latency taken out) and the spread between them kept.
#include <string>
#include <vector>

#include "measure/Analysis.h"

namespace orv::measure {

inline constexpr int32_t kMaxSweeps = 100;

// The mean of runs of the same settings (one run as it is); nothing, with
// the reason, when they cannot be one result (they disagree in layout or
// polarity).
AnalysisOutcome Averaged(const std::vector<Analysis>& runs);

}  // namespace orv::measure
