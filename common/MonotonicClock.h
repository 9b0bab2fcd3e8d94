#pragma once
// The machine's monotonic clock, the one PipeWire's graph runs on: what
// lines up a playback with a recording, and generators' switch times with
// each other.
#include <cstdint>

namespace orv {

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNanoseconds();

}  // namespace orv
