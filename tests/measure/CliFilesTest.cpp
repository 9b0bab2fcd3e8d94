// orv-measure's files as a program meets them: outputs checked before
// anything is measured and never over an input, "-" for standard output,
// and a reader that goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure/Suite.h"
#include "tests/ShellText.h"
#include "MeasureProcess.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;

using orv::test::ReadText;

using test::Outcome;

class MeasureCliFiles : public test::MeasureProcess {
protected:
    // Exit status 1 and the message as the one line on standard error.
    void ExpectRefused(const std::vector<std::string>& args, const std::string& message)
    {
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        const Outcome o = Run(args);
        EXPECT_EQ(o.Exit, 1) << shown;
        EXPECT_EQ(o.Err, "orv-measure: " + message + "\n") << shown;
        EXPECT_EQ(o.Out, "") << shown;
    }

    // orv-measure writing into a pipe whose reader has gone after reading
    // `read` bytes (none: before the program starts). SIGPIPE is as a shell
    // leaves it, so an unhandled one would end the program.
    Outcome IntoClosedPipe(const std::vector<std::string>& args, size_t read)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        if (read == 0)
            ::close(ends[0]);
        const std::string err = (dir / "err.txt").string();
        std::vector<char*> argv{const_cast<char*>(ORV_MEASURE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGPIPE, SIG_DFL);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (::chdir(dir.c_str()) != 0 || errFd < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 ||
                ::dup2(errFd, STDERR_FILENO) < 0)
                ::_exit(127);
            if (read != 0)
                ::close(ends[0]);
            ::execv(ORV_MEASURE, argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        if (read != 0) {
            std::string taken(read, '\0');
            size_t got = 0;
            while (got < read) {
                const ssize_t n = ::read(ends[0], taken.data() + got, read - got);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            ::close(ends[0]);
        }
        int status = 0;
        Outcome r;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return r;
        r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Err = ReadText(err);
        return r;
    }
};

// An output that names a file the command reads, or another output of the
// same command, by any spelling or link, is refused before anything is
// read or measured, and the file stays as it was.
TEST_F(MeasureCliFiles, AnOutputThatIsAnInputOrAnotherOutputIsRefusedAndKept)
{
    ASSERT_EQ(Run({"signal", "s.wav", "--length", "1"}).Exit, 0);
    fs::copy_file(dir / "s.wav", dir / "r.wav");
    fs::create_symlink("r.wav", dir / "link.wav");
    fs::create_directory(dir / "k");
    fs::copy_file(dir / "s.wav", dir / "k" / "signal.wav");
    std::ofstream(dir / "page.html") << "old page";
    fs::create_symlink("page.html", dir / "page.json");
    const std::string signal = ReadText(dir / "s.wav");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"analyse", "s.wav", "r.wav", "--save", "r.wav"},
         "--save r.wav is the recording r.wav; give another file"},
        {{"analyse", "s.wav", "r.wav", "--save", "./r.wav"},
         "--save ./r.wav is the recording r.wav; give another file"},
        {{"analyse", "s.wav", "link.wav", "--json", "--save", "r.wav"},
         "--save r.wav is the recording link.wav; give another file"},
        {{"analyse", "s.wav", "r.wav", "--save", "k/../s.wav"},
         "--save k/../s.wav is the signal s.wav; give another file"},
        {{"run", "--output", "none", "--keep", "k", "--save", "k/signal.wav"},
         "--save k/signal.wav is --keep's signal k/signal.wav; give another file"},
        {{"run", "--output", "none", "--keep", "new", "--save", "new/./recording.wav"},
         "--save new/./recording.wav is --keep's recording new/recording.wav; give another file"},
        {{"run", "--output", "none", "--keep", "new", "--save", "new"},
         "--save new is --keep's folder new; give another file"},
        {{"report", "--output", "none", "-o", "page.html"},
         "page.html and its figures' page.json are one file; the report needs both"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.args, c.message);
    EXPECT_EQ(ReadText(dir / "r.wav"), signal);
    EXPECT_EQ(ReadText(dir / "s.wav"), signal);
    EXPECT_EQ(ReadText(dir / "k" / "signal.wav"), signal);
    EXPECT_EQ(ReadText(dir / "page.html"), "old page");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// Where a command will write is checked first: a report or a run that could
// not keep its result fails at once, naming the file the user typed (or the
// report's JSON by its full name), before any device is looked for; the
// device "none" does not exist, so any later check would say so instead.
TEST_F(MeasureCliFiles, EveryOutputPlaceIsCheckedBeforeAnythingIsMeasured)
{
    fs::create_directory(dir / "folder.html");
    fs::create_directory(dir / "figures.json");
    std::ofstream(dir / "plain") << "a file";
    fs::create_directories(dir / "k" / "recording.wav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"report", "--output", "none", "-o", "missing/r.html"},
         "cannot write missing/r.html: No such file or directory"},
        {{"report", "--output", "none", "-o", "folder.html"}, "cannot write folder.html: Is a directory"},
        {{"report", "--output", "none", "-o", "figures.html", "--repeat", "100"},
         "cannot write the report's figures, figures.json: Is a directory"},
        {{"report", "--output", "none", "-o", "plain/r.html"}, "cannot write plain/r.html: Not a directory"},
        {{"run", "--output", "none", "--save", "missing/m.json"},
         "cannot write missing/m.json: No such file or directory"},
        {{"run", "--output", "none", "--save", "k"}, "cannot write k: Is a directory"},
        {{"run", "--output", "none", "--keep", "plain"}, "--keep plain is not a folder"},
        {{"run", "--output", "none", "--keep", "missing/k"},
         "cannot make missing/k: No such file or directory"},
        {{"run", "--output", "none", "--keep", "k/"}, "cannot write k/recording.wav: Is a directory"},
        {{"run", "--output", "none", "--keep", ""}, "--keep needs a folder"},
        {{"analyse", "s.wav", "r.wav", "--save", "missing/m.json"},
         "cannot write missing/m.json: No such file or directory"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.args, c.message);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Past the checks, the device is the next thing looked at.
    const Outcome o = Run({"run", "--output", "none", "--keep", "new"});
    EXPECT_EQ(o.Exit, 1);
    EXPECT_NE(o.Err.find("no output device is named \"none\""), std::string::npos) << o.Err;
}

// The analysis of a suite reads its reference and keeps no measurement:
// options that would say otherwise are refused, not ignored.
TEST_F(MeasureCliFiles, TheAnalysisOfASuiteRefusesWhatItCannotDo)
{
    ASSERT_EQ(Run({"signal", "--suite", "suite.wav", "--rate", "8000", "--channels", "1"}).Exit, 0);
    ExpectRefused({"analyse", "suite.wav", "missing.wav", "--save", "m.json"},
                  "--save does not apply to the analysis of a suite (see orv-measure --help)");
    ExpectRefused({"analyse", "suite.wav", "missing.wav", "--json", "--reference", "500"},
                  "--reference does not apply to the analysis of a suite (see orv-measure --help)");
    EXPECT_FALSE(fs::exists(dir / "m.json"));
}

TEST_F(MeasureCliFiles, TheSuiteGoesToStandardOutputForADash)
{
    const std::vector<std::string> options{"--rate", "8000", "--channels", "1"};
    std::vector<std::string> toFile{"signal", "--suite", "suite.wav"};
    toFile.insert(toFile.end(), options.begin(), options.end());
    ASSERT_EQ(Run(toFile).Exit, 0);
    std::vector<std::string> toStdout{"signal", "--suite", "-"};
    toStdout.insert(toStdout.end(), options.begin(), options.end());
    const Outcome o = Run(toStdout);
    ASSERT_EQ(o.Exit, 0) << o.Err;
    EXPECT_EQ(o.Out, ReadText(dir / "suite.wav"));
    EXPECT_EQ(o.Err.rfind("standard output: the suite, 8000 Hz, 1 channel, ", 0), 0u) << o.Err;
    EXPECT_FALSE(fs::exists(dir / "-"));
}

// A reader that goes away (head -c 10, a closed viewer) ends the program with
// status 1 and one line saying so, not silently by the signal.
TEST_F(MeasureCliFiles, AReaderThatGoesAwayIsAFailureWithAMessage)
{
    ASSERT_EQ(Run({"signal", "s.wav", "--length", "1"}).Exit, 0);
    fs::copy_file(dir / "s.wav", dir / "r.wav");
    struct Case {
        std::vector<std::string> args;
        size_t read;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"signal", "-", "--length", "10"}, 10, "cannot write standard output: Broken pipe"},
        {{"signal", "--suite", "-"}, 10, "cannot write standard output: Broken pipe"},
        {{"signal", "-"}, 0, "cannot write standard output: Broken pipe"},
        {{"analyse", "s.wav", "r.wav"}, 0, "cannot write the result: Broken pipe"},
        {{"signal", "x.wav", "--length", "1"}, 0, "cannot write the summary: Broken pipe"},
    };
    for (const Case& c : cases) {
        const Outcome o = IntoClosedPipe(c.args, c.read);
        EXPECT_EQ(o.Exit, 1) << c.args[1];
        EXPECT_EQ(o.Err, "orv-measure: " + c.message + "\n") << c.args[1];
    }
}

}  // namespace
}  // namespace orv::measure
