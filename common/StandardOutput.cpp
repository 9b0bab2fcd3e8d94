#include "common/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orv {

namespace {

// `earlier` is the reason of a write that already failed, 0 if none did.
bool Flushed(const char* program, int earlier)
{
    // A write longer than the stream's buffer fails while it is written: its
    // error stays only in the stream's flag, and the flush has nothing left
    // to fail on.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int reason = errno != 0 ? errno : earlier != 0 ? earlier : EIO;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(reason));
    return false;
}

}  // namespace

bool StandardOutputWritten(const char* program)
{
    return Flushed(program, 0);
}

int PrintAndExit(const char* program, const char* text)
{
    errno = 0;
    const int earlier = std::fputs(text, stdout) < 0 ? errno : 0;
    return Flushed(program, earlier) ? 0 : 1;
}

}  // namespace orv
