#pragma once
// What orv-measure says: failures on standard error, results on standard
// output, every write checked.
#include <string>
#include <string_view>

namespace orv::measure {

// "orv-measure: message" on standard error, its control characters made
// visible; gives the exit status 1.
int Fail(const std::string& message);
// The same for what is said on the way, without failing.
void Note(const std::string& message);

// The text on standard output, flushed; 0, or Fail naming `what` when the
// write fails.
int PrintResult(const std::string& text, const std::string& what);

// A file asked for as "-": its bytes on standard output, which must not be
// a terminal; 0, or Fail saying why not.
int WriteStandardOutput(std::string_view bytes);

}  // namespace orv::measure
