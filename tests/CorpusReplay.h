#pragma once
// Replays a committed fuzz corpus with the checks its fuzz target makes:
// exercise returns what is wrong with one input, or nothing. The folder must
// hold at least `least` files, so that a corpus left behind does not pass
// unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/FileBytes.h"

namespace orv::test {

template <class Exercise>
void ReplayCorpus(const char* folder, Exercise exercise, int least)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string bytes;
        const FileResult read = ReadFileBytes(entry.path(), bytes);
        ASSERT_TRUE(read.Ok) << entry.path() << ": " << read.ErrorText;
        EXPECT_EQ(exercise(bytes), "") << entry.path();
        ++files;
    }
    EXPECT_GE(files, least);
}

}  // namespace orv::test
