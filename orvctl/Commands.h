#pragma once
// What orvctl is asked to do: its command line read into one action, and
// each command turned into the one control message it stands for, with the
// values converted from the units people use ("." as the decimal point,
// whatever the locale).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ctl {

struct ControlMessage {
    int32_t Number = 0;
    int32_t WParam = 0;
    int32_t LParam = 0;
};

enum class Action { Help, List, Status, Send };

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

// The controls in the window's order, each with the names of its list items
// where it has any, so status reads like the window.
struct ControlName {
    std::string_view Name;
    std::vector<std::string_view> Items;
};
const std::vector<ControlName>& ControlOrder();

}  // namespace orv::ctl
