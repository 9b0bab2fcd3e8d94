/*
 * Reads CLOCK_MONOTONIC and folds seconds and nanoseconds into one count.
 */
#include "common/MonotonicClock.h"

#include <ctime>

namespace orv {

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace orv
