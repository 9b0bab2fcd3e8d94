#pragma once
// For tests that run a program through /bin/sh: a word quoted for the shell,
// and the whole text of a file the program wrote.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::test {

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace orv::test
