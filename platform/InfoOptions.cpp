#include "platform/InfoOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace orv {

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, const ProgramInfo& program) {
    if (argc != 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "-h" || option == "--help")
        std::fputs(program.Help, stdout);
    else if (option == "-V" || option == "--version")
        std::printf("%s (Orvana) %s\n", program.Name, program.Version);
    else
        return std::nullopt;
    // A full disk or a closed pipe is a failure, not a silent success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program.Name, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace orv
