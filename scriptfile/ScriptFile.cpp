/*
 * Maps script commands to their keywords and back, and splits a line into blank-separated fields.
 * It also hands out a file's text line by line. A reader takes each line from LineReader, splits
 * it with SplitLine and looks up field 1 with CommandOf.
 */
#include "scriptfile/ScriptFile.h"

#include "common/NumberText.h"

namespace orv::script {

std::string_view KeywordOf(Command command)
{
    switch (command) {
        case Command::Tone:
            return kToneKeyword;
        case Command::Sweep:
            return kSweepKeyword;
        case Command::Delay:
            return kDelayKeyword;
        case Command::Pause:
            return kPauseKeyword;
        case Command::Repeat:
            return kRepeatKeyword;
        case Command::End:
            return kEndKeyword;
    }
    // Reached only for a value outside the enum, which gets an empty keyword.
    return {};
}

std::optional<Command> CommandOf(std::string_view keyword)
{
    for (Command command :
         {Command::Tone, Command::Sweep, Command::Delay, Command::Pause, Command::Repeat, Command::End}) {
        // A linear search over the six commands. An empty field matches none of them, since no
        // keyword is empty.
        if (keyword == KeywordOf(command))
            return command;
    }
    return std::nullopt;
}

bool IsComment(std::string_view keyword)
{
    return keyword == kCommentKeyword;
}

std::string InvalidCommandText(int64_t lineNumber)
{
    return "Invalid command in line " + IntToText(lineNumber);
}

const std::string& LineFields::Field(std::size_t n) const
{
    static const std::string kEmpty;
    // Field 0 or any number past 25 returns the shared empty string instead of indexing out of
    // range.
    return n >= 1 && n <= values.size() ? values[n - 1] : kEmpty;
}

LineFields SplitLine(std::string_view line)
{
    LineFields fields;
    std::size_t current = 0;
    for (char c : line) {
        if (c == ' ') {
            // A blank that would start a 26th field ends the split, so the rest of the line is
            // dropped.
            if (++current == fields.values.size())
                break;
        } else {
            fields.values[current] += c;
        }
    }
    // Only ASCII A to Z are lowered; all other bytes stay as they are, whatever the locale.
    for (char& c : fields.values[0]) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return fields;
}

std::string_view LineReader::NextLine()
{
    if (pos_ >= text_.size())
        return {};
    std::string_view rest = std::string_view(text_).substr(pos_);
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a LF the line runs to the end of the text and pos_ moves to the end, so AtEnd
    // becomes true.
    pos_ = end == std::string_view::npos ? text_.size() : pos_ + end + 1;
    // "tone\r\n" yields "tone"; a CR on the last, unterminated line is dropped as well.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace orv::script
