/*
 * Builds script text from editor records: each record becomes one line of its keyword followed by
 * blank-ended fields. ScriptFileText joins these lines under the header, each ended with kLineEnd.
 * LineWriter gathers a line in out and, when given a list, reports each value it had to strip. The
 * field order is the one ScriptReader reads.
 */
#include "scriptfile/ScriptWriter.h"

#include "scriptfile/ScriptFile.h"

#include <string_view>

namespace orv::script {
namespace {

// Builds one line, noting every value it could not write as it stands.
class LineWriter {
public:
    LineWriter(std::size_t lineNumber, std::vector<AlteredValue>* altered)
        : lineNumber_(lineNumber), altered_(altered)
    {
    }

    // Appends a value and the blank that closes its field. Blanks, CR and LF
    // are left out: a blank would move every later field, a line end would
    // split the line.
    void Value(std::string_view value, Edit field)
    {
        std::string kept;
        for (char c : value) {
            if (c != ' ' && c != '\r' && c != '\n')
                kept += c;
        }
        // Characters are only ever removed, so a size change shows a strip: "1 000" is written as
        // "1000" and recorded with both texts.
        if (kept.size() != value.size() && altered_) {
            altered_->push_back(AlteredValue{lineNumber_, field, std::string(value), kept});
        }
        out += kept;
        out += ' ';
    }

    void Index(int32_t index)
    {
        // std::to_string writes plain decimal with '-' for negatives, which DecimalIndex reads
        // back.
        out += std::to_string(index);
        out += ' ';
    }

    void Signal(const MemoryRecord& line, bool sweep)
    {
        Value(line.frequency, Edit::fInit);
        if (sweep)
            Value(line.finalFrequency, Edit::fFinal);
        Value(line.duration, Edit::Duration);
        Value(line.amplitude, Edit::Amplitude);
        Index(line.waveform);
        if (line.mono) {
            out += "M ";
        } else {
            // Left and right give "LR", left only gives "L", and right only gives "R". Neither
            // leaves an empty field, just the blank.
            out += line.left ? "L" : "";
            out += line.right ? "R " : " ";
        }
        // Written in every case, mono too, so the fields after it keep their places.
        Value(line.channelPhase, Edit::PhaseEdit);
        if (sweep)
            out += line.logarithmic ? "LOG " : "LIN ";
        if (!line.modulationOn) {
            out += "0 ";
            return;
        }
        out += "1 ";
        Value(line.leftModPeriod, Edit::ModPeriodLeftEdit);
        Value(line.leftModDepth, Edit::ModDepthLeftEdit);
        Index(line.leftModFunction);
        Value(line.leftModPhase, Edit::ModPhaseLeftEdit);
        // Mono plays one modulation column, the left one.
        if (line.mono)
            return;
        Value(line.rightModPeriod, Edit::ModPeriodRightEdit);
        Value(line.rightModDepth, Edit::ModDepthRightEdit);
        Index(line.rightModFunction);
        Value(line.rightModPhase, Edit::ModPhaseRightEdit);
    }

    std::string out;

private:
    std::size_t lineNumber_;
    std::vector<AlteredValue>* altered_;
};

std::optional<std::string> LineText(const MemoryRecord& line, std::size_t lineNumber,
                                    std::vector<AlteredValue>* altered)
{
    // Records such as the clipboard's 6 for empty give no line, and ScriptFileText skips them.
    if (line.command < 0 || line.command > static_cast<int32_t>(Command::End))
        return std::nullopt;
    const auto command = static_cast<Command>(line.command);
    LineWriter writer(lineNumber, altered);
    writer.out = KeywordOf(command);
    switch (command) {
        case Command::Tone:
        case Command::Sweep:
            writer.out += ' ';
            writer.Signal(line, command == Command::Sweep);
            break;
        case Command::Delay:
            writer.out += ' ';
            writer.Value(line.duration, Edit::Duration);
            // Value always closes its field with a blank; removing it leaves the time as the
            // line's last character.
            writer.out.pop_back();  // no blank after the time
            break;
        // Pause and Repeat keep one blank after the keyword; End is the keyword alone.
        case Command::Pause:
        case Command::Repeat:
            writer.out += ' ';
            break;
        case Command::End:
            break;
    }
    return std::move(writer.out);
}

}  // namespace

std::optional<std::string> ScriptLineText(const MemoryRecord& line)
{
    return LineText(line, 0, nullptr);
}

ScriptText ScriptFileText(std::span<const MemoryRecord> lines)
{
    ScriptText script;
    std::string& out = script.text;
    out = kHeader;
    out += kLineEnd;
    bool closed = false;
    std::size_t lineNumber = 0;
    for (const MemoryRecord& line : lines) {
        // Counted before the skip, so an AlteredValue's line stays the record's place even after
        // skipped records.
        ++lineNumber;
        std::optional<std::string> text = LineText(line, lineNumber, &script.altered);
        if (!text)
            continue;
        out += *text;
        out += kLineEnd;
        // Only written lines update closed. For Tone, Repeat and then a skipped record, closed
        // stays true and no end is added; an empty span leaves it false, so one is added.
        closed = line.command == static_cast<int32_t>(Command::Repeat) ||
                 line.command == static_cast<int32_t>(Command::End);
    }
    if (!closed) {
        out += kEndKeyword;
        out += kLineEnd;
    }
    return script;
}

}  // namespace orv::script
