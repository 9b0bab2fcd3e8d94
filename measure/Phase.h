#pragma once
// The phase of a response read with its latency taken out: wrapped as
// measured, unwrapped into a continuous curve, and as group delay.
#include <optional>
#include <vector>

#include "measure/Analysis.h"

namespace orv::measure {

// The phases of the points, each within 180 degrees of its neighbour.
std::vector<double> UnwrappedDegrees(const std::vector<ResponsePoint>& response);

// The group delay, -dphase/domega, at each point in ms: what a frequency
// is delayed by beyond the latency.
std::vector<double> GroupDelayMs(const std::vector<ResponsePoint>& response);

// One of values (one per point of the response) at hz, interpolated over log
// frequency; nothing outside the response.
std::optional<double> ValueAt(const std::vector<ResponsePoint>& response, const std::vector<double>& values,
                              double hz);

struct PhaseReading {
    double Degrees = 0.0;  // wrapped to (-180, 180]
    double GroupDelayMs = 0.0;
};

// What the phase curves read at hz; nothing outside the response.
std::optional<PhaseReading> PhaseAt(const std::vector<ResponsePoint>& response, double hz);

}  // namespace orv::measure
