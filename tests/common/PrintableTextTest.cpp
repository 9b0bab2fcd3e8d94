// Outside text shown in messages: what passes, what is escaped.
#include <gtest/gtest.h>

#include <string>

#include "common/PrintableText.h"

namespace orv {
namespace {

TEST(PrintableText, ControlsAndBrokenBytesBecomeEscapes)
{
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
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},  // C1 CSI
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},                             // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(PrintableText(c.in), c.out);
    }
}

// A short text passes whole; a long one is cut after a whole character or
// escape, never inside one, and says that it goes on.
TEST(PrintableText, ShortenedToALength)
{
    const struct {
        std::string in;
        size_t longest;
        const char* out;
    } cases[] = {
        {"Speakers", 8, "Speakers"},
        {"Speakers!", 8, "Speak..."},
        {"ab\x1b[31m", 20, "ab\\e[31m"},
        {"ab\x1b[31mred and more", 8, "ab\\e[..."},
        {"abc\x01"
         "def",
         8, "abc..."},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 7, "\xc3\xa9\xc3\xa9..."},
        {std::string(10000, 'x'), 80, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 20));
        const std::string shown = ShortPrintableText(c.in, c.longest);
        EXPECT_LE(shown.size(), c.longest);
        if (c.out)
            EXPECT_EQ(shown, c.out);
        else
            EXPECT_EQ(shown, std::string(77, 'x') + "...");
    }
}

}  // namespace
}  // namespace orv
