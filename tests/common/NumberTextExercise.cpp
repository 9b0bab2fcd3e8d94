#include "tests/common/NumberTextExercise.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/NumberText.h"

namespace orv::test {
namespace {

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

struct FieldRule {
    float min;
    float max;
    float decimals;
    float defaultValue;
};

// The exit rules of the window's fields, at the lowest and highest rate,
// plus ones that push the scaled value out of the 32-bit range.
constexpr FieldRule kRules[] = {
    {0.1f, 11025.0f * 0.5f, 4, 1000},
    {0.1f, 96000.0f * 0.5f, 3, 1000},
    {0.1f, kNoLimit, 4, 1},
    {0, 100, 4, 100},
    {0, kNoLimit, 4, 0},
    {-100, 0, 1, 0},
    {-1e30f, 1e30f, 6, 0},
    {0, 1, 0, 0},
};

std::string Quote(std::string_view text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            quoted += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            quoted += "\\x";
            quoted += kHex[c >> 4];
            quoted += kHex[c & 15];
        }
    }
    return quoted + "\"";
}

// A written number must read back to the same text: what a field shows is
// what the next exit rule and the next file read see.
std::string CheckWrittenNumber(double value, char sep, std::string_view what)
{
    const std::string written = FloatToText(value, sep);
    const std::optional<double> reread = TextToFloat(written, sep);
    if (!reread)
        return std::string(what) + " " + Quote(written) + " does not read back";
    if (std::fabs(*reread - value) > std::fabs(value) * 1e-14) {
        return std::string(what) + " " + Quote(written) + " reads back as another value";
    }
    if (FloatToText(*reread, sep) != written) {
        return std::string(what) + " " + Quote(written) + " is not stable when written again";
    }
    return "";
}

}  // namespace

std::string ExerciseNumberText(std::string_view data)
{
    if (data.empty())
        return "";
    const unsigned char selector = static_cast<unsigned char>(data[0]);
    const char sep = (selector & 1) ? ',' : '.';
    const FieldRule& rule = kRules[(selector >> 1) % std::size(kRules)];
    const std::string_view text = data.substr(1);

    if (const std::optional<double> value = TextToFloat(text, sep)) {
        if (!std::isfinite(*value))
            return Quote(text) + " reads as a value that is not finite";
        if (std::string fault = CheckWrittenNumber(*value, sep, "the value of " + Quote(text));
            !fault.empty()) {
            return fault;
        }
        if (const std::optional<int32_t> rounded = RoundToInt(*value)) {
            if (std::fabs(static_cast<double>(*rounded) - *value) > 0.5) {
                return Quote(text) + " rounds to " + IntToText(*rounded);
            }
        } else if (std::fabs(*value) < 2147483647.0) {
            return Quote(text) + " does not round though it is in range";
        }
    }

    if (const std::optional<int32_t> integer = TextToInt(text)) {
        if (TextToInt(IntToText(*integer)) != integer) {
            return "the integer of " + Quote(text) + " does not read back";
        }
    }

    const std::string clamped =
        ClampNumberText(text, rule.min, rule.max, rule.decimals, rule.defaultValue, sep);
    const std::optional<double> shown = TextToFloat(clamped, sep);
    if (!shown)
        return Quote(text) + " is normalised to the unreadable " + Quote(clamped);
    // Rounding to the field's places may step past a bound by half a place.
    const double slack = 0.5 * std::pow(10.0, -static_cast<double>(rule.decimals));
    const double tolerance = slack + std::fabs(*shown) * 1e-14;
    if (*shown < rule.min - tolerance || *shown > rule.max + tolerance) {
        return Quote(text) + " is normalised to " + Quote(clamped) + ", outside the field's range";
    }
    const std::string again =
        ClampNumberText(clamped, rule.min, rule.max, rule.decimals, rule.defaultValue, sep);
    if (again != clamped) {
        return Quote(text) + " is normalised to " + Quote(clamped) + ", then to " + Quote(again);
    }
    return "";
}

}  // namespace orv::test
