#pragma once
// What a program prints on standard output counts only once it is written:
// a full disk or a closed pipe is a failure with exit status 1, not a
// silent success.

namespace orv {

// Flushes standard output. When it did not take everything written to it,
// says so on standard error ("PROGRAM: cannot write to standard output:
// REASON") and returns false.
[[nodiscard]] bool StandardOutputWritten(const char* program);

// Prints text on standard output and gives the exit status: 0 once it is
// written, 1 after the message above.
[[nodiscard]] int PrintAndExit(const char* program, const char* text);

}  // namespace orv
