#pragma once
// The generators of this user that play into the output a measurement is
// about to use. A generator's ON waits while a measurement holds its
// device; one already playing when the measurement starts is found here
// through its bus object, and the measurement refuses to start under it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::measure {

// Why the output (its name as the generators' device lists show it, empty
// for the default; outputNames the lists' items after "Default") cannot be
// measured now: a generator other than process ownPid plays into it.
// Nothing when none does, when there is no session bus, or for generators
// that do not answer in time: the run's checks catch what they disturb.
std::optional<std::string> GeneratorPlayingInto(const std::string& output,
                                                const std::vector<std::string>& outputNames, int64_t ownPid);

}  // namespace orv::measure
