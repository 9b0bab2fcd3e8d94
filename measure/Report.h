#pragma once
// An analysis as a short text for people, as one JSON object and as a CSV
// table of the response.
#include <string>

#include "measure/Analysis.h"

namespace orv::measure {

std::string SummaryText(const Analysis& a, const AnalysisOptions& o);

// One object; with two channels their results sit in "channels".
std::string JsonText(const Analysis& a, const AnalysisOptions& o);

// hz, then db and degrees per channel, one row per frequency.
std::string CsvText(const Analysis& a);

}  // namespace orv::measure
