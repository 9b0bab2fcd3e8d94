#pragma once
// orv-measure as a real process, run in a scratch folder of its own: what
// it prints, what it says and how it ends, for the command line's tests.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ShellText.h"

namespace orv::measure::test {

struct Outcome {
    int Exit = -1;  // -1 when ended by a signal
    std::string Out;
    std::string Err;
};

class MeasureProcess : public testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = orv::test::ScratchFolder("orv-measure-test");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // orv-measure with args, in dir, reading nothing; standard output goes
    // to out.txt there, or where `out` names.
    Outcome Run(const std::vector<std::string>& args, const std::string& out = "")
    {
        using orv::test::Quote;
        const std::filesystem::path outFile = dir / "out.txt", errFile = dir / "err.txt";
        std::string cmd = "cd " + Quote(dir) + " && " + Quote(ORV_MEASURE);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " </dev/null >" + Quote(out.empty() ? outFile.string() : out) + " 2>" + Quote(errFile);
        std::filesystem::remove(outFile);
        const int status = std::system(cmd.c_str());
        Outcome r;
        r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out = orv::test::ReadText(outFile);
        r.Err = orv::test::ReadText(errFile);
        std::filesystem::remove(outFile);
        std::filesystem::remove(errFile);
        return r;
    }

    // Exit status 1, one line on standard error that begins with the
    // message, nothing on standard output.
    void ExpectRefused(const std::vector<std::string>& args, const std::string& message)
    {
        const Outcome o = Run(args);
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        EXPECT_EQ(o.Exit, 1) << shown;
        EXPECT_EQ(o.Err.rfind("orv-measure: " + message, 0), 0u) << shown << "\n" << o.Err;
        EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << shown << "\n" << o.Err;
        EXPECT_EQ(o.Out, "") << shown;
    }
};

}  // namespace orv::measure::test
