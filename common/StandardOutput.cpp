#include "common/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orv {

bool StandardOutputWritten(const char* program)
{
    // An earlier write's error stays in the stream's flag even when the
    // flush has nothing left to fail on.
    errno = EIO;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(errno));
    return false;
}

int PrintAndExit(const char* program, const char* text)
{
    std::fputs(text, stdout);
    return StandardOutputWritten(program) ? 0 : 1;
}

}  // namespace orv
