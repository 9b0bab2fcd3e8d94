/*
 * Runs fuzz and corpus inputs through the script file code and returns the first broken property
 * as text, or an empty string when none is found. ExerciseScriptInput reads the input line by line
 * with LineReader, and CheckLine checks each line. The split must give the line back, and reading
 * a tone or sweep line into two different sinks must give the same error. The only failures
 * allowed are value conversion errors. Then RecordFrom builds an editor record from the first
 * line's fields and the first input bytes. CheckRoundTrip writes that record, reads it back, and
 * checks that the one-line file has the header and the right closing.
 */
#include "ScriptExercise.h"

#include "TestSinks.h"
#include "scriptfile/ScriptFile.h"
#include "scriptfile/ScriptReader.h"
#include "scriptfile/ScriptWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orv::script {
namespace {

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Matches reader errors of the form quote, value text, quote and a fixed suffix. A quoted text
// takes at least two characters, so anything shorter cannot match.
bool IsConversionError(const std::string& error, std::string_view what)
{
    return error.size() >= 2 && error.front() == '\'' && EndsWith(error, what);
}

// The fields joined again must give the line back, up to the 25th blank and
// with field 1 lower-cased.
std::string CheckSplit(std::string_view line, const LineFields& fields)
{
    // SplitLine cuts at every single blank, so a blank left inside a field means a cut was missed.
    for (const std::string& field : fields.values) {
        if (field.find(' ') != std::string::npos)
            return "a field holds a blank";
    }
    // Field numbers run from 1 to kFieldSlots, with Field(1) being values[0]. Field(0) and
    // Field(kFieldSlots + 1) lie outside the slots and must read empty.
    if (!fields.Field(0).empty() || !fields.Field(kFieldSlots + 1).empty()) {
        return "a field outside the slots is not empty";
    }
    // The expected text is the line up to, but not including, the kFieldSlots-th blank, because
    // fields past the last slot are dropped.
    std::string expected;
    std::size_t blanks = 0;
    for (char c : line) {
        if (c == ' ' && ++blanks == kFieldSlots)
            break;
        // Only A to Z before the first blank are lowered, as SplitLine lowers only field 1. For
        // example, "SwEeP LOG" is expected back as "sweep LOG".
        if (blanks == 0 && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        expected += c;
    }
    std::string joined = fields.values[0];
    // One field is joined per blank kept. "a b" has 1 blank and joins values[0] and values[1].
    // When the loop stops at the 25th blank, blanks is 25 and the min gives 24 joins, so 25
    // fields.
    for (std::size_t i = 1; i <= std::min(blanks, kFieldSlots - 1); ++i)
        joined += ' ' + fields.values[i];
    return joined == expected ? "" : "the fields do not give the line back";
}

std::string CheckLine(std::string_view line)
{
    const LineFields fields = SplitLine(line);
    if (std::string fault = CheckSplit(line, fields); !fault.empty())
        return fault;
    // Only tone, sweep and delay lines are read. Every other line is checked by its split alone.
    const std::optional<Command> command = CommandOf(fields.Field(1));
    if (command == Command::Tone || command == Command::Sweep) {
        // The same fields are read twice: once into a log of control writes, and once into a fresh
        // editor record. The error must not depend on which sink takes the writes.
        RecordingSink recording;
        MemoryRecord record;
        RecordSink into(record);
        const bool sweep = command == Command::Sweep;
        const ReadResult first = sweep ? ReadSweepLine(fields, recording) : ReadToneLine(fields, recording);
        const ReadResult second = sweep ? ReadSweepLine(fields, into) : ReadToneLine(fields, into);
        if (first.error != second.error)
            return "two reads of one line differ";
        // A bad list index is the one failure a tone or sweep line may give, for example "'sine'
        // is not a valid integer value".
        if (!first.ok() && !IsConversionError(first.error, "' is not a valid integer value")) {
            return "unexpected read error: " + first.error;
        }
    } else if (command == Command::Delay) {
        // A delay is parsed with both decimal separators. Each may fail only as a floating point
        // conversion.
        for (char separator : {'.', ','}) {
            const DelayTime delay = DelaySeconds(fields, separator);
            if (!delay.ok() && !IsConversionError(delay.error, "' is not a valid floating point value")) {
                return "unexpected delay error: " + delay.error;
            }
        }
    }
    return "";
}

// A record whose texts are the line's fields (blanks, if any, past the
// slots) and whose numbers come from the first bytes.
MemoryRecord RecordFrom(std::string_view data, const LineFields& fields)
{
    // The array is zero-filled first, so inputs shorter than 8 bytes give zeros for the missing
    // bytes.
    std::array<uint8_t, 8> bytes{};
    std::copy_n(data.begin(), std::min(data.size(), bytes.size()), bytes.begin());
    MemoryRecord r;
    // Taking the byte modulo 8 gives 0 to 7, so 6 and 7 exercise commands outside the list.
    r.command = bytes[0] % 8;
    r.frequency = fields.Field(2);
    r.finalFrequency = fields.Field(3);
    // Up to the first three raw input bytes are added to the duration. They can bring blanks, line
    // breaks or any other byte into a value the writer must clean.
    r.duration = fields.Field(4) + std::string(data.substr(0, std::min<std::size_t>(data.size(), 3)));
    r.amplitude = fields.Field(5);
    // Each low bit of byte 1 sets one check, so every combination of checks is reachable.
    r.logarithmic = bytes[1] & 1;
    r.mono = bytes[1] & 2;
    r.left = bytes[1] & 4;
    r.right = bytes[1] & 8;
    r.modulationOn = bytes[1] & 16;
    // The signed casts give indices from -128 to 127, including the negative ones.
    r.waveform = static_cast<int8_t>(bytes[2]);
    // The factor widens the range to -128000384 through 127000381.
    r.leftModFunction = static_cast<int8_t>(bytes[3]) * 1000003;
    r.rightModFunction = static_cast<int8_t>(bytes[4]);
    r.channelPhase = fields.Field(6);
    r.leftModPeriod = fields.Field(7);
    r.rightModPeriod = fields.Field(8);
    r.leftModDepth = fields.Field(9);
    r.rightModDepth = fields.Field(10);
    r.leftModPhase = fields.Field(11);
    r.rightModPhase = fields.Field(12);
    return r;
}

std::string CheckRoundTrip(const MemoryRecord& r)
{
    // The text is produced before the range test, because a command outside 0 to 5 must give no
    // line at all.
    const std::optional<std::string> text = ScriptLineText(r);
    if (r.command < 0 || r.command > 5)
        return text ? "a line for a command outside 0 to 5" : "";
    if (!text)
        return "no line for a script command";
    // A line break inside a value would split the written line in two when the file is read back.
    if (text->find_first_of("\r\n") != std::string::npos)
        return "a line break inside a line";
    const LineFields fields = SplitLine(*text);
    const Command command = static_cast<Command>(r.command);
    if (CommandOf(fields.Field(1)) != command)
        return "the keyword does not read back";

    if (command == Command::Tone || command == Command::Sweep) {
        // The copy starts as an End record, so the reader must select the command again. Fields
        // the reader never writes keep r's values.
        MemoryRecord back = r;
        back.command = static_cast<int32_t>(Command::End);
        RecordSink sink(back);
        const ReadResult read =
            command == Command::Sweep ? ReadSweepLine(fields, sink) : ReadToneLine(fields, sink);
        if (!read.ok())
            return "a written line does not read: " + read.error;
        // No channel at all cannot be written; it reads as both channels.
        MemoryRecord expected = r;
        if (!r.mono && !r.left && !r.right)
            expected.left = expected.right = true;
        // The two records are compared through their written texts, so only fields the writer
        // actually emits count.
        if (ScriptLineText(back) != ScriptLineText(expected))
            return "a written line reads back differently";
    } else if (command == Command::Delay) {
        // A delay line is the keyword, one blank and the duration, with nothing after it.
        if (*text != std::string(kDelayKeyword) + " " + fields.Field(2))
            return "a delay line has more fields";
    }

    // A one-record file must hold the header, the line, then end unless the line itself is repeat
    // or end, and nothing after that.
    const MemoryRecord lines[] = {r};
    LineReader file(ScriptFileText(lines).text);
    if (file.NextLine() != kHeader)
        return "the file does not start with the header";
    if (file.NextLine() != *text)
        return "the file does not hold the line";
    const bool closed = command == Command::Repeat || command == Command::End;
    if (!closed && file.NextLine() != kEndKeyword)
        return "the file is not closed with end";
    // LineReader gives empty lines past the end of the text, so any other text here is an extra
    // line.
    if (!file.NextLine().empty())
        return "the file holds more lines";
    return "";
}

}  // namespace

std::string ExerciseScriptInput(std::string_view data)
{
    // The line count is the number of newlines plus one. "a\nb" gives 2, and "a\n" also gives 2,
    // with an empty second line.
    const std::size_t lineCount = std::count(data.begin(), data.end(), '\n') + 1;
    LineReader reader{std::string(data)};
    std::string_view firstLine;
    for (std::size_t i = 0; i < lineCount; ++i) {
        const std::string_view line = reader.NextLine();
        if (i == 0)
            firstLine = line;
        if (std::string fault = CheckLine(line); !fault.empty())
            return fault;
    }
    // After the counted lines are read, the reader must have nothing left.
    if (!reader.NextLine().empty())
        return "a line past the end is not empty";
    // The round trip is built from the first line's split, so inputs with many blanks or odd
    // keywords reach the writer.
    return CheckRoundTrip(RecordFrom(data, SplitLine(firstLine)));
}

}  // namespace orv::script
