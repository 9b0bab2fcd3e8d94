#pragma once
// A measurement kept as a JSON file that holds everything needed to show it
// again and compare it with others: the settings and devices it was made
// with, when and by which version, and the whole result.
#include <optional>
#include <string>

#include "measure/Analysis.h"
#include "measure/TestSignal.h"

namespace orv::measure {

struct SavedMeasurement {
    std::string Name;          // what it is called beside others
    std::string OutputDevice;  // as chosen; empty for the system's default or a file
    std::string InputDevice;
    std::string Date;     // UTC, as 2026-12-13T22:40:00Z
    std::string Program;  // the version that made it
    SweepSettings Settings;
    AnalysisOptions Options;
    Analysis Result;
};

inline constexpr int kSavedFormatVersion = 1;

// The present time as SavedMeasurement::Date holds it.
std::string UtcNow();

std::string SavedText(const SavedMeasurement& m);

struct SavedRead {
    std::optional<SavedMeasurement> Measurement;
    std::string Error;  // why the text or file holds no measurement
};

SavedRead ParseSaved(const std::string& text);
SavedRead ReadSaved(const std::string& path);

// Empty on success, else why the file could not be written; an old file
// stays whole until the new one is complete.
std::string WriteSaved(const std::string& path, const SavedMeasurement& m);

}  // namespace orv::measure
