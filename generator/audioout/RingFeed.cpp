#include "generator/audioout/RingFeed.h"

#include <algorithm>

namespace orv {

namespace {

constexpr int64_t kNanos = 1000000000;

}  // namespace

bool HandsBack(const RingFill& ring, uint32_t ends)
{
    const bool read = static_cast<int32_t>(ends - ring.ReadIndex) <= 0;
    return read || ring.Filled < ring.Lead;
}

// A write between two wake-ups only adds to the ring behind the front
// buffer, so the wake-up is never late for it; with nothing queued, the
// buffers written next go back when the ring falls to its lead.
int64_t FeedWaitNs(const RingFill& ring, const std::optional<FrontBuffer>& front, uint32_t bytesPerSecond)
{
    int64_t bytes = static_cast<int64_t>(ring.Filled) - ring.Lead;
    if (front) {
        if (front->WhollyIn)
            bytes = std::min<int64_t>(bytes, static_cast<int32_t>(front->Ends - ring.ReadIndex));
        else
            bytes = std::min<int64_t>(bytes, static_cast<int64_t>(front->Left) - (ring.Size - ring.Filled));
    }
    const int64_t wait = bytes * kNanos / std::max<int64_t>(bytesPerSecond, 1);
    return std::clamp(wait, kFeedIntervalNs, kWatchIntervalNs);
}

FirstFrame FirstFrameOf(int64_t cycleNs, uint32_t frame, uint32_t rate, int64_t deviceDelayNs)
{
    const int64_t leaves = cycleNs + static_cast<int64_t>(frame) * kNanos / rate;
    return {leaves, leaves + deviceDelayNs};
}

}  // namespace orv
