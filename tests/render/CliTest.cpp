// orv-render as a program: its exit codes, messages and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RenderTestSupport.h"
#include "common/FileBytes.h"
#include "generator/files/PresetFile.h"
#include "tests/OpenFiles.h"
#include "tests/ShellText.h"
#include "tests/Unprivileged.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

using orv::test::Quote;
using orv::test::ReadText;

// Copies the file's text byte for byte into a vector, so whole WAVE files can be compared with
// EXPECT_EQ and their sizes checked.
std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    const std::string t = ReadText(p);
    return {t.begin(), t.end()};
}

// What one run of the program left behind. Exit stays -1 when the program did not end through a
// normal exit (for example when a signal ended it), so a killed run never passes a check for 0 or
// 1.
struct Outcome {
    int Exit = -1;
    std::string Err;
    std::string Out;
};

// Each test gets a fresh scratch folder holding an empty "out" folder, which most tests write
// into, and an empty "config" folder, which every run uses as its settings folder. The program's
// own output files, err.txt and stdout.txt, also land in this folder.
class Cli : public testing::Test {
protected:
    // The scratch folder. Runs take it as their working folder, so relative names such as
    // "out/x.wav" in the arguments resolve inside it.
    fs::path dir;

    void SetUp() override
    {
        // An empty path means no folder could be made, and every later step would then work in the
        // wrong place, so the test stops here.
        dir = orv::test::ScratchFolder("orv-render-test");
        ASSERT_FALSE(dir.empty());
        // OutEmpty checks this folder, so it must exist and be empty before the first run.
        fs::create_directory(dir / "out");
        fs::create_directory(dir / "config");
    }
    // Removes everything the test and the program made, including files left by a failed run.
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program in dir with its own settings folder; pipe, if given,
    // reads standard output; input, if given, names the file on standard input.
    Outcome Render(const std::vector<std::string>& args, const std::string& pipe = "",
                   const std::string& input = "/dev/null")
    {
        // The command goes through the shell. It changes into dir, points XDG_CONFIG_HOME at the
        // test's own config folder so the user's stored settings never change the rate, and puts
        // asUser (empty unless a test sets it) before the quoted program path.
        std::string cmd = "cd " + Quote(dir) + " && XDG_CONFIG_HOME=" + Quote(dir / "config") + " " + asUser +
                          Quote(ORV_RENDER);
        // Each argument is quoted on its own, so blanks, escape bytes and newlines reach the
        // program as one argument each.
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        // Standard error always goes to err.txt, even when a pipe is given, so r.Err holds only
        // the program's messages.
        cmd += " <" + Quote(input) + " 2>" + Quote(dir / "err.txt");
        // With a pipe, the reader's standard output and standard error both go to stdout.txt. The
        // shell then reports the status of the last command in the pipeline, so r.Exit is the
        // reader's status, not the program's.
        cmd += pipe.empty() ? " >" + Quote(dir / "stdout.txt")
                            : " | " + pipe + " >" + Quote(dir / "stdout.txt") + " 2>&1";
        // std::system returns a wait status, not an exit code. The macros below turn it into the
        // exit code, or -1 if the shell itself was ended by a signal.
        const int status = std::system(cmd.c_str());
        Outcome r;
        r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Err = ReadText(dir / "err.txt");
        r.Out = ReadText(dir / "stdout.txt");
        return r;
    }

    // Binary mode keeps "\r\n" line ends exactly as given. Script tests depend on this, and the
    // bytes of a copied preset must match its source.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Starts the program in dir, standard input empty, its output in
    // stdout.txt and err.txt; Finish waits for it.
    pid_t Start(const std::vector<std::string>& args)
    {
        // execv takes the program path from argv[0], so the path is both the file to run and the
        // first argument.
        std::vector<std::string> all = {ORV_RENDER};
        all.insert(all.end(), args.begin(), args.end());
        // Unlike Render, this skips the shell, so the returned pid is the program's own pid. That
        // lets a test send a signal straight to the program and inspect its open files. If fork
        // fails, -1 comes back.
        const pid_t pid = ::fork();
        // Child side: it sets up its descriptors, its working folder and its environment, then
        // replaces itself with the program.
        if (pid == 0) {
            // The pointers point into the strings of all. These live in the child's copy of this
            // frame, so they stay valid until execv.
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            const int in = ::open("/dev/null", O_RDONLY);
            // The output files are opened before chdir, under the same paths Finish reads. Both
            // are truncated, so a previous run's text cannot be mistaken for this run's.
            const int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Any failure ends the child with 127, the shell's code for a command that could not
            // run, so a broken setup shows as an exit of 127 rather than as a running test copy.
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0 ||
                ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1) != 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Only the parent reaches this point, since the child either execs or calls _exit.
        return pid;
    }

    // Waits for a process started by Start. A signal death is reported as 128 plus the signal
    // number, as a shell would report it; SIGKILL, for example, gives 137. If waitpid fails, Exit
    // stays -1.
    Outcome Finish(pid_t pid)
    {
        int status = 0;
        Outcome r;
        if (::waitpid(pid, &status, 0) == pid)
            r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.Err = ReadText(dir / "err.txt");
        r.Out = ReadText(dir / "stdout.txt");
        return r;
    }

    // Waits until the process has a file of the folder open.
    static bool Writes(pid_t pid, const fs::path& folder)
    {
        // Polls at most 2000 times, 5 ms apart, so it gives up after about 10 seconds.
        for (int i = 0; i < 2000; ++i) {
            // A file open in the folder shows that the program has begun writing its output there,
            // which is the moment the signal tests need.
            if (test::HasFileOpenIn(pid, folder))
                return true;
            ::usleep(5000);
        }
        return false;
    }

    // Put before the program to run it as an ordinary user (see Unprivileged).
    std::string asUser;
    // True when nothing was left in "out": no finished file and no temporary.
    bool OutEmpty() const { return fs::is_empty(dir / "out"); }
};

TEST_F(Cli, HelpPrintsTheUsage)
{
    const Outcome r = Render({"--help"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_NE(r.Out.find("Usage: orv-render PRESETFILE --memory N -o OUT.wav"), std::string::npos);
}

TEST_F(Cli, MemoriesOfAPresetFileEqualTheLibraryRender)
{
    std::string bytes;
    // Reads the example preset the program is given, so the expected sound comes from the same
    // memories.
    ASSERT_TRUE(ReadFileBytes(ORV_EXAMPLES_FILE, bytes).Ok);
    MemorySlots slots{};
    ASSERT_TRUE(ReadPresetBytes(bytes, slots).Ok());
    // Memory numbers on the command line run from 1 to 4, while the slot index runs from 0, so
    // memory n is slots[n - 1].
    for (int n = 1; n <= 4; ++n) {
        const MemoryRecord& m = slots[static_cast<size_t>(n - 1)];
        const std::string out = "out/m" + std::to_string(n) + ".wav";
        const Outcome r =
            Render({ORV_EXAMPLES_FILE, "--memory", std::to_string(n), "--rate", "44100", "-o", out});
        ASSERT_EQ(r.Exit, 0) << r.Err;
        // Standard error is a file here, not a terminal, so any text at all on it would be a
        // fault.
        EXPECT_EQ(r.Err, "") << "no progress bar without a terminal";
        // Renders the same memory in the library, at the same rate, as the reference file.
        const Rendered expected = RenderToBytes(MemoryWalker(m, 44100), 44100);
        const std::vector<uint8_t> got = ReadBytes(dir / out);
        // Wave form 3 is white noise, whose samples differ from run to run without a seed. For it,
        // only the size and the 44-byte WAVE header are compared.
        if (m.WaveForm == 3) {
            ASSERT_EQ(got.size(), expected.Bytes.size()) << m.Name;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 44, expected.Bytes.begin())) << m.Name;
        } else {
            // Every other wave form must match the library render byte for byte.
            EXPECT_EQ(got, expected.Bytes) << m.Name;
        }
    }
}

TEST_F(Cli, LineEqualsTheSameLineInAScriptFile)
{
    // The trailing blank matches the form of the script file's line.
    const std::string line = "sweep 20 20000 0.5 0 0 LR 90 LOG 0 ";
    // A script file needs the "rem" header line and the "end" line, with "\r\n" line ends, around
    // the same line given to -e.
    Write("one.ovs", "rem ORV Script File for Version 3.2\r\n" + line + "\r\nend\r\n");
    ASSERT_EQ(Render({"-e", line, "-r", "48000", "-o", "out/e.wav"}).Exit, 0);
    const Outcome file = Render({"one.ovs", "-r", "48000", "-o", "out/f.wav"});
    ASSERT_EQ(file.Exit, 0) << file.Err;
    const std::vector<uint8_t> e = ReadBytes(dir / "out/e.wav");
    // 0.5 s at 48000 Hz gives 24000 frames. LR makes them stereo at 4 bytes a frame, so 96000
    // bytes follow the 44-byte header.
    EXPECT_EQ(e.size(), 44u + 24000u * 4u);
    EXPECT_EQ(e, ReadBytes(dir / "out/f.wav"));
}

TEST_F(Cli, RateDefaultsToTheStoredSettingElse48000)
{
    ASSERT_EQ(Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-o", "out/a.wav"}).Exit, 0);
    // Byte 24 of a WAVE header holds the sample rate. With no settings file, it falls back to
    // 48000.
    EXPECT_EQ(U32(ReadBytes(dir / "out/a.wav"), 24), 48000u);
    fs::create_directory(dir / "config/Kelvane");
    // Writes a stored setting into the settings folder under config. The test expects Fs=1 to give
    // 22050 Hz.
    Write("config/Kelvane/Orvana.conf", "[General]\nFs=1\n");
    ASSERT_EQ(Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-o", "out/b.wav"}).Exit, 0);
    EXPECT_EQ(U32(ReadBytes(dir / "out/b.wav"), 24), 22050u);
    // The comma operator first writes a setting the program must refuse, then renders. The run
    // still succeeds, but it warns on standard error and uses 48000.
    const Outcome damaged = (Write("config/Kelvane/Orvana.conf", "[General]\nFs=9\n"),
                             Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-o", "out/c.wav"}));
    ASSERT_EQ(damaged.Exit, 0);
    EXPECT_NE(damaged.Err.find("using 48000 Hz"), std::string::npos) << damaged.Err;
    EXPECT_EQ(U32(ReadBytes(dir / "out/c.wav"), 24), 48000u);
}

TEST_F(Cli, StandardOutputReadsAsAWaveBySox)
{
    // "-o -" writes the WAVE to standard output, and soxi reads it from its standard input. Its
    // report lands in Out, and Exit is soxi's status.
    const Outcome info = Render({"-e", "tone 1000 1 -6 0 LR 0 0", "-r", "44100", "-o", "-"}, "soxi -");
    ASSERT_EQ(info.Exit, 0) << info.Err;
    EXPECT_NE(info.Out.find("Channels       : 2"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("Sample Rate    : 44100"), std::string::npos) << info.Out;
    // 1 s at 44100 Hz is 44100 samples per channel.
    EXPECT_NE(info.Out.find("44100 samples"), std::string::npos) << info.Out;
    const Outcome stat =
        Render({"-e", "tone 1000 1 0 0 M 0 0", "-r", "22050", "-o", "-"}, "sox -t wav - -n stat");
    ASSERT_EQ(stat.Exit, 0) << stat.Err;
    EXPECT_NE(stat.Out.find("Samples read:             22050"), std::string::npos) << stat.Out;
    // A 0 dBFS mono tone peaks at 32767, which sox reports as 32767/32768, about 0.999969.
    EXPECT_NE(stat.Out.find("Maximum amplitude:     0.999969"), std::string::npos) << stat.Out;
}

// One refused command line: the args to run and a piece of text the single error line must
// contain.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

// Lets googletest print a failing case by its name rather than as raw bytes.
void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

// Runs each BadInput through the fixture, so every case gets its own fresh folder.
class CliBadInput : public Cli, public testing::WithParamInterface<BadInput> {};

TEST_P(CliBadInput, OneLineNonZeroExitAndNoFile)
{
    const BadInput& c = GetParam();
    // Files some cases refer to by name. They are written for every case, and keep.wav must stay
    // as written.
    Write("junk.orv", "not a preset\r\n");
    Write("bad.ovs", "rem\r\ntone 1000 1 0 0 M 0 0 \r\nfrobnicate\r\n");
    Write("keep.wav", "old contents");
    Write("empty.ovs", "rem ORV Script File for Version 3.2\r\nend\r\n");
    const Outcome r = Render(c.args);
    EXPECT_NE(r.Exit, 0);
    // The message must begin at the first byte with the program's name.
    EXPECT_EQ(r.Err.find("orv-render: "), 0u) << r.Err;
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    // Exactly one newline: the whole refusal is a single line, even when the input held control
    // characters.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(OutEmpty()) << "a file or a temporary was left";
    EXPECT_EQ(r.Out, "") << "nothing reaches standard output";
    EXPECT_EQ(ReadText(dir / "keep.wav"), "old contents");
    // Looks for hidden names containing ".keep.wav." left next to keep.wav; none may remain after
    // a refusal.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".keep.wav."), std::string::npos) << e.path();
}

// The third argument names each generated test after its case name, so the names must stay valid
// identifiers and be unique.
INSTANTIATE_TEST_SUITE_P(
    List, CliBadInput,
    testing::Values(
        BadInput{"missing_file",
                 {"nothere.orv", "-m", "1", "-o", "out/x.wav"},
                 "nothere.orv: No such file or directory"},
        BadInput{"folder_as_input", {"out", "-m", "1", "-o", "out/x.wav"}, "out: "},
        BadInput{"wrong_format", {"junk.orv", "-m", "1", "-o", "out/x.wav"}, "junk.orv: Wrong file format"},
        BadInput{"bad_line",
                 {"-e", "tone 1000 1 0 x M 0 0", "-o", "out/x.wav"},
                 "-e: line 1: tone WAVE (field 5) 'x' is not valid"},
        BadInput{"bad_line_in_file", {"bad.ovs", "-o", "keep.wav"}, "bad.ovs: Invalid command in line 3"},
        BadInput{"bad_line_to_stdout",
                 {"-e", "delay x", "-o", "-"},
                 "-e: line 1: delay SECONDS (field 2) 'x' is not valid"},
        BadInput{"frequency_at_rate",
                 {"-e", "tone 6000 1 0 0 M 0 0", "-r", "11025", "-o", "out/x.wav"},
                 "the constant frequency 6000 Hz is outside the range above 0 and below 5512.5 Hz"},
        BadInput{"memory_5",
                 {ORV_EXAMPLES_FILE, "-m", "5", "-o", "out/x.wav"},
                 "the memory number 5 is not 1, 2, 3 or 4"},
        BadInput{"memory_0", {ORV_EXAMPLES_FILE, "-m", "0", "-o", "out/x.wav"}, "the memory number 0 is not"},
        BadInput{"memory_text",
                 {ORV_EXAMPLES_FILE, "-m", "one", "-o", "out/x.wav"},
                 "the memory number one is not"},
        BadInput{"preset_without_memory", {ORV_EXAMPLES_FILE, "-o", "out/x.wav"}, "give --memory N"},
        BadInput{"rate_not_listed",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-r", "32000", "-o", "out/x.wav"},
                 "the rate 32000 is not one of"},
        BadInput{"unwritable_folder",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-o", "out/none/x.wav"},
                 "cannot write out/none/x.wav: No such file or directory"},
        BadInput{"output_is_a_folder",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-o", "out"},
                 "cannot write out: Is a directory"},
        BadInput{"full_device",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-o", "/dev/full"},
                 "cannot write /dev/full: No space left"},
        BadInput{"no_output", {"-e", "tone 1000 1 0 0 M 0 0"}, "no output"},
        BadInput{"unknown_option", {"--frequency", "1000"}, "unknown option --frequency"},
        BadInput{"unknown_option_with_value", {"--frequency=1000"}, "unknown option --frequency"},
        BadInput{"second_output",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-o", "out/x.wav", "--output=out/y.wav"},
                 "--output is given twice"},
        BadInput{"second_rate",
                 {"-e", "tone 1000 1 0 0 M 0 0", "-r", "44100", "-r", "48000", "-o", "out/x.wav"},
                 "--rate is given twice"},
        BadInput{"flag_with_value",
                 {"-e", "tone 1000 1 0 0 M 0 0", "--quiet=yes", "-o", "out/x.wav"},
                 "--quiet takes no value"},
        BadInput{"value_missing_at_end", {"-e", "tone 1000 1 0 0 M 0 0", "-o"}, "-o needs a value"},
        // Control characters of the input come back escaped, on one line.
        BadInput{"escape_in_line",
                 {"-e", "tone 1000 1 0 \x1b[2J M 0 0", "-o", "out/x.wav"},
                 "-e: line 1: tone WAVE (field 5) '\\e[2J' is not valid"},
        BadInput{"newline_in_name",
                 {"no\nthere.orv", "-m", "1", "-o", "out/x.wav"},
                 "no\\nthere.orv: No such file or directory"},
        BadInput{"only_comments",
                 {"-e", "rem nothing", "-e", "pause ", "-o", "out/x.wav"},
                 "-e: nothing to render"},
        BadInput{
            "ends_at_once", {"-e", "end", "-e", "tone 1000 1 0 0 M 0 0", "-o", "-"}, "-e: nothing to render"},
        BadInput{"empty_script_file", {"empty.ovs", "-o", "out/x.wav"}, "empty.ovs: nothing to render"},
        BadInput{"empty_standard_input", {"-", "-o", "out/x.wav"}, "standard input: nothing to render"},
        BadInput{"seed_not_a_number",
                 {"-e", "tone 1000 1 0 3 M 0 0", "--seed", "x", "-o", "out/x.wav"},
                 "the seed x is not a whole number"},
        BadInput{"seed_negative",
                 {"-e", "tone 1000 1 0 3 M 0 0", "--seed=-1", "-o", "out/x.wav"},
                 "the seed -1 is not a whole number"},
        BadInput{"seed_too_large",
                 {"-e", "tone 1000 1 0 3 M 0 0", "-s", "18446744073709551616", "-o", "out/x.wav"},
                 "is not a whole number from 0 to 18446744073709551615"},
        BadInput{"two_inputs_after_dashes",
                 {"-o", "out/x.wav", "--", "a.ovs", "b.ovs"},
                 "more than one input file: a.ovs, b.ovs"}),
    [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

// One refused or accepted command line, with its expected exit status and the exact standard error
// after the "orv-render: " prefix.
struct Said {
    std::vector<std::string> args;
    int exit;
    std::string err;  // the whole of standard error
};

// Each refused line names the field by the help's name and number and says
// what it takes; the status is 1 and nothing is written.
TEST_F(Cli, MessagesNameTheFieldAndWhatItTakes)
{
    // The input for the case that names s.ovs and then gives "out.wav" without -o.
    Write("s.ovs", "tone 1000 0.1 0 0 M 0 0\n");
    // Starts with "; " so it can follow "is missing" or "is empty" directly.
    const std::string give = "; give the seconds as a number, such as 3 or 0.5\n";
    const std::string waves = "give 0 sine, 1 square, 2 triangular, 3 white noise or 4 pink noise\n";
    const Said cases[] = {
        {{"-e", "tone 1000 3"},
         1,
         "-e: line 1: tone AMP (field 4) is missing; give the dBFS from 0 down to -100\n"},
        {{"-e", "tone 1000 3 -6"}, 1, "-e: line 1: tone WAVE (field 5) is missing; " + waves},
        {{"-e", "tone 1000 3 0 7 M 0 0"}, 1, "-e: line 1: tone WAVE (field 5) '7' is not valid; " + waves},
        {{"-e", "tone 1000 3 0 -1 M 0 0"}, 1, "-e: line 1: tone WAVE (field 5) '-1' is not valid; " + waves},
        {{"-e", "tone 1000 3 0 0 X 0 0"},
         1,
         "-e: line 1: tone CH (field 6) 'X' is not valid; give M mono, L left only, R right only or LR "
         "both\n"},
        {{"-e", "tone 1000 3 0 0 LR x 0"},
         1,
         "-e: line 1: tone PHASE (field 7) 'x' is not valid; give the degrees as a number, such as 0 or "
         "90\n"},
        {{"-e", "tone 1000 3 0 0 M 0 0 x"},
         1,
         "-e: line 1: tone: field 9 'x' is one too many; the line ends with MOD (field 8)\n"},
        {{"-e", "tone 1000 3 0 0 M 0 0  x"},
         1,
         "-e: line 1: tone: field 10 'x' is one too many; the line ends with MOD (field 8)\n"},
        {{"-e", "tone 440 5 -10 1 LR 0 1 2 50 0 0 4 100 3 90 7"},
         1,
         "-e: line 1: tone: field 17 '7' is one too many; the line ends with RIGHT PHASE (field 16)\n"},
        {{"-e", "tone 440 5 -10 1 LR 0 1 2 50 0 0"},
         1,
         "-e: line 1: tone RIGHT PERIOD (field 13) is missing" + give},
        {{"-e", "tone 1000 1 0 0 M 0 1 1 50 4 0"},
         1,
         "-e: line 1: tone LEFT FUNCTION (field 11) '4' is not valid; give 0 sine, 1 cosine, 2 square or 3 "
         "triangular\n"},
        {{"-e", "tone 1000 1 0 0 M 0 on"},
         1,
         "-e: line 1: tone MOD (field 8) 'on' is not valid; give 0 off or 1 on (the modulation fields "
         "follow)\n"},
        {{"-e", "tone 1000 1 6 0 M 0 0"},
         1,
         "-e: line 1: tone AMP (field 4) '6' is not valid; give the dBFS from 0 down to -100\n"},
        {{"-e", "tone 1000  1 0 0 M 0 0"},
         1,
         "-e: line 1: tone DUR (field 3) is empty (two blanks in a row?)" + give},
        {{"-e", "tone abc 1 0 0 M 0 0"},
         1,
         "-e: line 1: tone FREQ (field 2) 'abc' is not valid; give the hertz as a number, such as 440 or "
         "1k\n"},
        {{"-e", "sweep 20 20k 1 0 0 M 0 log 0"},
         1,
         "-e: line 1: sweep LAW (field 9) 'log' is not valid; give LOG logarithmic or LIN linear\n"},
        {{"-e", "delay"}, 1, "-e: line 1: delay SECONDS (field 2) is missing" + give},
        {{"-e", "delay 1 2"},
         1,
         "-e: line 1: delay: field 3 '2' is one too many; the line ends with SECONDS (field 2)\n"},
        {{"-e", "tone 1000 1 0 0 M 0 0", "-e", "end now"},
         1,
         "-e: line 2: end: field 2 'now' is one too many; end takes no fields\n"},
        {{"-e", "frobnicate"},
         1,
         "-e: Invalid command in line 1: 'frobnicate' is no command; give tone, sweep, delay, pause, repeat, "
         "end "
         "or rem\n"},
        {{"-e", "tone 1000 1 0 0 M 0 0", "-e", ""},
         1,
         "-e: Invalid command in line 2: the line is empty or starts with a blank; give tone, sweep, delay, "
         "pause, "
         "repeat, end or rem\n"},
        {{"s.ovs", "out.wav"},
         1,
         "no output: give it as -o out.wav (the output follows -o, it is not the last name)\n"},
        {{"-e", "tone 1000 1 0 0 M 0 0", "out.wav"},
         1,
         "no output: give it as -o out.wav (the output follows -o, it is not the last name)\n"},
        {{"-e", "tone 1000 1 0 0 M 0 0", "-r", "44.2k"},
         1,
         "the rate 44.2k is not one of 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000\n"},
    };
    // Cases ending in "out.wav" test a forgotten -o, so only the others get "-o out/x.wav"
    // appended.
    for (const Said& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.args.back() != "out.wav") {
            args.push_back("-o");
            args.push_back("out/x.wav");
        }
        // args[1] is the script line for most cases, which names the failing case in the output.
        SCOPED_TRACE(args[1]);
        const Outcome r = Render(args);
        EXPECT_EQ(r.Exit, c.exit);
        // The whole of standard error is compared, so even a trailing space or an extra line fails
        // the case.
        EXPECT_EQ(r.Err, "orv-render: " + c.err);
        EXPECT_TRUE(OutEmpty());
    }
}

// The output is named after -o: a sox-style command line is pointed at the
// word that names a sound file; an extension of a format not written here
// is refused with the formats that are, and no file is left; a name without
// an extension is WAVE.
TEST_F(Cli, OutputNamesAreTakenByTheirExtension)
{
    // A short 0.1 s line. The accepted cases only need a file to appear.
    const std::string tone = "tone 1000 0.1 0 0 M 0 0";
    const std::string hint = " (the output follows -o, it is not the last name)\n";
    const std::string refused =
        ": its extension names no format written here; give WAVE (.wav, .wave or no "
        "extension), FLAC (.flac), AIFF (.aiff, .aif) and CAF (.caf)\n";
    // The first two cases give no -o. The message shows "out.wav" when that word appears on the
    // line and OUT.wav otherwise.
    const Said cases[] = {
        {{"-r", "48000", "out.wav", "synth", "3", "sine", "1000"},
         1,
         "no output: give it as -o out.wav" + hint},
        {{"-e", tone, "take", "2"}, 1, "no output: give it as -o OUT.wav" + hint},
        {{"-e", tone, "-o", "out/x.mp3"}, 1, "cannot write out/x.mp3" + refused},
        {{"-e", tone, "-o", "out/x.OGG"}, 1, "cannot write out/x.OGG" + refused},
        {{"-e", tone, "-o", "out/x"}, 0, ""},
        {{"-e", tone, "-o", "out/y.Wave"}, 0, ""},
    };
    for (const Said& c : cases) {
        // args[2] is the word that differs between the cases.
        SCOPED_TRACE(c.args[2]);
        const Outcome r = Render(c.args);
        EXPECT_EQ(r.Exit, c.exit);
        // A successful run must say nothing on standard error.
        EXPECT_EQ(r.Err, c.err.empty() ? "" : "orv-render: " + c.err);
        if (c.exit != 0)
            EXPECT_TRUE(OutEmpty());
        else
            EXPECT_EQ(ReadText(dir / c.args.back()).substr(0, 4), "RIFF");
    }
}

// Forms the runner would read the same way, and thousands written with k.
TEST_F(Cli, AcceptedFormsRenderAsTheirPlainLines)
{
    // Each pair renders a short form and its plain line. The pairs show that "1k" is 1000, that an
    // empty channel field reads as LR, that a modulation given only for the left side reads as if
    // the right side repeated it, and that lines after "end" are ignored.
    const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
        {{"-e", "tone 1k 0.1 0 0 M 0 0"}, {"-e", "tone 1000 0.1 0 0 M 0 0"}},
        {{"-e", "sweep 0.1k 2.5k 0.1 0 0 LR 90 LOG 0"}, {"-e", "sweep 100 2500 0.1 0 0 LR 90 LOG 0"}},
        {{"-r", "44.1k", "-e", "tone 1000 0.1 0 0 M 0 0"}, {"-r", "44100", "-e", "tone 1000 0.1 0 0 M 0 0"}},
        {{"-e", "tone 1000 0.1 -6 0 M x 0 "}, {"-e", "tone 1000 0.1 -6 0 M 0 0"}},
        {{"-e", "tone 1000 0.1 -6 0  30 0"}, {"-e", "tone 1000 0.1 -6 0 LR 30 0"}},
        {{"-e", "tone 1000 0.1 0 1 M 0 1 0.05 50 3 0 "},
         {"-e", "tone 1000 0.1 0 1 M 0 1 0.05 50 3 0 0.05 50 3 0"}},
        {{"-e", "tone 1000 0.1 0 0 M 0 0", "-e", "end", "-e", "anything at all"},
         {"-e", "tone 1000 0.1 0 0 M 0 0"}},
    };
    for (const auto& [form, plain] : pairs) {
        SCOPED_TRACE(form.back());
        // The two sides write to different files, so the comparison is between two real renders.
        std::vector<std::string> a = form, b = plain;
        a.insert(a.end(), {"-o", "out/a.wav"});
        b.insert(b.end(), {"-o", "out/b.wav"});
        const Outcome r = Render(a);
        ASSERT_EQ(r.Exit, 0) << r.Err;
        // An accepted form must render silently, with no warning about its shape.
        EXPECT_EQ(r.Err, "");
        ASSERT_EQ(Render(b).Exit, 0);
        EXPECT_EQ(ReadBytes(dir / "out/a.wav"), ReadBytes(dir / "out/b.wav"));
    }
}

TEST_F(Cli, AFailedRenderKeepsTheOldFileAndASuccessfulOneReplacesIt)
{
    Write("keep.wav", "old contents");
    // The mode set here must survive the successful replace below.
    fs::permissions(dir / "keep.wav", fs::perms(0640));
    // The refused line (WAVE field 'x') must leave the old file untouched.
    ASSERT_NE(Render({"-e", "tone 1000 1 0 x M 0 0", "-o", "keep.wav"}).Exit, 0);
    EXPECT_EQ(ReadText(dir / "keep.wav"), "old contents");
    ASSERT_EQ(Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-r", "22050", "-o", "keep.wav"}).Exit, 0);
    // 0.1 s at 22050 Hz is 2205 mono frames of 2 bytes each, after the 44-byte header.
    EXPECT_EQ(fs::file_size(dir / "keep.wav"), 44u + 2205u * 2u);
    // The replaced file keeps the mode the old one had.
    EXPECT_EQ(fs::status(dir / "keep.wav").permissions(), fs::perms(0640));
}

// Root rendering over a user's file leaves it the user's.
TEST_F(Cli, RenderingAsRootKeepsTheOwnerGroupAndMode)
{
    // Only root can give the file to another user with chown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    Write("theirs.wav", "old contents");
    // Gives the file to the user and group named kNobody, which the render must keep.
    ASSERT_EQ(::chown((dir / "theirs.wav").c_str(), test::Unprivileged::kNobody, test::Unprivileged::kNobody),
              0);
    fs::permissions(dir / "theirs.wav", fs::perms(0600));
    ASSERT_EQ(Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-r", "22050", "-o", "theirs.wav"}).Exit, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "theirs.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::Unprivileged::kNobody);
    EXPECT_EQ(st.st_gid, test::Unprivileged::kNobody);
    // The mask keeps the permission and special bits and drops the file type bits, leaving 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fs::file_size(dir / "theirs.wav"), 44u + 2205u * 2u);
}

// However the output names the input, the input stays and nothing is left.
TEST_F(Cli, AnOutputThatIsTheInputIsRefused)
{
    const std::string script = "rem ORV Script File for Version 3.2\r\ntone 1000 0.1 0 0 M 0 0 \r\nend\r\n";
    Write("same.ovs", script);
    fs::create_symlink("same.ovs", dir / "link.ovs");
    fs::create_hard_link(dir / "same.ovs", dir / "hard.ovs");
    std::string preset;
    ASSERT_TRUE(ReadFileBytes(ORV_EXAMPLES_FILE, preset).Ok);
    Write("p.orv", preset);
    struct Case {
        std::vector<std::string> args;
        std::string stdinFrom;
        std::string shown;
    };
    // Each case names the input's file in a different way: the same name, a "./" prefix, an
    // absolute path, a symlink, a hard link, standard input redirected from the file, and a
    // preset. The shown field is the output name exactly as it must appear in the message.
    const Case cases[] = {
        {{"same.ovs", "-o", "same.ovs"}, "/dev/null", "same.ovs"},
        {{"same.ovs", "-o", "./same.ovs"}, "/dev/null", "./same.ovs"},
        {{"./same.ovs", "-o", (dir / "same.ovs").string()}, "/dev/null", (dir / "same.ovs").string()},
        {{"same.ovs", "-o", "link.ovs"}, "/dev/null", "link.ovs"},
        {{"link.ovs", "-o", "hard.ovs"}, "/dev/null", "hard.ovs"},
        {{"-", "-o", "same.ovs"}, (dir / "same.ovs").string(), "same.ovs"},
        {{"p.orv", "-m", "2", "-o", "p.orv"}, "/dev/null", "p.orv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " -o " + c.shown);
        // The standard-input case reads same.ovs through "<", so the program must recognise the
        // file behind its standard input.
        const Outcome r = Render(c.args, "", c.stdinFrom);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Err,
                  "orv-render: cannot write " + c.shown + ": it is the input; give another output name\n");
        // Both inputs are checked after every case, so a case that overwrote one shows up at once.
        EXPECT_EQ(ReadText(dir / "same.ovs"), script);
        EXPECT_EQ(ReadText(dir / "p.orv"), preset);
    }
    // The link must still be a link, and same.ovs must still share its data with hard.ovs, so the
    // hard-link count stays 2.
    EXPECT_TRUE(fs::is_symlink(dir / "link.ovs"));
    EXPECT_EQ(fs::hard_link_count(dir / "same.ovs"), 2u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The sorted listing must hold only the test's own files and the two files Render writes, with
    // no temporary left by any case.
    EXPECT_EQ(names, (std::vector<std::string>{"config", "err.txt", "hard.ovs", "link.ovs", "out", "p.orv",
                                               "same.ovs", "stdout.txt"}));
}

// An ordinary user may not replace a read-only file, though the folder
// would let a rename pass; root may, as it may write the file.
TEST_F(Cli, AReadOnlyOutputIsRefusedAndKept)
{
    Write("keep.wav", "old contents");
    // Hands the folder to the ordinary user, so that user could rename over keep.wav even though
    // the file itself is read-only.
    ASSERT_TRUE(test::Unprivileged::Own(dir.string()));
    fs::permissions(dir / "keep.wav", fs::perms(0444));
    // Root could write the read-only file, so as root the program runs through setpriv under
    // another user and group with no extra groups.
    if (::geteuid() == 0)
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const Outcome r = Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-o", "keep.wav"});
    EXPECT_EQ(r.Exit, 1);
    // The refusal must match the operating system's text for the failed write.
    EXPECT_EQ(r.Err, "orv-render: cannot write keep.wav: Permission denied\n");
    EXPECT_EQ(ReadText(dir / "keep.wav"), "old contents");
    EXPECT_EQ(fs::status(dir / "keep.wav").permissions(), fs::perms(0444));
}

// A hang-up ends the render as an interrupt does; a killed render leaves
// nothing where the file system has unnamed files.
TEST_F(Cli, AnEndedOrKilledRenderLeavesNothing)
{
    // A 600 s stereo render at 96000 Hz is long enough to still be writing when the signal
    // arrives.
    const std::vector<std::string> longRender = {"-r", "96000",       "-e", "tone 1000 600 0 0 LR 0 0",
                                                 "-o", "out/long.wav"};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t pid = Start(longRender);
        // The signal is sent only once the program has a file open in "out", so the test covers
        // ending a render that has started writing.
        ASSERT_TRUE(Writes(pid, dir / "out"));
        ::kill(pid, signal);
        const Outcome r = Finish(pid);
        // Each of the three signals ends the program with status 1 and the same message, not as a
        // death by signal.
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Err, "orv-render: interrupted; nothing was written\n");
        EXPECT_TRUE(OutEmpty());
    }
    // O_TMPFILE opens an unnamed file in the folder. If that fails, the program cannot hide its
    // partial output from SIGKILL either, so the SIGKILL part is skipped.
    const int probe = ::open((dir / "out").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system has no unnamed files: a killed render leaves its hidden file";
    ::close(probe);
    const pid_t pid = Start(longRender);
    ASSERT_TRUE(Writes(pid, dir / "out"));
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so the shell-style status is 128 + 9, and only an unnamed file
    // keeps "out" empty.
    EXPECT_EQ(Finish(pid).Exit, 128 + SIGKILL);
    EXPECT_TRUE(OutEmpty());
}

TEST_F(Cli, ALinkKeepsPointingAtItsFile)
{
    Write("real.wav", "old contents");
    fs::create_symlink("real.wav", dir / "link.wav");
    // Writing through a symlink must replace the file it points at.
    ASSERT_EQ(Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-r", "22050", "-o", "link.wav"}).Exit, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    // real.wav now holds 0.1 s at 22050 Hz, mono: 44 + 2205 × 2 bytes.
    EXPECT_EQ(fs::file_size(dir / "real.wav"), 44u + 2205u * 2u);
}

TEST_F(Cli, RepeatNoteGoesToStandardError)
{
    // The trailing blank after "repeat" matches the form of the script file's line.
    const Outcome r =
        Render({"-e", "tone 1000 0.1 0 0 M 0 0", "-e", "repeat ", "-r", "22050", "-o", "out/r.wav"});
    ASSERT_EQ(r.Exit, 0);
    // "repeat" is accepted with a note on standard error, and the run still succeeds.
    EXPECT_EQ(r.Err, "orv-render: -e: line 2: repeat: the script is rendered once\n");
    // 4410 bytes is the single 0.1 s tone (2205 frames × 2), so the script was rendered once and
    // not twice.
    EXPECT_EQ(fs::file_size(dir / "out/r.wav"), 44u + 4410u);
}

TEST_F(Cli, OptionFormsAndStandardInputGiveTheSameFile)
{
    const std::string line = "sweep 100 2000 0.3 -3 2 LR 45 LIN 0";
    // A name starting with "-" reads as an option unless it comes after "--".
    Write("-odd name.ovs", line + "\n");
    Write("lines.txt", line + "\n");
    // The plain "-e" form gives the reference each other form must match.
    ASSERT_EQ(Render({"-e", line, "-r", "48000", "-o", "out/reference.wav"}).Exit, 0);
    const std::vector<std::vector<std::string>> forms = {
        {"--line", line, "--rate", "48000", "--output", "out/a.wav"},
        {"--line=" + line, "--rate=48000", "--output=out/a.wav"},
        {"--rate=48000", "-o", "out/a.wav", "--", "-odd name.ovs"},
        {"-", "-r", "48000", "-o", "out/a.wav"},
    };
    for (const auto& args : forms) {
        SCOPED_TRACE(args.front());
        // Removing the old output means each form must write its own file.
        fs::remove(dir / "out/a.wav");
        // Every form gets lines.txt on standard input, but only the "-" form reads it.
        const Outcome r = Render(args, "", (dir / "lines.txt").string());
        ASSERT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(ReadBytes(dir / "out/a.wav"), ReadBytes(dir / "out/reference.wav"));
    }
}

// "--name=value" splits at its first "=": the rest, "=" and all, is the value.
TEST_F(Cli, AValueGivenAfterEqualsKeepsTheEqualsSignsItHolds)
{
    const std::string line = "tone 1000 0.1 0 0 M 0 0";
    ASSERT_EQ(Render({"-e", line, "-r", "22050", "-o", "out/reference.wav"}).Exit, 0);
    // The output value "out/a=b.wav" keeps its "=" as part of the name.
    const Outcome r = Render({"--line=" + line, "--rate=22050", "--output=out/a=b.wav"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(ReadBytes(dir / "out/a=b.wav"), ReadBytes(dir / "out/reference.wav"));
    const Outcome refused = Render({"-e", line, "--rate=22=050", "-o", "out/c.wav"});
    EXPECT_EQ(refused.Exit, 1);
    // rfind with position 0 checks that standard error starts with the message.
    EXPECT_EQ(refused.Err.rfind("orv-render: the rate 22=050 is not one of ", 0), 0u) << refused.Err;
    // A refused rate writes no file.
    EXPECT_FALSE(fs::exists(dir / "out/c.wav"));
}

TEST_F(Cli, VersionNamesTheRelease)
{
    const Outcome r = Render({"--version"});
    EXPECT_EQ(r.Exit, 0);
    // ORV_VERSION is a string literal, so it joins the surrounding literals into one expected
    // line.
    EXPECT_EQ(r.Out, "orv-render (Orvana) " ORV_VERSION "\n");
}

// Every line quoted after -e in the help and the manual page renders.
TEST_F(Cli, DocumentedExamplesRender)
{
    // Collects every line quoted after the -e option in text. In the manual the hyphen is written
    // "\-", so the dash given is "\\-".
    const auto quotedLines = [](const std::string& text, const std::string& dash) {
        std::vector<std::string> lines;
        const std::string start = dash + "e \"";
        // Searching again from at + 1 moves past the match just taken, so each quoted line is
        // collected once.
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
            const size_t from = at + start.size();
            // The line runs up to the next double quote. If there is none, find gives npos and
            // substr takes the rest of the text.
            std::string line = text.substr(from, text.find('"', from) - from);
            // Drops the backslash of each "\-", so "\-6" in the manual becomes "-6", as in the
            // help.
            for (size_t d = line.find("\\-"); d != std::string::npos; d = line.find("\\-"))
                line.erase(d, 1);
            lines.push_back(line);
        }
        return lines;
    };
    const Outcome help = Render({"--help"});
    ASSERT_EQ(help.Exit, 0);
    const std::vector<std::string> fromHelp = quotedLines(help.Out, "-");
    const std::string manual = ReadText(ORV_RENDER_MANUAL);
    // Only the EXAMPLES section of the manual is searched, from its heading to the end.
    const std::vector<std::string> fromManual =
        quotedLines(manual.substr(manual.find(".SH EXAMPLES")), "\\-");
    // At least three examples are required, so a change to the help's quoting cannot leave this
    // test checking nothing.
    ASSERT_GE(fromHelp.size(), 3u);
    ASSERT_GE(fromManual.size(), fromHelp.size());
    // The help's examples must be the first examples of the manual, in the same order.
    EXPECT_EQ(fromHelp, std::vector<std::string>(fromManual.begin(), fromManual.begin() + fromHelp.size()))
        << "the manual's worked examples are the help's";
    // Every manual example must render at 48000 Hz with nothing on standard error.
    for (const std::string& line : fromManual) {
        SCOPED_TRACE(line);
        const Outcome r = Render({"-e", line, "-r", "48000", "-o", "out/x.wav"});
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
    }
}

TEST_F(Cli, ASeedMakesTheNoiseRepeatable)
{
    const std::string noise = "tone 1000 0.2 -6 3 LR 0 0";
    // Renders two noise tones with a delay between them. The seed options are appended after -o,
    // to show they are read in any position.
    const auto render = [&](const std::string& name, std::vector<std::string> seed) {
        std::vector<std::string> args = {
            "-e", noise, "-e", "delay 0.1", "-e", "tone 500 0.2 -6 3 M 0 0", "-o", "out/" + name};
        args.insert(args.end(), seed.begin(), seed.end());
        EXPECT_EQ(Render(args).Exit, 0);
        return ReadBytes(dir / "out" / name);
    };
    const std::vector<uint8_t> first = render("a.wav", {"--seed", "42"});
    // Guards against a run that wrote little more than a header. The seeded renders must hold real
    // sound.
    ASSERT_GT(first.size(), 44u + 9000u * 4u);
    // "--seed 42" and "--seed=42" are the same seed, so the bytes match.
    EXPECT_EQ(render("b.wav", {"--seed=42"}), first);
    EXPECT_NE(render("c.wav", {"--seed", "43"}), first);
    // Two unseeded runs must differ.
    EXPECT_NE(render("d.wav", {}), render("e.wav", {})) << "without a seed the clock seeds the noise";
}

// A reader that stops early ends the render as it ends sox: through
// SIGPIPE, with nothing on stderr and no file left behind.
TEST_F(Cli, AnEarlyClosedPipeEndsQuietly)
{
    // The braces let "echo $?" record the program's own status in status.txt, while head reads its
    // standard output. Since std::system sees only the status of head, the last command of the
    // pipeline, the call returns 0.
    const std::string cmd = "cd " + Quote(dir) + " && { XDG_CONFIG_HOME=" + Quote(dir / "config") + " " +
                            Quote(ORV_RENDER) +
                            " -r 96000 -e 'tone 1000 60 0 0 LR 0 0' -o - 2>err.txt; echo $? >status.txt; }" +
                            " | head -c 100 >head.bin";
    // head closes the pipe after 100 bytes, long before the 60 s render ends.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // SIGPIPE ends the program, which the shell records as 128 plus the signal number.
    EXPECT_EQ(ReadText(dir / "status.txt"), std::to_string(128 + SIGPIPE) + "\n");
    // The program must print nothing when the reader goes away.
    EXPECT_EQ(ReadText(dir / "err.txt"), "");
    // The first 100 bytes are the start of a WAVE header, so the program had begun its output
    // before the pipe closed.
    EXPECT_EQ(ReadText(dir / "head.bin").substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace orv
