#pragma once
// An analysis as a short text for people and as one JSON object.
#include <optional>
#include <string>
#include <vector>

#include "measure/Analysis.h"

namespace orv::measure {

std::string SummaryText(const Analysis& a, const AnalysisOptions& o);

// The level between two points of a response, interpolated over log
// frequency; nothing outside the response.
std::optional<double> LevelAt(const std::vector<ResponsePoint>& response, double hz);

// What a cursor at hz reads: "1000 Hz: -0.02 dB", with two channels each
// named; empty outside the response.
std::string CursorText(const Analysis& a, double hz);

// The response as comma-separated values: a header line, then one line per
// frequency with level and phase for each channel.
std::string CsvText(const Analysis& a);

// Members added to the object: per channel (each a text of members, each
// with a leading ", ") and at the top.
struct JsonAdditions {
    std::vector<std::string> Channels;
    std::string Top;
};

// One object; with two channels their results sit in "channels".
std::string JsonText(const Analysis& a, const AnalysisOptions& o, const JsonAdditions& more = {});

// A number as JSON has it; null for an infinity or NaN.
std::string JsonNumber(double v);
// printf's "%[+][.N]f" or "%[+][.N]g" with a point whatever the locale; a
// value that rounds to nothing shows no sign.
std::string FormatNumber(const char* format, double v);

}  // namespace orv::measure
