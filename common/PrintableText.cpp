#include "common/PrintableText.h"

#include <algorithm>
#include <cstdint>

namespace orv {
namespace {

void AppendHex(std::string& out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (overlong forms,
// surrogates and values above U+10FFFF are not well-formed).
size_t SequenceLength(std::string_view text, size_t at, char32_t& code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// The escaped text, up to the first character whose escape would take it
// beyond `longest` bytes; `cut` tells whether anything was left out.
std::string Printable(std::string_view text, size_t longest, bool& cut)
{
    std::string out;
    out.reserve(std::min(text.size(), longest));
    cut = false;
    std::string piece;
    for (size_t at = 0; at < text.size();) {
        piece.clear();
        const auto c = static_cast<unsigned char>(text[at]);
        size_t bytes = 1;
        if (c < 0x80) {
            switch (c) {
                case '\t':
                    piece = "\\t";
                    break;
                case '\n':
                    piece = "\\n";
                    break;
                case '\r':
                    piece = "\\r";
                    break;
                case 0x1B:
                    piece = "\\e";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        AppendHex(piece, c);
                    else
                        piece += static_cast<char>(c);
            }
        } else {
            char32_t code = 0;
            const size_t length = SequenceLength(text, at, code);
            // C1 controls (U+0080 to U+009F) act on terminals like C0 ones.
            if (length == 0 || code <= 0x9F) {
                bytes = length == 0 ? 1 : length;
                for (size_t i = 0; i < bytes; ++i)
                    AppendHex(piece, static_cast<unsigned char>(text[at + i]));
            } else {
                bytes = length;
                piece.append(text.substr(at, length));
            }
        }
        if (out.size() + piece.size() > longest) {
            cut = true;
            break;
        }
        out += piece;
        at += bytes;
    }
    return out;
}

}  // namespace

std::string PrintableText(std::string_view text)
{
    bool cut = false;
    return Printable(text, std::string::npos, cut);
}

std::string ShortPrintableText(std::string_view text, size_t longest)
{
    constexpr std::string_view kMore = "...";
    bool cut = false;
    std::string out = Printable(text, longest, cut);
    if (!cut)
        return out;
    // Room for the mark that says the text goes on.
    out = Printable(text, longest > kMore.size() ? longest - kMore.size() : 0, cut);
    return out + std::string(kMore);
}

}  // namespace orv
