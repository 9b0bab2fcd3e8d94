#pragma once
// orv-measure's suite: the signal file, the analysis of a recording of it,
// and the report measured through live devices.
#include <cstdint>
#include <optional>
#include <string>

#include "measure/Suite.h"

namespace orv::measure {

// Writes the suite and says what it holds; the exit status.
int WriteSuiteCommand(const std::string& path, const SuiteSettings& s);

// Analyses a recording of the suite; the exit status.
int AnalyseSuiteCommand(const SuiteSettings& s, const std::string& recordingPath, const SuiteOptions& options, bool json);

}  // namespace orv::measure
