#pragma once
// orv-measure level: a sound level meter's figures of a sound file or of a
// live input, in dBFS or in the unit the input is calibrated to.
#include <string>
#include <utility>
#include <vector>

namespace orv::measure {

// The options level takes.
extern const std::vector<std::string> kLevelOptions;

// Measures the sound file args[1] as the options (name, value) ask; the
// exit status. --full-scale's value is "VALUE UNIT".
int LevelCommand(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& values, bool json);

// Meters the input --input names, with a line a second and one at the end,
// in the unit --full-scale gives, else that of the calibration kept for the
// input, else dBFS; the exit status.
int LiveLevelCommand(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& values, bool json, int argc,
                     char** argv);

}  // namespace orv::measure
