#pragma once
// Whether a result measured through live devices can be what the devices
// did, or shows a recording that lost or repeated frames on the way.
#include <optional>
#include <string>

#include "measure/Analysis.h"

namespace orv::measure {

// Two clocks of one machine, even of two sound cards, differ by far less.
inline constexpr double kMaxDriftPpm = 500.0;

// Why the result cannot be right; nothing when it may be.
std::optional<std::string> Implausible(const Analysis& a);

}  // namespace orv::measure
