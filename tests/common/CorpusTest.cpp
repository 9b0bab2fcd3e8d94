#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/NumberTextExercise.h"

namespace orv {
namespace {

// The committed odd texts, replayed with the checks the fuzz target makes.
TEST(NumberTextCorpus, EveryOddTextKeepsItsRules)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORV_NUMBER_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        ASSERT_TRUE(in) << entry.path();
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(test::ExerciseNumberText(data), "") << entry.path();
        ++files;
    }
    EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace orv
