// orvctl as a program: what it reads of its command line before it looks
// for a bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "tests/ShellText.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// "--to=value" splits at its first "=": the rest, "=" and all, is the value.
TEST(OrvctlProcess, AValueGivenAfterEqualsKeepsTheEqualsSignsItHolds)
{
    const fs::path dir = test::ScratchFolder("orvctl-test");
    ASSERT_FALSE(dir.empty());
    // No bus: a name read wrong must not reach one.
    const std::string cmd = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent " + test::Quote(ORVCTL) +
                            " --to=12=34 list </dev/null >/dev/null 2>" + test::Quote(dir / "err.txt");
    const int status = std::system(cmd.c_str());
    const std::string err = test::ReadText(dir / "err.txt");
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err,
              "orvctl: --to: \"12=34\" is neither a process id nor a name beginning with "
              "org.kelvane.Orvana.Generator\n");
}

}  // namespace
}  // namespace orv
