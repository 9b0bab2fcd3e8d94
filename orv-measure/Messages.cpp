#include "orv-measure/Messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/FileBytes.h"
#include "common/PrintableText.h"

namespace orv::measure {

int Fail(const std::string& message)
{
    Note(message);
    return 1;
}

void Note(const std::string& message)
{
    std::fprintf(stderr, "orv-measure: %s\n", PrintableText(message).c_str());
}

// Checked to the last byte: a result cut short by a full disk or a closed
// pipe is a failure, not a result.
int PrintResult(const std::string& text, const std::string& what)
{
    int error = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        error = errno;
    if (std::fflush(stdout) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::ferror(stdout) == 0)
        return 0;
    return Fail("cannot write " + what + ": " + std::strerror(error != 0 ? error : EIO));
}

int WriteStandardOutput(std::string_view bytes)
{
    if (::isatty(STDOUT_FILENO) == 1)
        return Fail("standard output is a terminal; give a file name or redirect it");
    if (!WriteAll(STDOUT_FILENO, bytes))
        return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
}

}  // namespace orv::measure
