#pragma once
// The PipeWire output engine: one playback stream with its connection.
// Written buffers are copied into a ring ahead of the graph, on the writer's
// thread and from a timer on the connection's thread; the stream's process
// callback, on PipeWire's data thread, only copies from that ring. A buffer
// is handed back once the graph has read it, or once it is wholly in the
// ring while the ring holds less than its lead. A device plays
// through the stream; once the device is done with it, a stream that ended
// cleanly waits in the graph, still linked, for the service's next open
// (RestLocked, Reopen).
#include <pipewire/pipewire.h>
#include <spa/utils/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "generator/audioout/OutputEngine.h"
#include "generator/audioout/PipeWireWaveOut.h"
#include "generator/audioout/RingFeed.h"
#include "generator/soundsystem/PipeWireConnection.h"

namespace orv {

class PipeWireStream final : public OutputEngine {
public:
    PipeWireStream(std::string target, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                   std::chrono::milliseconds standby);

    ~PipeWireStream() override;

    // Connects the stream; on failure the device posts nothing, ever.
    WaveResult Start();

    // The device's verbs (see WaveOutDevice), called while it is open;
    // Finish after Close.
    void Reset();
    void Close();
    void Finish();
    void Hold();
    void StartAt(int64_t ns);
    void PauseAt(bool paused, int64_t ns);
    bool Pulled() const { return pulled_.load(std::memory_order_acquire); }
    // The first audible frame with when it reaches the device; a pause
    // since moves the stream off that line, so then nothing.
    std::optional<StreamClock> Clock() const;
    PipeWireTiming Timing() const;

    // Whether a new open for this sink, format and buffer size may take the
    // stream up.
    bool Serves(const std::string& target, const WaveFormat& format, int32_t bufferBytes) const;

    // Takes a resting stream up for a new open, as if it had just
    // connected; one that failed or has left the graph refuses.
    WaveResult Reopen(QObject* receiver);

    // A time every cycle begins after: PauseAt switches with the next one.
    static constexpr int64_t kNow = std::numeric_limits<int64_t>::min() + 1;

private:
    static constexpr int64_t kHeld = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::min();
    static constexpr int64_t kNoSkip = -1;

    // Feeds the ring at once.
    void Wake() override;

    int64_t RingNs() const;

    WaveResult StartStream();

    // With the loop's lock held.
    WaveResult Connect();

    // With the loop's lock held.
    void ArmFeeder();
    void ArmFeederIn(int64_t ns);
    // Without the loop's lock.
    void FeedSoon();

    // Connection thread, with mutex_ held, once the Close is posted: a
    // stream that ended cleanly plays silence for the next open, and leaves
    // the graph when none comes within the standby time. (An inactive
    // stream would cost nothing meanwhile, but the graph takes as long to
    // activate it again as to link a new one.)
    void RestLocked();

    pw_loop* DataLoop() const { return pw_data_loop_get_loop(pw_context_get_data_loop(connection_.Context)); }

    // Data thread, between two cycles: back to the state of a new stream,
    // an empty ring and nothing written; but the graph goes on pulling it.
    static int ResetCycles(spa_loop*, bool, uint32_t, const void*, size_t, void* data);

    // The helpers below run with mutex_ held.

    // The data thread moves its read position to the write position at
    // its next cycle.
    void DropRingLocked();

    // Copies queued buffers into the ring as far as it has room, and hands
    // back, in order, each buffer the graph has read, and every buffer wholly
    // in while the ring holds less than its lead.
    void FeedLocked();
    bool WhollyIn(const Written& item) const;

    void Fail(WaveResult code);
    void FailStreamLocked(WaveResult code);
    // Connection thread, with mutex_ held, while playing.
    void WatchCyclesLocked();

    // With mutex_ held: how long the feeder may sleep.
    int64_t NextFeedInLocked();
    // With mutex_ held: the ring as its writer sees it.
    RingFill RingLocked();

    // Connection thread, once the front buffer has been read, the ring runs
    // low or has room (NextFeedInLocked).
    static void FeedTimer(void* data, uint64_t);

    static void CoreError(void* data, uint32_t id, int, int res, const char*);

    // Connection thread: the named sink's node, and its removal, which
    // fails the stream rather than let the session manager move it to
    // another device.
    static void NodeAdded(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                          const spa_dict* props);
    static void NodeRemoved(void* data, uint32_t id);

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*);

    static void IoChanged(void* data, uint32_t id, void* area, uint32_t);

    // The frame of this cycle at which an event at time `at` happens: the
    // first of the first cycle that begins at or after it, `frames` for a
    // later cycle. Every stream of the graph sees the same cycle times, so
    // they agree; and an event told to everyone just before its time is
    // still met by all, as no cycle has begun past it yet.
    static uint32_t FrameOf(int64_t at, int64_t cycleNs, uint32_t frames);

    // Data thread: silence, or frames from the ring while audible.
    void FillSpan(uint8_t* dst, uint32_t frames, bool audible);

    // Data thread: how long a frame of this cycle takes to reach the device.
    int64_t DeviceDelayNs() const;

    static void Process(void* data);

    // Data thread: a cycle that did not begin where the previous one ended
    // on the graph's clock skipped this stream; while audible the device
    // then played a gap the stream does not hold, as when the ring ran short.
    void CheckSequence(const spa_io_position* position);

    // Data thread: no allocation, no lock, no system call.
    void ProcessCycle();

    const std::string target_;
    const std::chrono::milliseconds standby_;
    const uint32_t ringSize_;
    const uint32_t leadBytes_;
    const std::unique_ptr<uint8_t[]> ringData_;
    const uint8_t silence_;

    PipeWireConnection connection_;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    pw_registry* registry_ = nullptr;  // only with a named sink
    spa_hook registryListener_{};
    spa_source* feeder_ = nullptr;

    // Connection thread only (or with the loop's lock held).
    bool feederRaised_ = false;
    uint32_t targetNode_ = SPA_ID_INVALID;  // the named sink's node
    uint64_t cyclesSeen_ = 0;
    int64_t cycleSeenAtNs_ = 0;  // when cycles_ last moved

    // Writer side of the ring, with the queue, under mutex_ (GUI and
    // connection threads; never the data thread).
    bool pausedWanted_ = false;
    enum class Rest { Playing, Resting, Gone } rest_ = Rest::Playing;
    int64_t closeDeadline_ = 0;

    // Shared with the data thread, lock-free.
    spa_ringbuffer ring_{};
    std::atomic<bool> closing_{false};
    std::atomic<int64_t> skipTo_{kNoSkip};
    std::atomic<int64_t> startAt_{kNoEvent + 1};
    std::atomic<int64_t> pauseAt_{kNoEvent};
    std::atomic<bool> pauseTarget_{false};
    std::atomic<spa_io_position*> position_{nullptr};
    std::atomic<int64_t> firstSampleNs_{0};
    std::atomic<int64_t> firstFrameAtDevice_{0};
    std::atomic<bool> pausedSinceStart_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint32_t> cycleFrames_{0};
    std::atomic<uint32_t> graphRate_{0};
    std::atomic<bool> pulled_{false};
    std::atomic<uint64_t> cycles_{0};  // graph cycles that pulled the stream
    std::atomic<bool> written_{false};

    // Data thread only.
    bool started_ = false;
    bool paused_ = false;
    bool sequenced_ = false;
    uint64_t nextPosition_ = 0;  // where the next cycle must begin
};

}  // namespace orv
