#pragma once
// orv-measure's suite: the signal file, the analysis of a recording of it,
// and the report measured through live devices.
#include <cstdint>
#include <optional>
#include <string>

#include "generator/audioin/WaveIn.h"
#include "generator/audioout/WaveOut.h"
#include "measure/Suite.h"

namespace orv::measure {

// Writes the suite and says what it holds; the exit status.
int WriteSuiteCommand(const std::string& path, const SuiteSettings& s);

// Analyses a recording of the suite; the exit status.
int AnalyseSuiteCommand(const SuiteSettings& s, const std::string& recordingPath, const SuiteOptions& options,
                        bool json);

struct ReportRequest {
    std::string Output;  // the devices as a person reads their names
    std::string Input;
    SuiteSettings Suite;
    std::string HtmlPath = "report.html";
    int Repeat = 1;
    bool AWeighting = false;
    ServerGraph Graph;  // what the sound server tells of the devices
};

inline constexpr int kMaxRepeat = 100;

// The report's JSON goes beside its HTML: the same name ending in .json.
std::string JsonPathBeside(const std::string& htmlPath);

// Why the report and its JSON cannot be written where htmlPath says, if
// they cannot; checked before anything is measured.
std::optional<std::string> ReportPathsProblem(const std::string& htmlPath);

// Plays the suite through the devices (ids as the services take them),
// records and analyses it Repeat times and writes the report and its JSON;
// the exit status. Runs within a QCoreApplication.
int ReportCommand(const ReportRequest& request, WaveOutService& out, int outId, WaveInService& in, int inId);

}  // namespace orv::measure
