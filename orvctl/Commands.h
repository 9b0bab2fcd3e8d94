#pragma once
// What orvctl is asked to do: its command line read into one action, and
// each command turned into the one control message it stands for, with the
// values converted from the units people use ("." as the decimal point,
// whatever the locale).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ctl {

struct ControlMessage {
    int32_t Number = 0;
    int32_t WParam = 0;
    int32_t LParam = 0;
};

enum class Action { Help, Version, List, Status, Send };

struct Invocation {
    Action What = Action::Help;
    // The bus name of the one generator asked for; empty: for Send every
    // generator titled "Orvana 3.21", for List and Status every generator.
    std::string To;
    ControlMessage Message;
    // When not empty the command line is wrong and this line says why.
    std::string Error;
};

Invocation ParseArguments(const std::vector<std::string>& arguments);

// What --help prints.
extern const char* const kUsage;

// One line of status: what the user calls the setting, and its value in the
// words and units orvctl's commands take.
struct StatusLine {
    std::string Setting;
    std::string Value;
};

// A generator's controls (by control name, as its Controls property gives
// them) as status lines in the window's order. A value that is not what the
// window could show stands as it is; controls of a newer generator follow
// under their own names.
std::vector<StatusLine> StatusLines(std::map<std::string, std::string> controls);

}  // namespace orv::ctl
