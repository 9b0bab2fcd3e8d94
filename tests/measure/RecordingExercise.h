#pragma once
#include <string>
#include <string_view>

namespace orv::measure::test {

// Runs bytes through analyse's path for its files: read as a sound file,
// the signal chunk's settings parsed, and what reads analysed against a
// short signal at 8000 Hz with the file's channels. Returns what went wrong
// (a refusal without a reason, samples that do not fill whole frames,
// settings that parse but do not check, a result that is not a number), or
// an empty text.
std::string ExerciseRecording(std::string_view data);

}  // namespace orv::measure::test
