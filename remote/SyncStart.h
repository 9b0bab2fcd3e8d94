#pragma once
// Synchronised ON and Pause in two steps, so that generators playing in one
// PipeWire graph start (or pause and resume) on the same sample. First every
// generator prepares: for ON it opens and fills its output but holds it
// silent until the graph pulls it. Then each is told one agreed
// CLOCK_MONOTONIC time just ahead, and its output switches with the first
// graph cycle that begins at or after it. A generator that does not know
// these steps gets the plain control message, as before, after the others.
// Every call is bounded and reported as Broadcast's are: a generator that
// does not answer in time holds nobody.
#include <QDBusConnection>

#include <cstdint>

#include "remote/GeneratorBus.h"

namespace orv::remote {

// How far ahead of the last preparation the switch is set: room for the
// release calls to reach every generator first. They go out all at once
// and take well under a millisecond on an idle machine; a busy one answers
// slowly, and the slowest title answer, this many times over, says how
// slowly when that is more.
inline constexpr int64_t kSwitchLeadNs = 5000000;
inline constexpr int64_t kSwitchLeadPerGeneratorNs = 1000000;
inline constexpr int64_t kAnswersPerRelease = 4;

// The generator's side, on the bus: "Prepare" (i number) -> b took part,
// and "Release" (i number, x time in nanoseconds).
inline constexpr const char* kPrepareMethod = "Prepare";
inline constexpr const char* kReleaseMethod = "Release";

// Sends ON or Pause in two steps to every generator titled "Orvana 3.21";
// any other message as Broadcast does.
BroadcastResult SynchronisedBroadcast(const QDBusConnection& bus, int32_t number, int32_t wParam = 0,
                                      int32_t lParam = 0);

}  // namespace orv::remote
