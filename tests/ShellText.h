#pragma once
// For tests that run a program through /bin/sh: a fresh folder for its
// files, a word quoted for the shell, and the whole text of a file the
// program wrote.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::test {

// A new empty folder /tmp/NAME-XXXXXX; an empty path when none could be made.
inline std::filesystem::path ScratchFolder(const std::string& name)
{
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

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
