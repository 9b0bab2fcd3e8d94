/*
 * Turns orvctl's command line into one Invocation and turns a generator's control values back into
 * status lines. ParseArguments reads the leading options, looks the command name up in the table
 * from Commands(), converts each argument by its Kind through Convert, and writes each result into
 * the ControlMessage slot the table names. Converters report failure as text in Converted::Error,
 * and the first failure becomes the Invocation's Error through Wrong. StatusLines works the other
 * way: it takes the known controls out of the map one by one with Take, renders them in the words
 * the commands accept, and appends whatever is left under its own name.
 */
#include "orvctl/Commands.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "common/NumberText.h"
#include "remote/Protocol.h"

namespace orv::ctl {

// Printed by --help. The command names and argument words it lists are the ones the Commands()
// table and Convert accept, so a change to either should be mirrored here.
const char* const kUsage =
    "Usage: orvctl [--to NAME|PID] COMMAND [ARGUMENT...]\n"
    "       orvctl --help | --version\n"
    "\n"
    "Drives running orv generators over the D-Bus session bus. A command goes to\n"
    "every generator window titled \"Orvana 3.21\", one after another in the bus's\n"
    "order, or with --to to the one generator named by its bus name or process id.\n"
    "\n"
    "  list                        bus name, process id, title and state of each generator\n"
    "  status                      the settings of each generator, as the commands name them\n"
    "  on | off | pause            start, stop, pause or resume the output\n"
    "  sync on|off                 tick or untick \"Sync all Generators\"\n"
    "  page constant|sweep         show the constant frequency or the sweep page\n"
    "  freq HZ                     constant frequency in hertz (to 0.01 Hz)\n"
    "  start HZ | final HZ         sweep start or final frequency in hertz\n"
    "  duration S                  sweep duration in seconds (to 0.1 s)\n"
    "  loop on|off | log on|off | bidir on|off\n"
    "  channels mono|left|right|stereo\n"
    "  phase DEG                   phase between the channels, whole degrees (stereo only)\n"
    "  amplitude DBFS              whole dBFS, -100 to 0\n"
    "  mod on|off                  amplitude modulation\n"
    "  mod-period L R              left and right period, whole seconds\n"
    "  mod-depth L R               left and right depth, whole percent\n"
    "  mod-function L R            each sine, cosine, square or triangle\n"
    "  mod-phase L R               left and right phase, whole degrees from 0\n"
    "  waveform sine|square|triangle|noise|pink   (noise: white noise)\n"
    "  device N|default            the N-th output device (from 0) or the default one\n"
    "  recall N | store N          memory 1 to 4\n"
    "  raw NUMBER WPARAM LPARAM    any control message, 1024 to 1048\n"
    "\n"
    "Numbers take \".\" as the decimal point and are rounded to the unit the\n"
    "message carries; a generator clamps them as its fields do. A generator has\n"
    "2 s to say its title and state and 5 s to carry a command out; one that\n"
    "takes longer is reported and the others go on.\n"
    "\n"
    "Exit status: 0 done; 1 no generator reached, or one of them failed,\n"
    "ignored the command (no such list item or memory) or did not answer in\n"
    "time; 2 a wrong command line.\n";

namespace {

// Held as int64_t so that range checks against int32_t values, and bounds such as kIntMax - 1, are
// plain comparisons that cannot overflow.
constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// How an argument's text is read: the first five pick from fixed word lists, the next seven are
// numbers scaled to the message's unit, and the last four are whole numbers with their own bounds.
enum class Kind {
    Switch,
    Page,
    Channels,
    Wave,
    ModFunction,  // names
    Hertz,
    Tenths,
    Degrees,
    PhaseDegrees,
    Decibels,
    Seconds,
    Percent,  // numbers in units
    Device,
    Memory,
    Integer,
    MessageNumber,  // whole numbers
};

// Which field of the ControlMessage a converted argument overwrites.
enum class Slot { Number, WParam, LParam };

struct Argument {
    Kind What;
    Slot Into;
};

// Number and WParam are preset for every use of the command; the arguments then overwrite the
// slots they name, and LParam starts at 0. The number of Arguments is exactly the number of values
// the user must give. Usage is shown when that count is wrong.
struct Command {
    std::string_view Name;
    int32_t Number;
    int32_t WParam;
    std::vector<Argument> Arguments;
    std::string_view Usage;
};

// Built once on first call and kept for the life of the program. A lookup takes the first entry
// whose Name matches.
const std::vector<Command>& Commands()
{
    // Shorthands for an argument that lands in WParam or LParam.
    const auto w = [](Kind kind) { return Argument{kind, Slot::WParam}; };
    const auto l = [](Kind kind) { return Argument{kind, Slot::LParam}; };
    // "recall" and "store" send the same message and differ only in the preset WParam, 0 or 1,
    // with the memory in LParam: "store 3" gives {kMsgMemory, 1, 3}. "raw" presets Number to 0,
    // and its first argument replaces it.
    static const std::vector<Command> commands{
        {"on", kMsgOn, 0, {}, "on"},
        {"off", kMsgOff, 0, {}, "off"},
        {"pause", kMsgPause, 0, {}, "pause"},
        {"sync", kMsgSync, 0, {w(Kind::Switch)}, "sync on|off"},
        {"page", kMsgSignalType, 0, {w(Kind::Page)}, "page constant|sweep"},
        {"freq", kMsgFrequency, 0, {w(Kind::Hertz)}, "freq HZ"},
        {"start", kMsgSweepStart, 0, {w(Kind::Hertz)}, "start HZ"},
        {"final", kMsgSweepFinal, 0, {w(Kind::Hertz)}, "final HZ"},
        {"duration", kMsgDuration, 0, {w(Kind::Tenths)}, "duration S"},
        {"loop", kMsgLoop, 0, {w(Kind::Switch)}, "loop on|off"},
        {"log", kMsgLogarithmic, 0, {w(Kind::Switch)}, "log on|off"},
        {"bidir", kMsgBidirectional, 0, {w(Kind::Switch)}, "bidir on|off"},
        {"channels", kMsgChannels, 0, {w(Kind::Channels)}, "channels mono|left|right|stereo"},
        {"phase", kMsgChannelPhase, 0, {w(Kind::Degrees)}, "phase DEG"},
        {"amplitude", kMsgAmplitude, 0, {w(Kind::Decibels)}, "amplitude DBFS"},
        {"mod", kMsgModulation, 0, {w(Kind::Switch)}, "mod on|off"},
        {"mod-period", kMsgModPeriod, 0, {w(Kind::Seconds), l(Kind::Seconds)}, "mod-period L R"},
        {"mod-depth", kMsgModDepth, 0, {w(Kind::Percent), l(Kind::Percent)}, "mod-depth L R"},
        {"mod-function",
         kMsgModFunction,
         0,
         {w(Kind::ModFunction), l(Kind::ModFunction)},
         "mod-function L R"},
        {"mod-phase", kMsgModPhase, 0, {w(Kind::PhaseDegrees), l(Kind::PhaseDegrees)}, "mod-phase L R"},
        {"waveform", kMsgWaveForm, 0, {w(Kind::Wave)}, "waveform sine|square|triangle|noise|pink"},
        {"device", kMsgDevice, 0, {w(Kind::Device)}, "device N|default"},
        {"recall", kMsgMemory, 0, {l(Kind::Memory)}, "recall N"},
        {"store", kMsgMemory, 1, {l(Kind::Memory)}, "store N"},
        {"raw",
         0,
         0,
         {{Kind::MessageNumber, Slot::Number}, w(Kind::Integer), l(Kind::Integer)},
         "raw NUMBER WPARAM LPARAM"},
    };
    return commands;
}

// Value is meaningful only when Error is empty.
struct Converted {
    int32_t Value = 0;
    std::string Error;
};

// Matches case-insensitively and returns the name's position in the list, so the list order is the
// value sent: for Switch, "off" is 0 and "ON" is 1.
Converted Choice(std::string_view text, std::initializer_list<std::string_view> names)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int32_t index = 0;
    for (std::string_view name : names) {
        if (lower == name)
            return {index, {}};
        ++index;
    }
    // Builds "a, b or c" for the error. For the four channel names it gives "mono, left, right or
    // stereo"; for two names, "off or on".
    std::string list;
    size_t at = 0;
    for (std::string_view name : names) {
        if (at > 0)
            list += at + 1 == names.size() ? " or " : ", ";
        list += name;
        ++at;
    }
    return {0, "\"" + std::string(text) + "\" is not " + list};
}

// A number in the given unit: scale units make one of what the user types.
Converted Scaled(std::string_view text, double scale, int64_t lowest, int64_t highest, std::string_view unit)
{
    // Reads with "." as the decimal point, as the usage text promises.
    const std::optional<double> value = TextToFloat(text, '.');
    if (!value)
        return {0, "\"" + std::string(text) + "\" is not a number"};
    // The value is scaled before rounding, so "440.12" Hz becomes 44012 hundredths.
    const std::optional<int32_t> units = RoundToInt(*value * scale);
    // A value that cannot be rounded to an int32_t is treated as out of range. The bounds in the
    // message are divided back by scale, so for Hertz the lowest is shown as 0.01 Hz, not 1.
    if (!units || *units < lowest || *units > highest)
        return {0, std::string(text) + " is out of range (" +
                       FloatToText(static_cast<double>(lowest) / scale, '.') + " to " +
                       FloatToText(static_cast<double>(highest) / scale, '.') + " " + std::string(unit) +
                       ")"};
    return {*units, {}};
}

// Takes only whole-number text. The bounds are inclusive, and the range is shown only through the
// wording in `what`.
Converted Whole(std::string_view text, int64_t lowest, int64_t highest, std::string_view what)
{
    const std::optional<int32_t> value = TextToInt(text);
    if (!value || *value < lowest || *value > highest)
        return {0, "\"" + std::string(text) + "\" is not " + std::string(what)};
    return {*value, {}};
}

// Picks the converter and its bounds for a Kind. Hertz counts hundredths and Tenths counts tenths
// of a second; every other number is sent in the unit the user typed.
Converted Convert(Kind kind, std::string_view text)
{
    switch (kind) {
        case Kind::Switch:
            return Choice(text, {"off", "on"});
        case Kind::Page:
            return Choice(text, {"constant", "sweep"});
        case Kind::Channels:
            return Choice(text, {"mono", "left", "right", "stereo"});
        case Kind::Wave:
            return Choice(text, {"sine", "square", "triangle", "noise", "pink"});
        case Kind::ModFunction:
            return Choice(text, {"sine", "cosine", "square", "triangle"});
        case Kind::Hertz:
            return Scaled(text, 100, 1, kIntMax, "Hz");
        case Kind::Tenths:
            return Scaled(text, 10, 1, kIntMax, "s");
        case Kind::Degrees:
            return Scaled(text, 1, kIntMin, kIntMax, "degrees");
        case Kind::PhaseDegrees:
            return Scaled(text, 1, 0, kIntMax, "degrees");
        case Kind::Decibels:
            return Scaled(text, 1, -100, 0, "dBFS");
        case Kind::Seconds:
            return Scaled(text, 1, 1, kIntMax, "s");
        case Kind::Percent:
            return Scaled(text, 1, 0, 100, "%");
        case Kind::Device:
            // Matched exactly, unlike the Choice words, and sent as -1; any other text must be a
            // device number from 0.
            if (text == "default")
                return {-1, {}};
            return Whole(text, 0, kIntMax - 1, "a device number (0, 1, ...) or default");
        case Kind::Memory:
            return Whole(text, 1, 4, "a memory (1 to 4)");
        case Kind::Integer:
            return Whole(text, kIntMin, kIntMax, "a 32-bit whole number");
        case Kind::MessageNumber:
            // The bounds are the first and last control message constants, so raw cannot send a
            // number outside them.
            return Whole(text, kMsgOn, kMsgMemory, "a control message number (1024 to 1048)");
    }
    // Reached only for a Kind value outside the enumerators; it yields 0 with no error.
    return {};
}

// Only Error is set. Callers must test Error before What, which still holds its default.
Invocation Wrong(std::string error)
{
    Invocation invocation;
    invocation.Error = std::move(error);
    return invocation;
}

// A process id, or a generator's whole bus name.
std::optional<std::string> TargetName(const std::string& to)
{
    // All-digit text counts as a process id and becomes the prefix followed by the digits, so
    // "1234" turns into kNamePrefix + "1234". Other text must begin with the prefix and be longer
    // than it. Empty text fails both tests.
    if (!to.empty() && to.find_first_not_of("0123456789") == std::string::npos)
        return std::string(kNamePrefix) + to;
    const std::string_view prefix(kNamePrefix);
    if (to.size() > prefix.size() && to.compare(0, prefix.size(), prefix) == 0)
        return to;
    return std::nullopt;
}

}  // namespace

// Options are read left to right until the first argument without a leading "-". "--to 1234
// amplitude -6" gives To = kNamePrefix + "1234" and Message {kMsgAmplitude, -6, 0}.
Invocation ParseArguments(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    size_t at = 0;
    // Options come before the command, so that "amplitude -6" stays a number.
    for (; at < arguments.size() && arguments[at].starts_with("-"); ++at) {
        const std::string& option = arguments[at];
        // Help and version end the scan at once, so later arguments are not checked; an error in
        // an earlier option still wins.
        if (option == "-h" || option == "--help") {
            invocation.What = Action::Help;
            return invocation;
        }
        if (option == "-V" || option == "--version") {
            invocation.What = Action::Version;
            return invocation;
        }
        std::string to;
        // The word after --to is taken as its value even if it starts with "-".
        if (option == "--to") {
            if (++at == arguments.size())
                return Wrong("--to needs a bus name or a process id");
            to = arguments[at];
        } else if (option.starts_with("--to=")) {
            // "--to=" with nothing after it leaves `to` empty, which TargetName rejects.
            to = option.substr(5);
        } else {
            return Wrong("unknown option " + option + " (see orvctl --help)");
        }
        // A second --to is an error even when it names the same generator.
        if (!invocation.To.empty())
            return Wrong("--to is given twice");
        const std::optional<std::string> name = TargetName(to);
        if (!name)
            return Wrong("--to: \"" + to + "\" is neither a process id nor a name beginning with " +
                         kNamePrefix);
        invocation.To = *name;
    }
    if (at == arguments.size())
        return Wrong("no command given (see orvctl --help)");

    const std::string& name = arguments[at];
    const std::vector<std::string> values(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                          arguments.end());
    // Handled apart from the table because they send no control message.
    if (name == "list" || name == "status") {
        if (!values.empty())
            return Wrong(name + " takes no arguments");
        invocation.What = name == "list" ? Action::List : Action::Status;
        return invocation;
    }
    for (const Command& command : Commands()) {
        if (command.Name != name)
            continue;
        // A wrong count is reported with the command's usage line rather than as a conversion
        // error.
        if (values.size() != command.Arguments.size())
            return Wrong("usage: orvctl " + std::string(command.Usage));
        invocation.What = Action::Send;
        // Starts from the table's presets, with LParam 0 for commands that do not set it.
        invocation.Message = {command.Number, command.WParam, 0};
        // Arguments are converted in order, and the first one that fails ends the parse.
        for (size_t i = 0; i < values.size(); ++i) {
            const Converted value = Convert(command.Arguments[i].What, values[i]);
            if (!value.Error.empty())
                return Wrong(name + ": " + value.Error);
            switch (command.Arguments[i].Into) {
                case Slot::Number:
                    invocation.Message.Number = value.Value;
                    break;
                case Slot::WParam:
                    invocation.Message.WParam = value.Value;
                    break;
                case Slot::LParam:
                    invocation.Message.LParam = value.Value;
                    break;
            }
        }
        return invocation;
    }
    // Reached when no table entry carries this name.
    return Wrong("unknown command \"" + name + "\" (see orvctl --help)");
}

namespace {

// Removes what it reads, so whatever is still in the map afterwards is a control StatusLines does
// not know. A missing control gives an empty string, which leaves a line such as " Hz".
std::string Take(std::map<std::string, std::string>& controls, const std::string& name)
{
    const auto found = controls.find(name);
    if (found == controls.end())
        return {};
    std::string value = found->second;
    controls.erase(found);
    return value;
}

// A list's index in the words the commands take.
std::string Item(const std::string& index, std::initializer_list<std::string_view> items)
{
    // Maps a list index back to the command word. Text that is not a number, or is negative or
    // past the end, comes back unchanged.
    const std::optional<int32_t> at = TextToInt(index);
    if (!at || *at < 0 || static_cast<size_t>(*at) >= items.size())
        return index;
    return std::string(items.begin()[*at]);
}

std::string Switch(const std::string& box)
{
    // A check box reads "1" or "0"; any other text passes through as it is.
    return box == "1" ? "on" : box == "0" ? "off" : box;
}

// Mono wins over the two ticks, both ticks mean stereo, and no tick at all gives "none", which no
// command sends.
std::string Channels(const std::string& mono, const std::string& left, const std::string& right)
{
    if (mono == "1")
        return "mono";
    if (left == "1" && right == "1")
        return "stereo";
    if (left == "1")
        return "left";
    if (right == "1")
        return "right";
    return "none";
}

// Index 0 reads as the default device and index k above 0 as device k - 1; other text stands as it
// is.
std::string Device(const std::string& index)
{
    const std::optional<int32_t> at = TextToInt(index);
    // False when the text is not a number, since an empty optional never equals 0.
    if (at == 0)
        return "default";
    if (at && *at > 0)
        return IntToText(*at - 1);
    return index;
}

}  // namespace

// The map is taken by value because Take empties it as it goes. The known controls are rendered
// only when "SignalType" is present.
std::vector<StatusLine> StatusLines(std::map<std::string, std::string> c)
{
    // Joins a left and right control, each with the unit: "3 s, 5 s".
    const auto pair = [&c](const char* left, const char* right, const std::string& unit) {
        return Take(c, left) + unit + ", " + Take(c, right) + unit;
    };
    const std::initializer_list<std::string_view> kModFunctions{"sine", "cosine", "square", "triangle"};
    std::vector<StatusLine> lines;
    const auto add = [&lines](const char* setting, std::string value) {
        lines.push_back({setting, std::move(value)});
    };
    // Without this control none of the named settings is added, and every control is listed under
    // its own name.
    const bool known = c.count("SignalType") != 0;
    if (known) {
        add("page", Item(Take(c, "SignalType"), {"constant", "sweep"}));
        add("frequency", Take(c, "fEdit") + " Hz");
        add("sweep start", Take(c, "fInit") + " Hz");
        add("sweep final", Take(c, "fFinal") + " Hz");
        add("logarithmic", Switch(Take(c, "Logarithmic")));
        add("bi-directional", Switch(Take(c, "Bidirectional")));
        add("duration", Take(c, "Duration") + " s");
        add("loop", Switch(Take(c, "Loop")));
        const std::string mono = Take(c, "mono");
        const std::string left = Take(c, "Lefttick");
        add("channels", Channels(mono, left, Take(c, "RightTick")));
        add("phase", Take(c, "PhaseEdit") + " degrees");
        add("waveform", Item(Take(c, "WaveForm"), {"sine", "square", "triangle", "noise", "pink"}));
        add("amplitude", Take(c, "Amplitude") + " dBFS");
        Take(c, "barAmplitude");  // the amplitude once more
        add("device", Device(Take(c, "WaveDevice")));
        add("modulation", Switch(Take(c, "ModulationOn")));
        add("mod period", pair("ModPeriodLeftEdit", "ModPeriodRightEdit", " s"));
        add("mod depth", pair("ModDepthLeftEdit", "ModDepthRightEdit", " %"));
        add("mod function", Item(Take(c, "ModFunctionLeft"), kModFunctions) + ", " +
                                Item(Take(c, "ModFunctionRight"), kModFunctions));
        add("mod phase", pair("ModPhaseLeftEdit", "ModPhaseRightEdit", " degrees"));
        add("sync", Switch(Take(c, "chkSync")));
    }
    // Leftovers follow in the map's key order, not the window's order.
    for (auto& [name, value] : c)
        lines.push_back({name, value});
    return lines;
}

}  // namespace orv::ctl
