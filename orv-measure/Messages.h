#pragma once
// What orv-measure says: failures on standard error, results on standard
// output, every write checked.
#include <string>

namespace orv::measure {

// "orv-measure: message" on standard error, its control characters made
// visible; gives the exit status 1.
int Fail(const std::string& message);

// The text on standard output, flushed; 0, or Fail naming `what` when the
// write fails.
int PrintResult(const std::string& text, const std::string& what);

}  // namespace orv::measure
