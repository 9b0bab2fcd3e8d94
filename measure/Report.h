#pragma once
// An analysis as a short text for people and as one JSON object.
#include <string>

#include "measure/Analysis.h"

namespace orv::measure {

std::string SummaryText(const Analysis& a, const AnalysisOptions& o);

// One object; with two channels their results sit in "channels".
std::string JsonText(const Analysis& a, const AnalysisOptions& o);

}  // namespace orv::measure
