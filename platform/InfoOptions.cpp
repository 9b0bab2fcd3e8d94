/*
 * Answers the two information options only when one of them is the sole parameter, leaving every
 * other command line to the program.
 */
#include "platform/InfoOptions.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/StandardOutput.h"

namespace orv {

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, const ProgramInfo& program)
{
    if (argc != 2)
        return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "-h" || option == "--help")
        return PrintAndExit(program.Name, program.Help);
    if (option == "-V" || option == "--version")
        return PrintAndExit(program.Name,
                            (std::string(program.Name) + " (Orvana) " + program.Version + "\n").c_str());
    return std::nullopt;
}

}  // namespace orv
