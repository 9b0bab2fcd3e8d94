/*
 * Reads the fields of a tone, sweep or delay line and hands each value to a ControlSink in the
 * order the line holds them. ReadSignalLine drives a FieldReader, which walks the fields from
 * position 2 and keeps the first index error. Once an index fails, no later control is written,
 * and the error comes back in ReadResult. Text fields pass through unchanged; only list indexes
 * and the delay time are converted.
 */
#include "scriptfile/ScriptReader.h"

#include "common/NumberText.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace orv::script {
namespace {

std::string Quoted(std::string_view text, std::string_view what)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid ";
    message += what;
    return message;
}

// Index fields are signed decimal integers: no blanks, no hexadecimal.
std::optional<int32_t> DecimalIndex(std::string_view text)
{
    // std::from_chars takes no leading '+', so it is stripped here. The digit check then rejects
    // "+-3", which from_chars would read as -3. An out-of-range "2147483648" fails with
    // result_out_of_range, and "12a" leaves ptr short of end.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && (text.front() < '0' || text.front() > '9')))
        return std::nullopt;
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Walks the fields of one line in order and stops at the first index field
// that does not convert.
class FieldReader {
public:
    FieldReader(const LineFields& fields, ControlSink& sink) : fields_(fields), sink_(sink) {}

    const std::string& Peek(std::size_t ahead = 0) const { return fields_.Field(next_ + ahead); }
    const std::string& Take() { return fields_.Field(next_++); }

    void Text(Edit edit) { sink_.SetText(edit, Take()); }

    bool Index(List list)
    {
        const std::string& text = Take();
        std::optional<int32_t> index = DecimalIndex(text);
        // The sink is not called for a failed index, and every caller returns at once, so the
        // message names the first bad field.
        if (!index) {
            error_ = Quoted(text, "integer value");
            return false;
        }
        sink_.SelectIndex(list, *index);
        return true;
    }

    // The channel field and the phase field after it.
    void Channels()
    {
        // Both fields are taken before any branch, so the position after Channels is the same in
        // every case. "L" checks Lefttick only; "LR", being two letters, checks both and writes
        // the phase.
        const std::string& channel = Take();
        const std::string& phase = Take();
        if (channel == "M") {
            sink_.SetChecked(Check::mono, true);
            return;
        }
        sink_.SetChecked(Check::mono, false);
        if (channel.size() != 1) {
            sink_.SetChecked(Check::Lefttick, true);
            sink_.SetChecked(Check::RightTick, true);
            sink_.SetText(Edit::PhaseEdit, phase);
            return;
        }
        // Any other single letter selects both channels, without the phase.
        sink_.SetChecked(Check::Lefttick, channel != "R");
        sink_.SetChecked(Check::RightTick, channel != "L");
    }

    bool ModulationGroup(Edit period, Edit depth, List function, Edit phase)
    {
        Text(period);
        Text(depth);
        if (!Index(function))
            return false;
        Text(phase);
        return true;
    }

    ReadResult Result() const { return ReadResult{error_}; }

private:
    const LineFields& fields_;
    ControlSink& sink_;
    // Starts at field 2. For a tone, fields 2 to 8 are frequency, duration, amplitude, waveform,
    // channel, phase and modulation flag, and 9 to 12 and 13 to 16 are the two groups.
    std::size_t next_ = 2;
    std::string error_;
};

ReadResult ReadSignalLine(const LineFields& fields, ControlSink& sink, Command command)
{
    const bool sweep = command == Command::Sweep;
    FieldReader reader(fields, sink);
    sink.SelectCommand(command);
    if (sweep) {
        reader.Text(Edit::fInit);
        reader.Text(Edit::fFinal);
    } else {
        reader.Text(Edit::fEdit);
    }
    reader.Text(Edit::Duration);
    reader.Text(Edit::Amplitude);
    if (!reader.Index(List::WaveForm))
        return reader.Result();
    // Peeked before Channels consumes the field; like Channels, only the exact text "M" counts as
    // mono.
    const bool mono = reader.Peek() == "M";
    reader.Channels();
    if (sweep)
        sink.SetChecked(Check::Logarithmic, reader.Take() == "LOG");
    const bool modulated = reader.Take() == "1";
    sink.SetChecked(Check::ModulationOn, modulated);
    if (!modulated)
        return reader.Result();
    if (!reader.ModulationGroup(Edit::ModPeriodLeftEdit, Edit::ModDepthLeftEdit, List::ModFunctionLeft,
                                Edit::ModPhaseLeftEdit)) {
        return reader.Result();
    }
    // The writer leaves the right group out of a mono line.
    bool rightAbsent = true;
    for (std::size_t i = 0; i < 4; ++i)
        rightAbsent = rightAbsent && reader.Peek(i).empty();
    // A stereo line always reads the right group; a mono line reads it only when one of the four
    // fields is not empty.
    if (mono && rightAbsent)
        return reader.Result();
    // Its result is not checked: a failed right index has already set error_, which Result
    // returns.
    reader.ModulationGroup(Edit::ModPeriodRightEdit, Edit::ModDepthRightEdit, List::ModFunctionRight,
                           Edit::ModPhaseRightEdit);
    return reader.Result();
}

}  // namespace

ReadResult ReadToneLine(const LineFields& fields, ControlSink& sink)
{
    return ReadSignalLine(fields, sink, Command::Tone);
}

ReadResult ReadSweepLine(const LineFields& fields, ControlSink& sink)
{
    return ReadSignalLine(fields, sink, Command::Sweep);
}

void ReadDelayLine(const LineFields& fields, ControlSink& sink)
{
    sink.SelectCommand(Command::Delay);
    sink.SetText(Edit::Duration, fields.Field(2));
}

DelayTime DelaySeconds(const LineFields& fields, char decimalSeparator)
{
    const std::string& text = fields.Field(2);
    std::optional<double> seconds = TextToFloat(text, decimalSeparator);
    // On failure seconds is 0, so only the error tells this apart from a real zero delay.
    if (!seconds)
        return DelayTime{0, Quoted(text, "floating point value")};
    return DelayTime{*seconds, {}};
}

}  // namespace orv::script
