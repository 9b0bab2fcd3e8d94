#pragma once
// Text from outside (arguments, file contents, names) shown in a message:
// control characters and bytes that are not UTF-8 become visible escapes, so
// an escape sequence never reaches a terminal and a NUL does not cut the
// message short.
#include <string>
#include <string_view>

namespace orv {

// Printable ASCII and well-formed UTF-8 pass unchanged (the backslash too);
// tab, line feed, carriage return and escape become \t, \n, \r and \e; every
// other control character (C0, DEL and the C1 range) and every byte outside
// a well-formed UTF-8 sequence becomes \xNN, one per byte.
std::string PrintableText(std::string_view text);

// PrintableText of at most `longest` bytes: a longer one is cut after a
// whole character or escape and ends in "...", so a name of megabytes
// makes one short line.
std::string ShortPrintableText(std::string_view text, size_t longest);

}  // namespace orv
