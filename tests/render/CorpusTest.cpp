#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RenderExercise.h"

namespace orv {
namespace {

TEST(RenderCorpus, WhatIsWrittenIsWhatThePlanSays)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORV_RENDER_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        ASSERT_TRUE(in) << entry.path();
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(ExerciseRender(data), "") << entry.path();
        ++files;
    }
    EXPECT_GE(files, 6);
}

}  // namespace
}  // namespace orv
