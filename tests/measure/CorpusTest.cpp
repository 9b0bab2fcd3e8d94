#include <gtest/gtest.h>

#include "RecordingExercise.h"
#include "tests/CorpusReplay.h"

namespace orv::measure {
namespace {

// The committed odd files, replayed with the checks the fuzz target makes.
TEST(RecordingCorpus, EveryFileReadsOrIsRefusedWithAReason)
{
    orv::test::ReplayCorpus(ORV_MEASURE_CORPUS_DIR, test::ExerciseRecording, 8);
}

}  // namespace
}  // namespace orv::measure
