#pragma once
// Script files are bytes; the controls hold Unicode text. Valid UTF-8 reads
// as its characters; every other byte becomes one of the code units
// U+DC80..U+DCFF, which no valid UTF-8 yields, and turns back into the same
// byte, so whatever a file holds is written back unchanged.
#include <string>
#include <string_view>

namespace orv::editor {

std::u16string BytesToText(std::string_view bytes);
// A lone surrogate outside U+DC80..U+DCFF, which no file gives, is written
// as U+FFFD.
std::string TextToBytes(std::u16string_view text);

}  // namespace orv::editor
