#include "orv-measure/Messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/PrintableText.h"

namespace orv::measure {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "orv-measure: %s\n", PrintableText(message).c_str());
    return 1;
}

int PrintResult(const std::string& text, const std::string& what)
{
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return Fail("cannot write " + what + ": " + std::strerror(errno));
    return 0;
}

}  // namespace orv::measure
