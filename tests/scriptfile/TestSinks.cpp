/*
 * Two ControlSink implementations for the reader tests. RecordingSink logs each control write, in
 * order, as a short string, such as "Tone", "fEdit=1000", "mono=1" or "WaveForm#0". Tests compare
 * these logs with expected lists. RecordSink stores the same writes into a MemoryRecord it holds
 * by reference, so the record must outlive the sink. The three NameOf helpers give the enum names
 * used in the log, and "?" for any value the switch does not list.
 */
#include "TestSinks.h"

namespace orv::script {
namespace {

// The "?" after the switch is reached only by an Edit value outside the listed cases.
const char* NameOf(Edit edit)
{
    switch (edit) {
        case Edit::fEdit:
            return "fEdit";
        case Edit::fInit:
            return "fInit";
        case Edit::fFinal:
            return "fFinal";
        case Edit::Duration:
            return "Duration";
        case Edit::Amplitude:
            return "Amplitude";
        case Edit::PhaseEdit:
            return "PhaseEdit";
        case Edit::ModPeriodLeftEdit:
            return "ModPeriodLeftEdit";
        case Edit::ModDepthLeftEdit:
            return "ModDepthLeftEdit";
        case Edit::ModPhaseLeftEdit:
            return "ModPhaseLeftEdit";
        case Edit::ModPeriodRightEdit:
            return "ModPeriodRightEdit";
        case Edit::ModDepthRightEdit:
            return "ModDepthRightEdit";
        case Edit::ModPhaseRightEdit:
            return "ModPhaseRightEdit";
    }
    return "?";
}

const char* NameOf(Check box)
{
    switch (box) {
        case Check::mono:
            return "mono";
        case Check::Lefttick:
            return "Lefttick";
        case Check::RightTick:
            return "RightTick";
        case Check::Logarithmic:
            return "Logarithmic";
        case Check::ModulationOn:
            return "ModulationOn";
    }
    return "?";
}

const char* NameOf(List list)
{
    switch (list) {
        case List::WaveForm:
            return "WaveForm";
        case List::ModFunctionLeft:
            return "ModFunctionLeft";
        case List::ModFunctionRight:
            return "ModFunctionRight";
    }
    return "?";
}

}  // namespace

void RecordingSink::SelectCommand(Command command)
{
    // Only Tone, Sweep and Delay have names. Any other command is logged as "?".
    writes.push_back(command == Command::Tone    ? "Tone"
                     : command == Command::Sweep ? "Sweep"
                     : command == Command::Delay ? "Delay"
                                                 : "?");
}
void RecordingSink::SetText(Edit edit, const std::string& text)
{
    // Texts are logged as name=text, so an empty text shows as "Duration=".
    writes.push_back(std::string(NameOf(edit)) + "=" + text);
}
void RecordingSink::SetChecked(Check box, bool checked)
{
    // Checks are logged as 1 or 0 after the box name.
    writes.push_back(std::string(NameOf(box)) + "=" + (checked ? "1" : "0"));
}
void RecordingSink::SelectIndex(List list, int32_t index)
{
    // List indices use '#', so "WaveForm#0" cannot be mistaken for a text write.
    writes.push_back(std::string(NameOf(list)) + "#" + std::to_string(index));
}

void RecordSink::SelectCommand(Command command)
{
    // The command is kept as its integer, the form MemoryRecord::command holds.
    record_.command = static_cast<int32_t>(command);
}

void RecordSink::SetText(Edit edit, const std::string& text)
{
    switch (edit) {
        // A tone's frequency and a sweep's initial frequency share one record field, so both reads
        // land in the same place.
        case Edit::fEdit:
        case Edit::fInit:
            record_.frequency = text;
            break;
        case Edit::fFinal:
            record_.finalFrequency = text;
            break;
        case Edit::Duration:
            record_.duration = text;
            break;
        case Edit::Amplitude:
            record_.amplitude = text;
            break;
        case Edit::PhaseEdit:
            record_.channelPhase = text;
            break;
        case Edit::ModPeriodLeftEdit:
            record_.leftModPeriod = text;
            break;
        case Edit::ModDepthLeftEdit:
            record_.leftModDepth = text;
            break;
        case Edit::ModPhaseLeftEdit:
            record_.leftModPhase = text;
            break;
        case Edit::ModPeriodRightEdit:
            record_.rightModPeriod = text;
            break;
        case Edit::ModDepthRightEdit:
            record_.rightModDepth = text;
            break;
        case Edit::ModPhaseRightEdit:
            record_.rightModPhase = text;
            break;
    }
}

// Each check maps to one record flag. Lefttick and RightTick set left and right.
void RecordSink::SetChecked(Check box, bool checked)
{
    switch (box) {
        case Check::mono:
            record_.mono = checked;
            break;
        case Check::Lefttick:
            record_.left = checked;
            break;
        case Check::RightTick:
            record_.right = checked;
            break;
        case Check::Logarithmic:
            record_.logarithmic = checked;
            break;
        case Check::ModulationOn:
            record_.modulationOn = checked;
            break;
    }
}

// Indices are stored unchanged, including ones outside a list's range.
void RecordSink::SelectIndex(List list, int32_t index)
{
    switch (list) {
        case List::WaveForm:
            record_.waveform = index;
            break;
        case List::ModFunctionLeft:
            record_.leftModFunction = index;
            break;
        case List::ModFunctionRight:
            record_.rightModFunction = index;
            break;
    }
}

}  // namespace orv::script
