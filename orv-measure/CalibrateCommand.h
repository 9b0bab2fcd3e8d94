#pragma once
// orv-measure calibrate: a calibrator's tone recorded from an input gives
// the input's full scale, kept for that device; and the kept ones listed or
// removed.
#include <string>
#include <utility>
#include <vector>

namespace orv::measure {

extern const std::vector<std::string> kCalibrateOptions;

// args[0] is "calibrate"; the options as (name, value), list for --list.
// The exit status.
int CalibrateCommand(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& values, bool list, bool json,
                     int argc, char** argv);

}  // namespace orv::measure
