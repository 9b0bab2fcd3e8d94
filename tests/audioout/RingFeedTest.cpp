// The PipeWire output's reckoning with its ring, for 48 kHz stereo float
// (8-byte frames, 384000 bytes a second, a lead of 100 ms): a buffer goes
// back only once the graph has read all of it or the ring runs low, the
// feeder wakes when the next of those is due, and the first frame reaches
// the device the stream's reported delay after it leaves.
#include <gtest/gtest.h>

#include <pipewire/stream.h>

#include <cstdint>
#include <optional>

#include "generator/audioout/RingFeed.h"
#include "generator/soundsystem/PipeWireGraph.h"

namespace orv {
namespace {

constexpr uint32_t kBytesPerSecond = 384000;
constexpr uint32_t kLead = 38400;
constexpr uint32_t kRingSize = 131072;
constexpr uint32_t kMs = kBytesPerSecond / 1000;  // bytes the graph reads in a millisecond
constexpr int64_t kNsPerMs = 1000000;

RingFill Ring(uint32_t readIndex, uint32_t filled)
{
    return {readIndex, filled, kRingSize, kLead};
}

TEST(RingFeed, ABufferGoesBackOnceTheGraphHasReadItsLastByteOrTheRingRunsLow)
{
    struct Case {
        const char* Name;
        uint32_t Ends;
        uint32_t ReadIndex;
        uint32_t Filled;
        bool Back;
    };
    const Case cases[] = {
        {"read to its end", 1000, 1000, kLead, true},
        {"read beyond it", 1000, 5000, kLead, true},
        {"one frame unread", 1000, 992, kLead, false},
        {"one byte unread", 1000, 999, kLead, false},
        {"unread across the index's wrap", 0x10, 0xFFFFFFF8u, kLead, false},
        {"read across the index's wrap", 0xFFFFFFF8u, 0x10, kLead, true},
        {"unread while the ring is below its lead", 1000, 992, kLead - 8, true},
        {"unread while the ring holds its lead", 1000, 992, kLead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HandsBack(Ring(c.ReadIndex, c.Filled), c.Ends), c.Back);
    }
}

TEST(RingFeed, TheFeederWakesWhenTheFrontBufferIsReadTheRingFallsToItsLeadOrHasRoom)
{
    struct Case {
        const char* Name;
        RingFill Ring;
        std::optional<FrontBuffer> Front;
        int64_t WaitNs;
    };
    const Case cases[] = {
        {"nothing queued: the ring falls to its lead", Ring(0, kLead + 50 * kMs), std::nullopt,
         50 * kNsPerMs},
        {"the lead is a full ring away", Ring(0, kRingSize), std::nullopt,
         int64_t{kRingSize - kLead} * 1000000000 / kBytesPerSecond},
        {"the front buffer is read first", Ring(0, kLead + 80 * kMs), FrontBuffer{true, 60 * kMs, 0},
         60 * kNsPerMs},
        {"the ring falls to its lead first", Ring(0, kLead + 50 * kMs), FrontBuffer{true, 90 * kMs, 0},
         50 * kNsPerMs},
        {"the front buffer ends across the index's wrap", Ring(0xFFFFF000u, kLead + 200 * kMs),
         FrontBuffer{true, 0x4000, 0}, int64_t{0x5000} * 1000000000 / kBytesPerSecond},
        {"room for the rest of a front buffer that did not fit", Ring(0, kRingSize - 20 * kMs),
         FrontBuffer{false, 0, 80 * kMs}, 60 * kNsPerMs},
        {"no sooner than the feed interval", Ring(0, kLead + 5 * kMs), std::nullopt, kFeedIntervalNs},
        {"below the lead", Ring(0, kLead - 5 * kMs), std::nullopt, kFeedIntervalNs},
        {"a front buffer already read", Ring(1000, kLead + 50 * kMs), FrontBuffer{true, 800, 0},
         kFeedIntervalNs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FeedWaitNs(c.Ring, c.Front, kBytesPerSecond), c.WaitNs);
    }
    // Eight-bit mono at 8 kHz drains a second's ring slowly: the watch comes first.
    EXPECT_EQ(FeedWaitNs({0, 8800, 16384, 800}, std::nullopt, 8000), kWatchIntervalNs);
}

TEST(RingFeed, TheFirstFrameReachesTheDeviceTheStreamsReportedDelayAfterItLeaves)
{
    constexpr int64_t kCycleNs = 7000000000;
    struct Case {
        uint32_t Rate;
        uint32_t Frame;          // into the cycle
        spa_fraction GraphRate;  // what the stream's time counts in
        int64_t DelayTicks;      // as the stream reports it
        int64_t LeavesAfterNs;   // the cycle's start
        int64_t ReachesAfterNs;  // the cycle's start
    };
    const Case cases[] = {
        {48000, 0, {1, 48000}, 480, 0, 10000000},
        {48000, 240, {1, 48000}, 1024, 5000000, 5000000 + 21333333},
        {44100, 441, {1, 48000}, 2048, 10000000, 10000000 + 42666666},
        {48000, 96, {1, 48000}, 0, 2000000, 2000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, frame " << c.Frame << ", delay " << c.DelayTicks);
        pw_time reported{};
        reported.now = kCycleNs + 123;
        reported.rate = c.GraphRate;
        reported.delay = c.DelayTicks;
        int64_t now = 0;
        int64_t delay = 0;
        ASSERT_TRUE(TimingOf(reported, now, delay));
        EXPECT_EQ(now, kCycleNs + 123);
        const FirstFrame first = FirstFrameOf(kCycleNs, c.Frame, c.Rate, delay);
        EXPECT_EQ(first.LeavesNs, kCycleNs + c.LeavesAfterNs);
        EXPECT_EQ(first.AtDeviceNs, kCycleNs + c.ReachesAfterNs);
    }
    // A time without a rate tells nothing.
    pw_time untold{};
    untold.delay = 480;
    int64_t now = 0;
    int64_t delay = 0;
    EXPECT_FALSE(TimingOf(untold, now, delay));
}

}  // namespace
}  // namespace orv
