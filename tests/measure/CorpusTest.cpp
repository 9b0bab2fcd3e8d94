#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RecordingExercise.h"

namespace orv::measure {
namespace {

// The committed odd files, replayed with the checks the fuzz target makes.
TEST(RecordingCorpus, EveryFileReadsOrIsRefusedWithAReason)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ORV_MEASURE_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        ASSERT_TRUE(in) << entry.path();
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(test::ExerciseRecording(data), "") << entry.path();
        ++files;
    }
    EXPECT_GE(files, 8);
}

}  // namespace
}  // namespace orv::measure
