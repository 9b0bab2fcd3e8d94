#pragma once
#include <string>
#include <string_view>

namespace orv::test {

// Runs arbitrary bytes through the number text rules: the first byte picks
// the decimal separator and a field's clamping rule, the rest is the text.
// Returns what went wrong, or an empty text.
std::string ExerciseNumberText(std::string_view data);

}  // namespace orv::test
