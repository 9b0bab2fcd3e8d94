/*
 * Turns a script's text into editor lines through a LoadTarget that the window implements.
 * NotAScript screens the whole text first, and LoadScriptText then walks it line by line: each
 * command adds a line, unknown lines are reported and the end mark stops the walk. ReadCommandLine
 * passes a command's fields to the script reader, which writes them into the target's controls.
 * Only the tone and sweep results are passed back, so only those lines can stop a load with an
 * error.
 */
#include "editor/LoadScript.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "scriptfile/ScriptFile.h"

namespace orv::editor {

namespace {

// The fields of one command line into the new line's controls.
script::ReadResult ReadCommandLine(script::Command command, const script::LineFields& fields,
                                   LoadTarget& target)
{
    switch (command) {
        case script::Command::Tone:
            return script::ReadToneLine(fields, target);
        case script::Command::Sweep:
            return script::ReadSweepLine(fields, target);
        case script::Command::Delay:
            script::ReadDelayLine(fields, target);
            break;
        // These commands carry no values, so only the Command list is set.
        case script::Command::Pause:
        case script::Command::Repeat:
        case script::Command::End:
            target.SelectCommand(command);
            break;
    }
    return {};
}

}  // namespace

std::optional<std::string> NotAScript(const std::string& text)
{
    script::LineReader reader(text);
    const std::string_view first = reader.NextLine();
    // The generator's preset files begin so; their page lines ("Sweep")
    // would read as commands.
    if (first.starts_with("ORV Preset File"))
        return "This is a preset file of the generator, not a script: orv loads it into its memories.";
    // Scripts begin with their header comment, even one without a line.
    if (script::IsComment(script::SplitLine(first).Field(1)))
        return std::nullopt;
    // Without a header comment, a file is a script if any of its lines names a command, for
    // example a file whose third line begins with "tone".
    reader.Rewind();
    while (!reader.AtEnd()) {
        if (script::CommandOf(script::SplitLine(reader.NextLine()).Field(1)))
            return std::nullopt;
    }
    return "This is not a script: no line holds a command (tone, sweep, delay, pause, repeat or end).";
}

LoadResult LoadScriptText(std::string text, LoadTarget& target, WhenFull whenFull)
{
    LoadResult result;
    script::LineReader reader(std::move(text));
    // The one-based line number in the file, counting comment and invalid lines too, so the
    // invalid-command message names the file's own line.
    for (int64_t counter = 1;; ++counter) {
        const script::LineFields fields = script::SplitLine(reader.NextLine());
        const std::string& keyword = fields.Field(1);
        const std::optional<script::Command> command = script::CommandOf(keyword);
        if (command) {
            const bool added = target.AddLine();
            // When the script is full, LeaveOut only counts the line. ReplaceLast reads it into
            // the still selected last line and counts that.
            if (!added && whenFull == WhenFull::LeaveOut) {
                ++result.leftOut;
            } else {
                if (!added)
                    ++result.replacedLast;
                if (script::ReadResult read = ReadCommandLine(*command, fields, target); !read.ok()) {
                    result.error = std::move(read.error);
                    return result;
                }
            }
        } else if (!script::IsComment(keyword)) {
            target.InvalidCommand(script::InvalidCommandText(counter));
        }
        // Runs after every line read, comments and invalid lines included, so the selected line
        // always holds what the controls show.
        target.StoreSelectedLine();
        // The first field is empty both for a blank line and at the end of the text, so either one
        // ends the load.
        if (keyword.empty() || command == script::Command::End || command == script::Command::Repeat)
            return result;
    }
}

}  // namespace orv::editor
