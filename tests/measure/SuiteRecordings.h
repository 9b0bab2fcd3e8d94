#pragma once
// The suite played through a simulated path and recorded, for the tests of
// its analysis.
#include <cstdint>
#include <functional>
#include <vector>

#include "measure/Suite.h"

namespace orv::measure::test {

// The channels of the played suite in, the recorded ones out.
using SuiteChannels = std::vector<std::vector<double>>;
using SuitePath = std::function<SuiteChannels(SuiteChannels)>;

// The suite through the path, with leadFrames of silence before it.
Audio RecordSuite(const SuiteSettings& s, const SuitePath& path, int64_t leadFrames = 300);

}  // namespace orv::measure::test
