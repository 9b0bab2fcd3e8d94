// The checked standard output in a child process whose standard output is a
// full device: a text that fits the C library's buffer fails at the flush,
// a longer one while it is written, and both must end with status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/StandardOutput.h"

namespace orv {
namespace {

struct Child {
    int Status = -1;
    std::string Err;
};

// Runs body in a forked child with standard output on /dev/full; its
// return is the child's exit status.
Child RunToFullDevice(int (*body)(const std::string&), const std::string& text)
{
    int errPipe[2];
    if (::pipe(errPipe) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0 || ::dup2(errPipe[1], STDERR_FILENO) < 0)
            ::_exit(99);
        ::close(errPipe[0]);
        ::_exit(body(text));
    }
    ::close(errPipe[1]);
    Child child;
    char buffer[512];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        child.Err.append(buffer, static_cast<size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        child.Status = WEXITSTATUS(status);
    return child;
}

TEST(StandardOutput, AFullDeviceFailsWhateverTheTextsLength)
{
    const struct {
        const char* Name;
        size_t Length;
    } cases[] = {{"within one buffer", 100}, {"longer than a buffer", 3 * 4096 + 17}};
    // After the caller's own printf the reason of a write that failed
    // earlier is no longer known.
    const struct {
        const char* Name;
        int (*Body)(const std::string&);
        bool KnowsTheReason;
    } ways[] = {
        {"PrintAndExit", [](const std::string& text) { return PrintAndExit("prog", text.c_str()); }, true},
        {"StandardOutputWritten after printf",
         [](const std::string& text) {
             std::printf("%s", text.c_str());
             return StandardOutputWritten("prog") ? 0 : 1;
         },
         false},
    };
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    for (const auto& c : cases) {
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(c.Name) + ", " + w.Name);
            const Child child = RunToFullDevice(w.Body, std::string(c.Length, 'x'));
            EXPECT_EQ(child.Status, 1);
            if (w.KnowsTheReason || c.Length < 4096)
                EXPECT_EQ(child.Err, "prog: cannot write to standard output: No space left on device\n");
            else
                EXPECT_EQ(child.Err.rfind("prog: cannot write to standard output: ", 0), 0u) << child.Err;
        }
    }
}

}  // namespace
}  // namespace orv
