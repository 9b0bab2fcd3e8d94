/*
 * Replays the saved inputs under the script corpus directory through ExerciseScriptInput, the same
 * checks the fuzzer runs.
 */
#include "ScriptExercise.h"

#include <gtest/gtest.h>

#include "tests/CorpusReplay.h"

namespace orv::script {
namespace {

TEST(ScriptCorpus, OddLinesKeepEveryProperty)
{
    orv::test::ReplayCorpus(ORV_SCRIPT_CORPUS_DIR, ExerciseScriptInput, 6);
}

}  // namespace
}  // namespace orv::script
