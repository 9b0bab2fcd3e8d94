#include <gtest/gtest.h>

#include "tests/CorpusReplay.h"
#include "tests/files/PresetInvariants.h"

namespace orv {
namespace {

// The committed odd files, replayed through the reader with the checks the
// fuzz target makes.
TEST(PresetCorpus, EveryOddFileReadsSafely)
{
    test::ReplayCorpus(ORV_CORPUS_DIR, test::CheckPresetInvariants, 10);
}

}  // namespace
}  // namespace orv
