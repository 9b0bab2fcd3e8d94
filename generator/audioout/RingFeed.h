#pragma once
// The PipeWire output's reckoning with its ring ahead of the graph, apart
// from the stream: when a written buffer goes back to its owner, how long
// the feeder may sleep, and when the first frame reaches the device. Ring
// positions are spa_ringbuffer's byte indices, which wrap at 2^32.
#include <cstdint>
#include <optional>

namespace orv {

// Write copies into the ring at once; the feeder only hands buffers back
// (and tops the ring up when a buffer did not fit). Each of its wake-ups
// costs more than the copy, so it comes when the front buffer has been
// read or the ring falls to its lead, but not more often than this...
inline constexpr int64_t kFeedIntervalNs = 40000000;
// ...and at least this often, to see a graph that stopped pulling.
inline constexpr int64_t kWatchIntervalNs = 500000000;

// The ring as its writer sees it.
struct RingFill {
    uint32_t ReadIndex = 0;  // where the graph reads next
    uint32_t Filled = 0;     // bytes written and not yet read
    uint32_t Size = 0;
    uint32_t Lead = 0;  // below this the ring hands buffers back before the graph reads them
};

// The oldest written buffer not yet handed back: wholly in the ring, its
// last byte before Ends, or with Left bytes still to go in.
struct FrontBuffer {
    bool WhollyIn = false;
    uint32_t Ends = 0;
    uint32_t Left = 0;
};

// Whether a buffer wholly in the ring before `ends` goes back: once the
// graph has read every byte of it, or while the ring holds less than its
// lead.
bool HandsBack(const RingFill& ring, uint32_t ends);

// How long the feeder may sleep while the graph drains the ring at
// bytesPerSecond: until the front buffer has been read, the ring falls to
// its lead, or has room for the rest of a front buffer that did not fit;
// within kFeedIntervalNs to kWatchIntervalNs.
int64_t FeedWaitNs(const RingFill& ring, const std::optional<FrontBuffer>& front, uint32_t bytesPerSecond);

// The first audible frame, `frame` frames into the graph cycle that began
// at cycleNs: when the stream hands it to the graph, and when it reaches
// the device deviceDelayNs later (CLOCK_MONOTONIC, ns).
struct FirstFrame {
    int64_t LeavesNs = 0;
    int64_t AtDeviceNs = 0;
};
FirstFrame FirstFrameOf(int64_t cycleNs, uint32_t frame, uint32_t rate, int64_t deviceDelayNs);

}  // namespace orv
