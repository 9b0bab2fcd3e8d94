/*
 * Replays every input stored in the render corpus folder through ExerciseRender and fails on any
 * input whose result is not empty.
 */
#include <gtest/gtest.h>

#include "RenderExercise.h"
#include "tests/CorpusReplay.h"

namespace orv {
namespace {

TEST(RenderCorpus, WhatIsWrittenIsWhatThePlanSays)
{
    test::ReplayCorpus(ORV_RENDER_CORPUS_DIR, ExerciseRender, 6);
}

}  // namespace
}  // namespace orv
