/*
 * Tests TAudioOut against FakeWaveOut, which records each device call and what was written. The
 * property tests check the defaults and the clamping of buffer size, buffer count and
 * quantization. The playback tests cover the whole cycle: the start opens the device, prepares,
 * fills and queues every ring buffer, each completed buffer is refilled and requeued, and a false
 * fill or a failed write drains the queue before the device closes. Start and stop notifications
 * arrive only when test::Deliver runs, so tests call it before they check the handlers' log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "generator/audioout/AudioOut.h"
#include "generator/audioout/FakeWaveOut.h"
#include "tests/audioout/QtSupport.h"

namespace orv {
namespace {

// ------------------------------------------------------------- properties

TEST(AudioIOProperties, NewComponentHoldsFourBuffersOf8192BytesMono16At22050)
{
    FakeWaveOut fake;
    TAudioOut out(fake);
    EXPECT_EQ(out.NumBuffers(), 4);
    EXPECT_EQ(out.RequestedSize(), 8192);
    EXPECT_EQ(out.BufferSize(), 8192);
    EXPECT_EQ(out.AllocatedSize(), 8192);
    EXPECT_EQ(out.FrameRate(), 22050);
    EXPECT_FALSE(out.Stereo());
    EXPECT_EQ(out.Quantization(), 16);
    // BlockAlign is channels times bytes per sample, 1 × 16/8 = 2, and AvgBytesPerSec is 22050 × 2
    // = 44100.
    EXPECT_EQ(out.Format().BlockAlign, 2);
    EXPECT_EQ(out.Format().AvgBytesPerSec, 44100u);
    EXPECT_EQ(out.WaveDevice(), -1);
    EXPECT_FALSE(out.Paused());
    EXPECT_FALSE(out.Running());
    EXPECT_FALSE(out.DeviceOpen());
    EXPECT_EQ(out.ErrorText(), "");
}

// value is what SetBufferSize receives, requested is what RequestedSize reports, and usable is the
// size rounded down to whole frames that BufferSize and AllocatedSize report.
struct BufferSizeCase {
    bool stereo;
    uint16_t bits;
    int32_t value;
    int32_t requested;
    int32_t usable;
};

class BufferSizeTest : public ::testing::TestWithParam<BufferSizeCase> {};

TEST_P(BufferSizeTest, RoundsTheRequestDownToWholeFramesAndAllocatesThatMuch)
{
    const BufferSizeCase c = GetParam();
    FakeWaveOut fake;
    TAudioOut out(fake);
    out.SetStereo(c.stereo);
    out.SetQuantization(c.bits);
    out.SetBufferSize(c.value);
    EXPECT_EQ(out.RequestedSize(), c.requested);
    EXPECT_EQ(out.BufferSize(), c.usable);
    EXPECT_EQ(out.AllocatedSize(), c.usable);
}

// A stereo 16-bit frame is 4 bytes, so 8190 rounds down to 8188. A mono 16-bit frame is 2 bytes,
// so 8191 gives 8190. Mono 8-bit keeps 8191 and stereo 8-bit gives 8190. Requests below 512,
// including 100 and -7, are raised to 512, and 64536 is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferSizeTest,
    ::testing::Values(BufferSizeCase{true, 16, 100, 512, 512}, BufferSizeCase{true, 16, 64536, 64536, 64536},
                      BufferSizeCase{true, 16, 8190, 8190, 8188}, BufferSizeCase{false, 16, 8191, 8191, 8190},
                      BufferSizeCase{false, 8, 8191, 8191, 8191}, BufferSizeCase{true, 8, 8191, 8191, 8190},
                      BufferSizeCase{true, 16, -7, 512, 512}));

// The count is held within 2..4, so 1 and -1 become 2 and 7 becomes 4. Changing the count leaves
// the 8192-byte allocation as it is.
TEST(AudioIOProperties, NumBuffersIsClampedAndDoesNotReallocate)
{
    FakeWaveOut fake;
    TAudioOut out(fake);
    const std::vector<std::pair<int32_t, int32_t>> cases{{1, 2}, {7, 4}, {3, 3}, {-1, 2}, {4, 4}};
    for (const auto& [value, expected] : cases) {
        out.SetNumBuffers(value);
        EXPECT_EQ(out.NumBuffers(), expected) << value;
    }
    EXPECT_EQ(out.AllocatedSize(), 8192);
}

TEST(AudioIOProperties, QuantizationIsEightOrSixteen)
{
    FakeWaveOut fake;
    TAudioOut out(fake);
    out.SetStereo(true);
    // Inputs 0, 3 and 8 give 8 bits, and 9, 12, 16 and 65535 give 16. The stereo BlockAlign
    // follows: 8 bits give 2 bytes, 16 bits give 4.
    const std::vector<std::pair<uint16_t, uint16_t>> cases{{12, 16}, {3, 8},  {8, 8},     {16, 16},
                                                           {0, 8},   {9, 16}, {65535, 16}};
    for (const auto& [value, expected] : cases) {
        out.SetQuantization(value);
        EXPECT_EQ(out.Quantization(), expected) << value;
        EXPECT_EQ(out.Format().BlockAlign, expected / 8 * 2) << value;
        EXPECT_EQ(out.Format().AvgBytesPerSec, expected / 8 * 2 * 22050u) << value;
    }
}

// ---------------------------------------------------------------- playback

// One component on the fake, its owner's handlers recording what happens.
class AudioOutTest : public ::testing::Test {
protected:
    // test::App is called before any component is built, because the notifications depend on what
    // test::Deliver processes.
    void SetUp() override
    {
        test::App();
        AudioOut1 = new TAudioOut(fake);
        // The sender is kept so a later test can check that stop reports the same sender as start.
        AudioOut1->OnStart = [this](QObject* sender) {
            log.push_back("start");
            startSender = sender;
        };
        AudioOut1->OnStop = [this](QObject* sender) {
            log.push_back("stop");
            stopSender = sender;
        };
        // Results come from the script in order, and a call with the script empty counts as true.
        // Only true fills are logged. Every byte is set to the running fill count, so the first
        // buffer holds all 1s and the fourth all 4s, which lets tests match each Write to the fill
        // behind it. sizesAsked records the size the component offers.
        AudioOut1->OnFillBuffer = [this](uint8_t* buffer, int32_t& size) {
            ++fills;
            sizesAsked.push_back(size);
            bool result = true;
            if (!results.empty()) {
                result = results.front();
                results.pop_front();
            }
            if (result)
                log.push_back("fill");
            std::fill(buffer, buffer + size, static_cast<uint8_t>(fills));
            return result;
        };
    }

    // The component is deleted before the final Deliver, so anything still queued is delivered
    // with no component left.
    void TearDown() override
    {
        delete AudioOut1;
        test::Deliver();
    }

    int Count(const std::string& entry) const
    {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }

    bool Start() { return AudioOut1->StartPlayback(&AudioOut1); }

    // Completes one buffer and delivers what follows from it.
    bool Complete()
    {
        // CompleteOne returns false when no queued buffer can finish, for example while the device
        // is paused.
        const bool done = fake.CompleteOne();
        test::Deliver();
        return done;
    }

    FakeWaveOut fake;
    TAudioOut* AudioOut1 = nullptr;
    std::vector<std::string> log;
    std::deque<bool> results;  // fill results in order; true once used up
    std::vector<int32_t> sizesAsked;
    int fills = 0;
    QObject* startSender = nullptr;
    QObject* stopSender = nullptr;
};

TEST_F(AudioOutTest, StartOpensPreparesFillsAndQueuesEveryBuffer)
{
    ASSERT_TRUE(Start()) << AudioOut1->ErrorText();
    // The expected calls are one Open, then a Prepare for each of the four buffers, then a Write
    // for each, so all filling happens before the first Write.
    const std::vector<std::string> expected{"Open",  "Prepare", "Prepare", "Prepare", "Prepare",
                                            "Write", "Write",   "Write",   "Write"};
    EXPECT_EQ(fake.Calls(), expected);
    EXPECT_EQ(fills, 4);
    EXPECT_EQ(fake.LastDeviceId(), -1);
    EXPECT_EQ(fake.LastBufferBytes(), 8192);
    ASSERT_EQ(fake.Written().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fake.Written()[i], std::vector<uint8_t>(8192, static_cast<uint8_t>(i + 1)));
    EXPECT_TRUE(AudioOut1->Running());
    EXPECT_TRUE(AudioOut1->DeviceOpen());
    EXPECT_EQ(AudioOut1->FilledCount(), 4);
    EXPECT_EQ(AudioOut1->InFlight(), 4);

    // The four log entries are the fills. Start is posted and appears only after Deliver.
    EXPECT_TRUE(log.size() == 4u && Count("start") == 0);  // the open notification comes later
    test::Deliver();
    EXPECT_EQ(Count("start"), 1);
    EXPECT_NE(startSender, nullptr);
}

TEST_F(AudioOutTest, EachDoneRefillsAndRequeuesTheNextRingBufferInOrder)
{
    ASSERT_TRUE(Start());
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Complete());
    ASSERT_EQ(fake.WrittenHeaders().size(), 10u);
    for (size_t i = 4; i < 10; ++i)
        EXPECT_EQ(fake.WrittenHeaders()[i], fake.WrittenHeaders()[i % 4]) << i;
    EXPECT_EQ(AudioOut1->DoneCount(), 6);
    EXPECT_EQ(AudioOut1->FilledCount(), 10);
    EXPECT_EQ(AudioOut1->InFlight(), 4);
    EXPECT_EQ(fake.QueuedCount(), 4);
}

TEST_F(AudioOutTest, StartingTwiceFailsWithoutTouchingTheOpenDevice)
{
    ASSERT_TRUE(Start());
    // A second start fails on the open device, so the open count and the four writes stay
    // unchanged.
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "Wave output device is already open");
    EXPECT_EQ(fake.OpenCount(), 1);
    EXPECT_EQ(fake.Count("Write"), 4);
    EXPECT_TRUE(AudioOut1->Running());
}

TEST_F(AudioOutTest, FailedOpenReportsTheServiceTextAndSendsNoNotification)
{
    fake.SetErrorText(-16, "Device or resource busy");
    // The error text comes from the text the fake maps to the failing code. No notification
    // follows, because the device never opened.
    fake.FailOpen(-16);
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "Device or resource busy");
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    test::Deliver();
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(Start());  // the component is usable again
}

TEST_F(AudioOutTest, FailedPrepareClosesTheDeviceAndStillNotifiesStartThenStop)
{
    fake.SetErrorText(-22, "Invalid argument");
    // Prepare fails before any fill. The device is closed again, and both start and stop are still
    // delivered.
    fake.FailPrepare(-22);
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "Invalid argument");
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_FALSE(fake.IsOpen());
    EXPECT_EQ(fills, 0);
    test::Deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(AudioOutTest, FirstFillFalseFailsTheStartAndClosesTheDevice)
{
    // A false first fill means no buffer is written. The start fails, the device closes once, and
    // start is followed by stop.
    results = {false};
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "There must be at least one filled buffer");
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(fake.Count("Write"), 0);
    EXPECT_EQ(fake.Count("Close"), 1);
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_FALSE(AudioOut1->Running());
    test::Deliver();
    EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(AudioOutTest, WithoutFillHandlerTheStartFails)
{
    // With no fill handler nothing is filled, so the start fails with the same message and the
    // device ends up closed.
    AudioOut1->OnFillBuffer = nullptr;
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "There must be at least one filled buffer");
    EXPECT_FALSE(fake.IsOpen());
}

TEST_F(AudioOutTest, FirstWriteFailingFailsTheStartAndClosesTheDevice)
{
    fake.SetErrorText(-5, "Input/output error");
    // The first write fails during the start. ErrorText carries the reason, while FailureText
    // stays empty because it reports failures that end a running output.
    fake.FailWrite(1, -5);
    EXPECT_FALSE(Start());
    EXPECT_EQ(AudioOut1->ErrorText(), "Input/output error");
    EXPECT_EQ(AudioOut1->FailureText(), "");
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_FALSE(fake.IsOpen());
    test::Deliver();
    EXPECT_EQ(log.back(), "stop");
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(AudioOutTest, StartingPausedQueuesEverythingAndPlaysOnlyWhenUnpaused)
{
    // With the device closed, pausing only stores the flag. At the start, Pause is issued before
    // the first Write, so all four buffers queue but none completes until SetPaused(false) sends
    // Restart.
    AudioOut1->SetPaused(true);
    EXPECT_TRUE(fake.Calls().empty());  // while closed the value is only kept
    ASSERT_TRUE(Start());
    const auto& calls = fake.Calls();
    const auto pause = std::find(calls.begin(), calls.end(), "Pause");
    const auto write = std::find(calls.begin(), calls.end(), "Write");
    ASSERT_NE(pause, calls.end());
    EXPECT_LT(pause, write);
    EXPECT_EQ(fake.QueuedCount(), 4);
    EXPECT_TRUE(AudioOut1->Paused());
    test::Deliver();
    EXPECT_EQ(Count("start"), 1);
    EXPECT_FALSE(Complete());
    EXPECT_EQ(AudioOut1->DoneCount(), 0);

    AudioOut1->SetPaused(false);
    EXPECT_EQ(fake.Calls().back(), "Restart");
    EXPECT_TRUE(Complete());
    EXPECT_EQ(AudioOut1->DoneCount(), 1);
}

TEST_F(AudioOutTest, PauseWhilePlayingPausesTheDeviceAndCloseClearsIt)
{
    ASSERT_TRUE(Start());
    AudioOut1->SetPaused(true);
    EXPECT_EQ(fake.Calls().back(), "Pause");
    EXPECT_TRUE(fake.IsPaused());
    // StopNow clears Paused as part of closing, without sending Restart to the device.
    AudioOut1->StopNow();
    EXPECT_FALSE(AudioOut1->Paused());
    EXPECT_EQ(fake.Count("Restart"), 0);  // clearing it at close does not touch the device
}

TEST_F(AudioOutTest, FalseFillInSteadyStateDrainsTheOtherThreeThenStops)
{
    ASSERT_TRUE(Start());
    test::Deliver();
    // The refill after each completion returns false, so that buffer is not requeued. The output
    // keeps running while the other three play.
    results = {false, false, false, false};
    ASSERT_TRUE(Complete());
    EXPECT_EQ(fake.Count("Write"), 4);  // the false buffer is not queued
    EXPECT_TRUE(AudioOut1->Running());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Complete());
        EXPECT_EQ(fake.Count("Close"), 0);
        EXPECT_EQ(Count("stop"), 0);
    }
    ASSERT_TRUE(Complete());
    EXPECT_EQ(fake.Count("Write"), 4);
    EXPECT_EQ(fake.Count("Close"), 1);
    EXPECT_FALSE(AudioOut1->Running());
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    // Four fills at the start plus one at each of the four completions make 8, since the handler
    // is asked again while draining.
    EXPECT_EQ(fills, 8);  // asked again at each done while draining
    EXPECT_EQ(log.back(), "stop");
    EXPECT_EQ(Count("stop"), 1);
    // The stop reports the same sender as the start.
    EXPECT_EQ(stopSender, startSender);
}

TEST_F(AudioOutTest, FillTurningTrueAgainWhileDrainingResumes)
{
    ASSERT_TRUE(Start());
    // The first refill is false and the second true. The true one is written into slot 0, the next
    // slot in ring order, not the slot that just finished.
    results = {false, true};
    ASSERT_TRUE(Complete());
    ASSERT_TRUE(Complete());
    EXPECT_EQ(fake.Count("Write"), 5);
    EXPECT_EQ(fake.WrittenHeaders()[4], fake.WrittenHeaders()[0]);  // the same ring slot
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Complete());
    EXPECT_TRUE(AudioOut1->Running());
    EXPECT_EQ(fake.Count("Close"), 0);
    // After the one skipped buffer the ring keeps running with three buffers queued.
    EXPECT_EQ(fake.QueuedCount(), 3);
}

TEST_F(AudioOutTest, FillTurningTrueAtTheLastDoneKeepsPlaying)
{
    // Two buffers of 4096 bytes each. After the refill at the second completion, one buffer is
    // queued, so the output stays open.
    AudioOut1->SetNumBuffers(2);
    AudioOut1->SetBufferSize(4096);
    ASSERT_TRUE(Start());
    results = {false, true};
    ASSERT_TRUE(Complete());  // one left
    ASSERT_TRUE(Complete());  // none left, but the refill succeeded
    EXPECT_TRUE(AudioOut1->DeviceOpen());
    EXPECT_TRUE(AudioOut1->Running());
    EXPECT_EQ(fake.QueuedCount(), 1);
    // With no further true fill, the last completion closes the device and sends one stop.
    results = {false};
    ASSERT_TRUE(Complete());
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(AudioOutTest, FalseFillsAtTheStartAreQueuedAndCloseWaitsForAllOfThem)
{
    // Only the first start fill is true, yet all four start buffers are written. The device closes
    // only after the fourth completion, with one Close and no call recorded as "Close after
    // close".
    results = {true, false, false, false, false};
    ASSERT_TRUE(Start());
    EXPECT_EQ(fake.Count("Write"), 4);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Complete());
        EXPECT_TRUE(AudioOut1->DeviceOpen()) << i;
        EXPECT_EQ(fake.Count("Close"), 0) << i;
    }
    ASSERT_TRUE(Complete());
    EXPECT_EQ(fake.Count("Close"), 1);
    EXPECT_EQ(fake.Count("Close after close"), 0);
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(AudioOutTest, WriteFailureInSteadyStateDrainsAndStops)
{
    fake.SetErrorText(-5, "Input/output error");
    // The fifth write, the first refill after the start, fails. The three buffers already queued
    // drain without asking for more fills.
    fake.FailWrite(5, -5);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Complete());
    EXPECT_EQ(AudioOut1->ErrorText(), "Input/output error");
    const int fillsAtFailure = fills;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Complete());
    EXPECT_EQ(fills, fillsAtFailure);
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_FALSE(AudioOut1->Running());
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_EQ(AudioOut1->FailureText(), "Input/output error");

    // The next output starts without the old failure.
    ASSERT_TRUE(Start());
    AudioOut1->StopNow();
    test::Deliver();
    EXPECT_EQ(AudioOut1->FailureText(), "");
}

// A device that fails once nothing more is to be written still ends the
// output with its reason, whether it fails while draining or when stopped.
TEST_F(AudioOutTest, DeviceFailureWithNothingMoreToWriteIsReported)
{
    fake.SetErrorText(-5, "Input/output error");
    // The same check runs twice with a fresh log, once while draining and once after StopNow.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "draining the last buffers");
        log.clear();
        // The four start fills use true, true, false, false, and the refill at the first
        // completion is false, so after that nothing more is written before FailDevice.
        results = {true, true, false, false, false, false};
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Complete());
        fake.FailDevice(-5);
        if (stopped)
            AudioOut1->StopNow();
        test::Deliver();
        EXPECT_FALSE(AudioOut1->DeviceOpen());
        EXPECT_EQ(Count("stop"), 1);
        EXPECT_EQ(AudioOut1->FailureText(), "Input/output error");
    }
}

TEST_F(AudioOutTest, StopWhenDrainedPlaysWhatIsQueuedThenStops)
{
    ASSERT_TRUE(Start());
    // After StopWhenDrained no buffer is refilled, so fills stays 4. The device closes after the
    // four queued buffers complete.
    AudioOut1->StopWhenDrained();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Complete());
    EXPECT_EQ(fills, 4);
    EXPECT_EQ(fake.Count("Close"), 1);
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(AudioOutTest, StopNowResetsAndClosesAtOnceWithExactlyOneStop)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Complete());
    AudioOut1->StopNow();
    // Stopping at once resets the device, unprepares all four buffers, then closes, in that order.
    const std::vector<std::string> tail{"Reset", "Unprepare", "Unprepare", "Unprepare", "Unprepare", "Close"};
    ASSERT_GE(fake.Calls().size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), fake.Calls().end() - tail.size()));
    EXPECT_FALSE(AudioOut1->Running());
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    const int fillsAtStop = fills;
    test::Deliver();
    // Buffers handed back by the reset arrive at Deliver but are not refilled.
    EXPECT_EQ(fills, fillsAtStop);  // the handed-back buffers are not refilled
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_EQ(log.back(), "stop");
    // A second StopNow finds nothing open, so it neither closes again nor sends a second stop.
    AudioOut1->StopNow();
    test::Deliver();
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_EQ(fake.Count("Close"), 1);
}

TEST_F(AudioOutTest, RestartBeforeTheOldNotificationsArriveKeepsTheOpensApart)
{
    ASSERT_TRUE(Start());
    // The restart happens before the first open's notifications are delivered. Those notifications
    // must not touch the new open, so DoneCount stays 0 and InFlight stays 4.
    AudioOut1->StopNow();
    ASSERT_TRUE(Start()) << AudioOut1->ErrorText();
    test::Deliver();
    EXPECT_EQ(log.back(), "start");
    EXPECT_EQ(Count("start"), 2);
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_EQ(AudioOut1->DoneCount(), 0);  // the old open's buffers were not counted
    EXPECT_EQ(AudioOut1->InFlight(), 4);
    ASSERT_TRUE(Complete());
    EXPECT_EQ(AudioOut1->DoneCount(), 1);
    EXPECT_TRUE(AudioOut1->Running());
}

TEST_F(AudioOutTest, FillHandlerStoppingTheOutputEndsItOnce)
{
    ASSERT_TRUE(Start());
    // StopNow is called from inside the refill. The buffer it fills is not written, and the output
    // ends with a single Close and a single stop.
    AudioOut1->OnFillBuffer = [this](uint8_t*, int32_t&) {
        AudioOut1->StopNow();
        return true;
    };
    ASSERT_TRUE(Complete());
    EXPECT_FALSE(AudioOut1->DeviceOpen());
    EXPECT_EQ(fake.Count("Close"), 1);
    EXPECT_EQ(fake.Count("Write"), 4);
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(AudioOutTest, HandlerSizeIsClampedToTheBuffer)
{
    // The size the handler returns is clamped to 0..BufferSize, so 1<<30 gives 8192, -5 gives 0
    // and 100 stays 100. Each case is checked by the length of the last buffer written.
    const std::vector<std::pair<int32_t, size_t>> cases{{1 << 30, 8192}, {-5, 0}, {100, 100}};
    for (const auto& [left, expected] : cases) {
        // An init-capture: clang before 16 cannot capture a structured binding.
        AudioOut1->OnFillBuffer = [size = left](uint8_t*, int32_t& asked) {
            asked = size;
            return true;
        };
        ASSERT_TRUE(Start());
        EXPECT_EQ(fake.Written().back().size(), expected) << left;
        AudioOut1->StopNow();
        test::Deliver();
    }
}

TEST_F(AudioOutTest, FormatChangeWhilePlayingNeverAsksForMoreThanTheBufferHolds)
{
    AudioOut1->SetStereo(true);
    // Stereo 16-bit rounds 8190 down to 8188. Going mono raises the usable size to 8190, but while
    // the device holds the ring the offer stays within the 8188 bytes allocated.
    AudioOut1->SetBufferSize(8190);  // 8188 bytes allocated
    ASSERT_TRUE(Start());
    AudioOut1->SetStereo(false);      // usable 8190 now
    AudioOut1->SetBufferSize(65536);  // not reallocated while the device holds the ring
    EXPECT_EQ(AudioOut1->AllocatedSize(), 8188);
    ASSERT_TRUE(Complete());
    EXPECT_LE(sizesAsked.back(), 8188);
    EXPECT_EQ(fake.Written().back().size(), 8188u);

    AudioOut1->StopNow();
    test::Deliver();
    // A new open allocates the ring at the requested 65536 bytes, and the first fill is offered
    // all of it.
    ASSERT_TRUE(Start());  // the next open rebuilds the ring
    EXPECT_EQ(AudioOut1->AllocatedSize(), 65536);
    EXPECT_EQ(sizesAsked.back(), 65536);
}

TEST_F(AudioOutTest, MoreBuffersThanAllocatedAreAllocatedAtTheOpen)
{
    // The count is raised after the size is set, so the open allocates all four 4096-byte buffers.
    // The last buffer written holds the fourth fill's byte.
    AudioOut1->SetNumBuffers(2);
    AudioOut1->SetBufferSize(4096);
    AudioOut1->SetNumBuffers(4);
    ASSERT_TRUE(Start());
    EXPECT_EQ(fake.Count("Write"), 4);
    const auto& headers = fake.WrittenHeaders();
    for (WaveHeader* h : headers)
        EXPECT_NE(h->Data, nullptr);
    EXPECT_EQ(fake.Written().back(), std::vector<uint8_t>(4096, 4));
}

TEST_F(AudioOutTest, NumBuffersChangedWhilePlayingTakesEffectAtTheNextOpen)
{
    AudioOut1->SetNumBuffers(2);
    AudioOut1->SetBufferSize(4096);
    ASSERT_TRUE(Start());
    // A count raised while playing leaves the open ring at two buffers, so two stay queued through
    // five completions.
    AudioOut1->SetNumBuffers(4);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Complete());
    EXPECT_EQ(fake.QueuedCount(), 2);
    for (WaveHeader* h : fake.WrittenHeaders())
        EXPECT_NE(h->Data, nullptr);
}

TEST_F(AudioOutTest, DestroyingAPlayingComponentStopsTheDeviceSilently)
{
    ASSERT_TRUE(Start());
    // Deleting the component while it plays resets and closes the device once. Neither the pending
    // start nor a stop is delivered afterwards.
    delete AudioOut1;
    AudioOut1 = nullptr;
    EXPECT_FALSE(fake.IsOpen());
    EXPECT_EQ(fake.Count("Reset"), 1);
    EXPECT_EQ(fake.Count("Close"), 1);
    test::Deliver();  // nothing left to deliver to
    EXPECT_EQ(Count("start"), 0);
    EXPECT_EQ(Count("stop"), 0);
}

}  // namespace
}  // namespace orv
