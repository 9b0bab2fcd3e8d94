// Outside text shown in messages: what passes, what is escaped.
#include <gtest/gtest.h>

#include <string>

#include "common/PrintableText.h"

namespace orv {
namespace {

TEST(PrintableText, ControlsAndBrokenBytesBecomeEscapes) {
    using namespace std::string_literals;
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"440 Hz, C:\\temp", "440 Hz, C:\\temp"},
        {"Grüße €", "Grüße €"},
        {"\x1b[2J\x1b]0;x\x07", "\\e[2J\\e]0;x\\x07"},
        {"a\0b"s, "a\\x00b"},
        {"\t\n\r\x7f\x01", "\\t\\n\\r\\x7F\\x01"},
        {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},   // C1 CSI
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},                     // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},            // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},   // surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},   // above U+10FFFF
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(PrintableText(c.in), c.out);
    }
}

}  // namespace
}  // namespace orv
