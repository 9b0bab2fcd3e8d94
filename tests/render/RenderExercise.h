#pragma once
// orv-render's path from script text to the bytes it writes, for the fuzz
// target and the corpus test.
#include <string>
#include <string_view>

namespace orv {

// Checks, plans and renders the text as orv-render does (the rate and the
// decimal separator follow from its length) and compares the bytes with the
// plan: length, every header field, the sample count. Returns the first
// fault, or an empty text.
std::string ExerciseRender(std::string_view text);

}  // namespace orv
