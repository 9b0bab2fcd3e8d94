#pragma once
// --help and --version, answered before any window or display is needed.
#include <optional>

namespace orv {

struct ProgramInfo {
    const char* Name;     // "orv"
    const char* Version;  // "3.21"
    const char* Help;     // the text --help prints
};

// When the only parameter is -h/--help or -V/--version, prints the help or
// "NAME (Orvana) VERSION" on standard output and gives the exit status: 0,
// or 1 when standard output cannot take it. Nothing otherwise, and the
// parameters mean what they always meant.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, const ProgramInfo& program);

}  // namespace orv
