/*
 * Keeps the line count over the fixed record array, tells which control groups each command shows,
 * and forms tab labels and script file names. Add and Delete change only the count and the
 * records' places; neither clears a record.
 */
#include "editor/ScriptLines.h"

#include <string_view>

#include "common/NumberText.h"
#include "scriptfile/ScriptFile.h"

namespace orv::editor {

namespace {

constexpr std::string_view kLinePrefix = "Line ";
constexpr std::string_view kScriptExtension = ".ovs";

}  // namespace

bool ScriptLines::Add()
{
    if (count_ >= kMaxLines)
        return false;
    ++count_;
    return true;
}

bool ScriptLines::Delete(int n)
{
    if (n < 1 || n > count_)
        return false;
    // With three lines, Delete(2) copies record 3 over record 2 and record 4, the one after the
    // last line, over record 3; the count becomes 2.
    for (int k = n; k <= count_; ++k)
        entries_[static_cast<size_t>(k)] = entries_[static_cast<size_t>(k) + 1];
    --count_;
    return true;
}

CommandGroups GroupsFor(int32_t command)
{
    CommandGroups groups;
    switch (command) {
        case static_cast<int32_t>(script::Command::Tone):
        case static_cast<int32_t>(script::Command::Sweep):
            groups.frequency = groups.period = groups.signal = true;
            groups.setsSweepControls = true;
            groups.sweepControls = command == static_cast<int32_t>(script::Command::Sweep);
            break;
        case static_cast<int32_t>(script::Command::Delay):
            groups.period = true;
            break;
        // Pause, Repeat, End and any other value show no group.
        default:
            break;
    }
    return groups;
}

std::string LineLabel(int number)
{
    return std::string(kLinePrefix) + IntToText(number);
}

std::string WithScriptExtension(const std::string& fileName)
{
    if (std::string_view(fileName).ends_with(kScriptExtension))
        return fileName;
    return fileName + std::string(kScriptExtension);
}

}  // namespace orv::editor
