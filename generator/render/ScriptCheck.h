#pragma once
// orv-render's own rules for script lines, stricter than the runner's: a
// line the runner would play with a field silently ignored, defaulted or
// kept from the line before (a waveform 7, channels "X", a law "log", an
// amplitude that is no number, one field too many) is refused with a message
// that names the field and says what it takes. Frequencies may be written
// with a k for thousands ("1k", "44.1k").
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct [[nodiscard]] CheckedScript {
    bool ok() const { return Error.empty(); }
    std::string Error;  // "line 2: tone WAVE (field 5) is missing; give ..."
    std::string Text;   // the script as the walk reads it: "1k" written as 1000
};

// Checks the lines the runner would reach: up to the first end or repeat.
CheckedScript CheckScript(std::string_view text, char decimalSeparator);

// A number with an optional k for thousands ("44.1k" is 44100).
[[nodiscard]] std::optional<double> KiloNumber(std::string_view text, char decimalSeparator);

// "0 sine, 1 square, 2 triangular, 3 white noise or 4 pink noise": the
// waveform codes a line may hold.
std::string WaveFormChoices();
// The same for a modulation function.
std::string ModFunctionChoices();

}  // namespace orv
