#pragma once
// The calibrations kept per input device in the user's settings
// (QSettings "Kelvane"/"Orvana", group "Calibration"), each in the
// calibration's one-line text form.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/Calibration.h"

namespace orv::measure {

// Keeps the calibration under its device's name, replacing one kept
// before; why not, when the settings cannot be written.
std::optional<std::string> StoreCalibration(const ToneCalibration& c);

struct StoredCalibration {
    std::optional<ToneCalibration> Calibration;  // nothing when none is kept or it is unreadable
    std::string Error;                           // why a kept one is unreadable
};
StoredCalibration ReadCalibration(const std::string& device);

// Every kept one by device name, in order of name.
std::vector<std::pair<std::string, StoredCalibration>> StoredCalibrations();

// Removes the device's; false when none was kept.
bool ForgetCalibration(const std::string& device);

}  // namespace orv::measure
