// Any text given as a saved measurement: read without a fault, and what is
// read saves to a text that reads back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "measure/SavedMeasurement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const orv::measure::SavedRead read =
        orv::measure::ParseSaved(std::string(reinterpret_cast<const char*>(data), size));
    if (!read.Measurement)
        return 0;
    const std::string text = orv::measure::SavedText(*read.Measurement);
    const orv::measure::SavedRead again = orv::measure::ParseSaved(text);
    if (!again.Measurement || orv::measure::SavedText(*again.Measurement) != text) {
        std::fprintf(stderr, "a saved measurement does not read back: %s\n", again.Error.c_str());
        std::abort();
    }
    return 0;
}
