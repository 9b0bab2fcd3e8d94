// orvctl's command line: each command becomes its one control message with
// the values converted, and everything else one line saying what is wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvctl/Commands.h"

namespace orv::ctl {
namespace {

using Words = std::vector<std::string>;

// Each row gives the words and the expected message number, WParam and LParam. Frequencies go out
// in hundredths of a hertz (1.5 → 150), durations in tenths of a second (3.5 → 35), and phases in
// whole degrees (45.5 → 46). 440.125 Hz is 44012.5 hundredths, which rounds to even as 44012.
// 21474836.47 Hz maps exactly onto the largest int32. The default device is sent as -1. Recall and
// store share one number, with 0 or 1 in WParam and the memory in LParam. Raw values accept a $
// hex prefix ($10 → 16), and a capitalised page name is accepted.
TEST(OrvctlCommands, EachCommandSendsItsMessageInTheMessagesUnits)
{
    const struct {
        Words words;
        int32_t number, w, l;
    } cases[] = {
        {{"on"}, 1024, 0, 0},
        {{"off"}, 1025, 0, 0},
        {{"pause"}, 1026, 0, 0},
        {{"sync", "on"}, 1027, 1, 0},
        {{"sync", "off"}, 1027, 0, 0},
        {{"page", "constant"}, 1030, 0, 0},
        {{"page", "Sweep"}, 1030, 1, 0},
        {{"freq", "440"}, 1031, 44000, 0},
        {{"freq", "1.5"}, 1031, 150, 0},
        {{"freq", "0.01"}, 1031, 1, 0},
        {{"freq", "1e3"}, 1031, 100000, 0},
        {{"freq", "21474836.47"}, 1031, 2147483647, 0},
        {{"freq", "440.125"}, 1031, 44012, 0},  // halves to even
        {{"start", "20"}, 1032, 2000, 0},
        {{"final", "20000"}, 1033, 2000000, 0},
        {{"duration", "3.5"}, 1034, 35, 0},
        {{"duration", "0.1"}, 1034, 1, 0},
        {{"loop", "off"}, 1035, 0, 0},
        {{"log", "on"}, 1036, 1, 0},
        {{"bidir", "on"}, 1037, 1, 0},
        {{"channels", "mono"}, 1038, 0, 0},
        {{"channels", "left"}, 1038, 1, 0},
        {{"channels", "right"}, 1038, 2, 0},
        {{"channels", "stereo"}, 1038, 3, 0},
        {{"phase", "-90"}, 1039, -90, 0},
        {{"phase", "45.5"}, 1039, 46, 0},
        {{"amplitude", "-6"}, 1040, -6, 0},
        {{"amplitude", "-100"}, 1040, -100, 0},
        {{"amplitude", "0"}, 1040, 0, 0},
        {{"mod", "on"}, 1041, 1, 0},
        {{"mod-period", "2", "5"}, 1042, 2, 5},
        {{"mod-depth", "0", "100"}, 1043, 0, 100},
        {{"mod-function", "sine", "triangle"}, 1044, 0, 3},
        {{"mod-function", "cosine", "square"}, 1044, 1, 2},
        {{"mod-phase", "90", "45"}, 1045, 90, 45},
        {{"waveform", "sine"}, 1046, 0, 0},
        {{"waveform", "noise"}, 1046, 3, 0},
        {{"waveform", "pink"}, 1046, 4, 0},
        {{"waveform", "triangle"}, 1046, 2, 0},
        {{"device", "default"}, 1047, -1, 0},
        {{"device", "2"}, 1047, 2, 0},
        {{"recall", "1"}, 1048, 0, 1},
        {{"store", "4"}, 1048, 1, 4},
        {{"raw", "1031", "-5", "$10"}, 1031, -5, 16},
        {{"raw", "1048", "2147483647", "-2147483648"}, 1048, 2147483647, -2147483647 - 1},
        {{"raw", "1024", "0", "0"}, 1024, 0, 0},
    };
    for (const auto& c : cases) {
        // The trace names the command and its first argument, so a failing row can be identified.
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
        const Invocation got = ParseArguments(c.words);
        ASSERT_EQ(got.Error, "");
        EXPECT_EQ(got.What, Action::Send);
        // Without --to, the target stays empty.
        EXPECT_EQ(got.To, "");
        EXPECT_EQ(got.Message.Number, c.number);
        EXPECT_EQ(got.Message.WParam, c.w);
        EXPECT_EQ(got.Message.LParam, c.l);
    }
}

// Each row pairs words with the exact error line expected. Range errors echo the user's own
// spelling (1e9 stays 1e9). nan, a decimal comma and an empty string are all rejected as not
// numbers. A fractional memory is rejected as not a memory, not rounded.
TEST(OrvctlCommands, WrongArgumentsSayWhatIsWrong)
{
    const struct {
        Words words;
        const char* error;
    } cases[] = {
        {{}, "no command given (see orvctl --help)"},
        {{"bogus"}, "unknown command \"bogus\" (see orvctl --help)"},
        {{"freq", "abc"}, "freq: \"abc\" is not a number"},
        {{"freq", "440,5"}, "freq: \"440,5\" is not a number"},
        {{"freq", "nan"}, "freq: \"nan\" is not a number"},
        {{"freq", ""}, "freq: \"\" is not a number"},
        {{"freq", "0"}, "freq: 0 is out of range (0.01 to 21474836.47 Hz)"},
        {{"freq", "0.004"}, "freq: 0.004 is out of range (0.01 to 21474836.47 Hz)"},
        {{"freq", "-440"}, "freq: -440 is out of range (0.01 to 21474836.47 Hz)"},
        {{"freq", "1e9"}, "freq: 1e9 is out of range (0.01 to 21474836.47 Hz)"},
        {{"freq"}, "usage: orvctl freq HZ"},
        {{"freq", "1", "2"}, "usage: orvctl freq HZ"},
        {{"duration", "0"}, "duration: 0 is out of range (0.1 to 214748364.7 s)"},
        {{"amplitude", "6"}, "amplitude: 6 is out of range (-100 to 0 dBFS)"},
        {{"amplitude", "-101"}, "amplitude: -101 is out of range (-100 to 0 dBFS)"},
        {{"mod-depth", "50", "101"}, "mod-depth: 101 is out of range (0 to 100 %)"},
        {{"mod-period", "0", "1"}, "mod-period: 0 is out of range (1 to 2147483647 s)"},
        {{"phase", "3e9"}, "phase: 3e9 is out of range (-2147483648 to 2147483647 degrees)"},
        {{"recall", "7"}, "recall: \"7\" is not a memory (1 to 4)"},
        {{"store", "0"}, "store: \"0\" is not a memory (1 to 4)"},
        {{"recall", "1.5"}, "recall: \"1.5\" is not a memory (1 to 4)"},
        {{"device", "-1"}, "device: \"-1\" is not a device number (0, 1, ...) or default"},
        {{"loop", "yes"}, "loop: \"yes\" is not off or on"},
        {{"channels", "both"}, "channels: \"both\" is not mono, left, right or stereo"},
        {{"waveform", "saw"}, "waveform: \"saw\" is not sine, square, triangle, noise or pink"},
        {{"mod-function", "sine", "noise"},
         "mod-function: \"noise\" is not sine, cosine, square or triangle"},
        {{"page", "both"}, "page: \"both\" is not constant or sweep"},
        {{"raw", "1031", "1"}, "usage: orvctl raw NUMBER WPARAM LPARAM"},
        {{"raw", "1031", "x", "0"}, "raw: \"x\" is not a 32-bit whole number"},
        {{"raw", "1031", "2147483648", "0"}, "raw: \"2147483648\" is not a 32-bit whole number"},
        // Numbers outside the list would do nothing at all.
        {{"raw", "1049", "0", "0"}, "raw: \"1049\" is not a control message number (1024 to 1048)"},
        {{"raw", "1023", "0", "0"}, "raw: \"1023\" is not a control message number (1024 to 1048)"},
        {{"raw", "-2147483648", "0", "0"},
         "raw: \"-2147483648\" is not a control message number (1024 to 1048)"},
        // The field would make a negative phase 0.
        {{"mod-phase", "90", "-45"}, "mod-phase: -45 is out of range (0 to 2147483647 degrees)"},
        {{"--to", "1", "--to", "2", "on"}, "--to is given twice"},
        {{"--to=1", "--to", "1", "on"}, "--to is given twice"},
        {{"list", "all"}, "list takes no arguments"},
        {{"--to"}, "--to needs a bus name or a process id"},
        {{"--to", "org.example.Other", "on"},
         "--to: \"org.example.Other\" is neither a process id nor a name beginning with "
         "org.kelvane.Orvana.Generator"},
        {{"--to", "", "on"},
         "--to: \"\" is neither a process id nor a name beginning with org.kelvane.Orvana.Generator"},
        {{"--verbose", "on"}, "unknown option --verbose (see orvctl --help)"},
        {{"-6"}, "unknown option -6 (see orvctl --help)"},
        {{"--to", "42"}, "no command given (see orvctl --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ParseArguments(c.words).Error, c.error);
    }
}

// A numeric --to is expanded to the generator bus prefix followed by that process id, while a full
// name is kept as given. --help and --version win over whatever follows them, even an unknown
// command.
TEST(OrvctlCommands, TargetsAndActions)
{
    const struct {
        Words words;
        Action what;
        const char* to;
    } cases[] = {
        {{"list"}, Action::List, ""},
        {{"status"}, Action::Status, ""},
        {{"--to", "4711", "status"}, Action::Status, "org.kelvane.Orvana.Generator4711"},
        {{"--to=4711", "on"}, Action::Send, "org.kelvane.Orvana.Generator4711"},
        {{"--to", "org.kelvane.Orvana.Generator12", "off"}, Action::Send, "org.kelvane.Orvana.Generator12"},
        {{"--help"}, Action::Help, ""},
        {{"--version"}, Action::Version, ""},
        {{"-V", "on"}, Action::Version, ""},
        {{"-h", "bogus"}, Action::Help, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        const Invocation got = ParseArguments(c.words);
        ASSERT_EQ(got.Error, "");
        EXPECT_EQ(got.What, c.what);
        EXPECT_EQ(got.To, c.to);
    }
    // After the command a leading minus is a number, not an option.
    const Invocation amplitude = ParseArguments({"--to", "9", "amplitude", "-6"});
    EXPECT_EQ(amplitude.Error, "");
    EXPECT_EQ(amplitude.Message.WParam, -6);
}

// Status reads like the window, in the words and units of the commands.
TEST(OrvctlCommands, StatusSpeaksTheUsersWords)
{
    // Settings are given as control names mapped to text values, as the window's fields are read.
    // Future stands for a key the tool does not know.
    std::map<std::string, std::string> controls{{"SignalType", "1"},
                                                {"fEdit", "440"},
                                                {"fInit", "20"},
                                                {"fFinal", "20000"},
                                                {"Logarithmic", "1"},
                                                {"Bidirectional", "0"},
                                                {"Duration", "2.5"},
                                                {"Loop", "0"},
                                                {"mono", "0"},
                                                {"Lefttick", "1"},
                                                {"RightTick", "1"},
                                                {"PhaseEdit", "90"},
                                                {"WaveForm", "2"},
                                                {"Amplitude", "-6"},
                                                {"barAmplitude", "6"},
                                                {"WaveDevice", "2"},
                                                {"ModulationOn", "1"},
                                                {"ModPeriodLeftEdit", "1"},
                                                {"ModPeriodRightEdit", "4"},
                                                {"ModDepthLeftEdit", "100"},
                                                {"ModDepthRightEdit", "50"},
                                                {"ModFunctionLeft", "1"},
                                                {"ModFunctionRight", "3"},
                                                {"ModPhaseLeftEdit", "0"},
                                                {"ModPhaseRightEdit", "90"},
                                                {"chkSync", "1"},
                                                {"Future", "x"}};
    // Output lines come in a fixed order, and unknown keys are appended unchanged. Several values
    // are translated: SignalType 1 reads as sweep, WaveForm 2 as triangle, and WaveDevice 2 as
    // device 1.
    const std::vector<std::pair<std::string, std::string>> expected{{"page", "sweep"},
                                                                    {"frequency", "440 Hz"},
                                                                    {"sweep start", "20 Hz"},
                                                                    {"sweep final", "20000 Hz"},
                                                                    {"logarithmic", "on"},
                                                                    {"bi-directional", "off"},
                                                                    {"duration", "2.5 s"},
                                                                    {"loop", "off"},
                                                                    {"channels", "stereo"},
                                                                    {"phase", "90 degrees"},
                                                                    {"waveform", "triangle"},
                                                                    {"amplitude", "-6 dBFS"},
                                                                    {"device", "1"},
                                                                    {"modulation", "on"},
                                                                    {"mod period", "1 s, 4 s"},
                                                                    {"mod depth", "100 %, 50 %"},
                                                                    {"mod function", "cosine, triangle"},
                                                                    {"mod phase", "0 degrees, 90 degrees"},
                                                                    {"sync", "on"},
                                                                    {"Future", "x"}};
    // The StatusLines output is flattened into setting/value pairs, so a whole listing compares in
    // one expectation.
    const auto lines = [](const std::map<std::string, std::string>& c) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const StatusLine& line : StatusLines(c))
            got.emplace_back(line.Setting, line.Value);
        return got;
    };
    EXPECT_EQ(lines(controls), expected);

    const struct {
        const char *mono, *left, *right, *channels;
    } channels[] = {
        {"1", "1", "1", "mono"}, {"0", "1", "0", "left"}, {"0", "0", "1", "right"}, {"0", "0", "0", "none"}};
    for (const auto& c : channels) {
        controls["mono"] = c.mono;
        controls["Lefttick"] = c.left;
        controls["RightTick"] = c.right;
        // Index 8 is the channels line in the fixed order.
        EXPECT_EQ(lines(controls)[8], (std::pair<std::string, std::string>{"channels", c.channels}));
    }
    // The default device, and values the window could not show, as they are.
    controls["WaveDevice"] = "0";
    controls["WaveForm"] = "-1";
    controls["SignalType"] = "7";
    const auto odd = lines(controls);
    // Index 12 is the device, 10 the waveform and 0 the page. WaveDevice 0 reads as default, while
    // values with no name are shown unchanged.
    EXPECT_EQ(odd[12].second, "default");
    EXPECT_EQ(odd[10].second, "-1");
    EXPECT_EQ(odd[0].second, "7");
}

}  // namespace
}  // namespace orv::ctl
