// Script texts as bytes through the controls' Unicode: every byte string
// comes back unchanged, and UTF-8 reads as its characters.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "editor/TextBytes.h"

namespace orv::editor {
namespace {

TEST(TextBytes, EveryByteStringComesBackUnchanged)
{
    std::string bytes(2, '\0');
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            bytes[0] = static_cast<char>(a);
            bytes[1] = static_cast<char>(b);
            ASSERT_EQ(TextToBytes(BytesToText(bytes)), bytes) << a << " " << b;
        }
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        std::string text(random() % 12, '\0');
        // Mostly high bytes, so that sequences of every length occur.
        for (char& c : text)
            c = static_cast<char>(0x70 + random() % 0x90);
        ASSERT_EQ(TextToBytes(BytesToText(text)), text);
    }
}

TEST(TextBytes, Utf8ReadsAsItsCharactersAndOtherBytesStandApart)
{
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"-6 dB", u"-6 dB"},
        {"90\xC2\xB0", u"90\u00B0"},
        {"\xE2\x82\xAC\xF0\x9F\x8E\xB5", u"\u20AC\U0001F3B5"},
        {"90\xB0", u"90\xDCB0"},
        {"\xED\xB0\x80", u"\xDCED\xDCB0\xDC80"},  // an encoded surrogate is no UTF-8
        {"\xC0\xAF\xF4\x90\x80\x80", u"\xDCC0\xDCAF\xDCF4\xDC90\xDC80\xDC80"},
        {"\xE2\x82", u"\xDCE2\xDC82"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesToText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(TextToBytes(u"a\xD800z"), "a\xEF\xBF\xBDz") << "a lone surrogate no file gives";
}

}  // namespace
}  // namespace orv::editor
