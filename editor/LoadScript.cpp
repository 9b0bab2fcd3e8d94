#include "editor/LoadScript.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "scriptfile/ScriptFile.h"

namespace orv::editor {

namespace {

// The fields of one command line into the new line's controls.
script::ReadResult ReadCommandLine(script::Command command, const script::LineFields& fields,
                                   LoadTarget& target) {
    switch (command) {
        case script::Command::Tone: return script::ReadToneLine(fields, target);
        case script::Command::Sweep: return script::ReadSweepLine(fields, target);
        case script::Command::Delay: script::ReadDelayLine(fields, target); break;
        case script::Command::Pause:
        case script::Command::Repeat:
        case script::Command::End: target.SelectCommand(command); break;
    }
    return {};
}

}  // namespace

LoadResult LoadScriptText(std::string text, LoadTarget& target) {
    LoadResult result;
    script::LineReader reader(std::move(text));
    for (int64_t counter = 1;; ++counter) {
        const script::LineFields fields = script::SplitLine(reader.NextLine());
        const std::string& keyword = fields.Field(1);
        const std::optional<script::Command> command = script::CommandOf(keyword);
        if (command) {
            if (!target.AddLine()) {
                // The lines already there stay as they are.
                ++result.leftOut;
            } else if (script::ReadResult read = ReadCommandLine(*command, fields, target); !read.ok()) {
                result.error = std::move(read.error);
                return result;
            }
        } else if (!script::IsComment(keyword)) {
            target.InvalidCommand(script::InvalidCommandText(counter));
        }
        target.StoreSelectedLine();
        if (keyword.empty() || command == script::Command::End ||
            command == script::Command::Repeat)
            return result;
    }
}

}  // namespace orv::editor
