#pragma once
// Reading a script file into editor lines, without Qt: the window supplies
// the line operations and its controls through LoadTarget.
#include <optional>
#include <string>

#include "scriptfile/ScriptReader.h"

namespace orv::editor {

// What loading does to the window. The control writes have the effects of
// typing (the handlers store the selected line); SelectCommand only sets the
// Command list.
class LoadTarget : public script::ControlSink {
public:
    // Appends a line, selects it and shows its record. False when the script
    // is full.
    virtual bool AddLine() = 0;
    // Stores the controls into the selected line, if a line is selected.
    virtual void StoreSelectedLine() = 0;
    // "Invalid command in line " and the number; loading goes on after it.
    virtual void InvalidCommand(const std::string& message) = 0;
};

// What a command line does that finds the script full (100 lines).
enum class WhenFull {
    // Open: it is written into the selected line, the last one, which so
    // ends up holding the last line read (normally the closing End line).
    ReplaceLast,
    // Append: it is left out, and the lines already there stay as they are.
    LeaveOut,
};

struct [[nodiscard]] LoadResult {
    bool ok() const { return error.empty(); }
    // "'x' is not a valid integer value": loading stopped at that line, the
    // lines before it stay and the failing line keeps what was set.
    std::string error;
    // Command lines that found the script full: left out, or written into
    // the last line.
    int leftOut = 0;
    int replacedLast = 0;
};

// Why the text is no script at all, if so: a preset file of the generator,
// or a file that neither begins with a comment, as the header is, nor holds
// a single command line. Such a file is not loaded.
std::optional<std::string> NotAScript(const std::string& text);

// Reads the file's text line by line: each command line becomes a line, a
// comment is skipped, any other line is reported. Stops after "end",
// "repeat" or a line with an empty first field (which is also how the end
// of a file without "end" is met).
LoadResult LoadScriptText(std::string text, LoadTarget& target, WhenFull whenFull);

}  // namespace orv::editor
