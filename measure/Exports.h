#pragma once
// What makes an exported measurement stand alone: the impulse response as
// a WAVE file, and the caption that says what a picture of the plots shows.
#include <optional>
#include <string>
#include <vector>

#include "measure/SavedMeasurement.h"

namespace orv::measure {

// The impulse response of each channel, from ImpulseStartMs before the
// peak, as a 32-bit floating-point WAVE file at the measurement's rate
// (full gain is 1.0); shorter channels end in zeros. Nothing without an
// impulse response.
std::optional<std::string> ImpulseWave(const Analysis& a);

// The lines of a caption: devices, settings, date and version, then the
// latency and gain of each channel.
std::vector<std::string> CaptionLines(const SavedMeasurement& m);

}  // namespace orv::measure
