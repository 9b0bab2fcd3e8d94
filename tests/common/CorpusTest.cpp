#include <gtest/gtest.h>

#include "tests/CorpusReplay.h"
#include "tests/common/NumberTextExercise.h"

namespace orv {
namespace {

// The committed odd texts, replayed with the checks the fuzz target makes.
TEST(NumberTextCorpus, EveryOddTextKeepsItsRules)
{
    test::ReplayCorpus(ORV_NUMBER_CORPUS_DIR, test::ExerciseNumberText, 10);
}

}  // namespace
}  // namespace orv
