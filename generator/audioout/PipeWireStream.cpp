#include "generator/audioout/PipeWireStream.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/MonotonicClock.h"
#include "generator/audioout/RingFeed.h"
#include "generator/soundsystem/PipeWireGraph.h"
#include "generator/soundsystem/RealTime.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

namespace {

constexpr int64_t kNanos = 1000000000;
// A buffer goes back to its owner once the graph has read it, or sooner
// while the ring holds less than this ahead of the graph, so that a late
// feeder or owner has this much time before the stream runs dry.
constexpr int64_t kRingLeadNs = 100000000;
// A stream that cannot play out (no sink takes it) still ends its close.
constexpr int64_t kPlayOutSlackNs = 1000000000;

uint32_t PowerOfTwoAtLeast(uint64_t n)
{
    uint32_t size = 4096;
    while (size < n && size < (1u << 30))
        size <<= 1;
    return size;
}

// The graph's name for a wave format's samples; unknown for one it is not
// given in (the output then asks for the nearest format).
spa_audio_format SpaFormat(const WaveFormat& format)
{
    if (format.FormatTag == 3)
        return format.BitsPerSample == 32 ? SPA_AUDIO_FORMAT_F32_LE : SPA_AUDIO_FORMAT_UNKNOWN;
    if (format.FormatTag != 1)
        return SPA_AUDIO_FORMAT_UNKNOWN;
    switch (format.BitsPerSample) {
        case 8:
            return SPA_AUDIO_FORMAT_U8;
        case 16:
            return SPA_AUDIO_FORMAT_S16_LE;
        case 24:
            return SPA_AUDIO_FORMAT_S24_LE;
        default:
            return SPA_AUDIO_FORMAT_UNKNOWN;
    }
}

uint32_t LeadBytes(const WaveFormat& format)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(format.AvgBytesPerSec) * kRingLeadNs / kNanos);
}

// The ring ahead of the graph for buffers of bufferBytes: room for a
// buffer beyond the lead, and for the owner's buffers while the graph
// reads them (at the default of four buffers, all of them).
uint32_t RingBytes(const WaveFormat& format, int32_t bufferBytes)
{
    return PowerOfTwoAtLeast(
        2 * std::max<uint64_t>(static_cast<uint64_t>(std::max(bufferBytes, 0)), LeadBytes(format)));
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.FormatTag == b.FormatTag && a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec &&
           a.BitsPerSample == b.BitsPerSample && a.BlockAlign == b.BlockAlign;
}

}  // namespace

PipeWireStream::PipeWireStream(std::string target, const WaveFormat& format, int32_t bufferBytes,
                               QObject* receiver, std::chrono::milliseconds standby)
    : OutputEngine(format, receiver, false),
      target_(std::move(target)),
      standby_(standby),
      ringSize_(RingBytes(format, bufferBytes)),
      leadBytes_(LeadBytes(format)),
      ringData_(new uint8_t[ringSize_]),
      silence_(format.BitsPerSample == 8 ? 0x80 : 0)
{
    spa_ringbuffer_init(&ring_);
}

PipeWireStream::~PipeWireStream()
{
    if (connection_.Loop) {
        pw_thread_loop_lock(connection_.Loop);
        if (feeder_)
            pw_loop_destroy_source(pw_thread_loop_get_loop(connection_.Loop), feeder_);
        if (stream_)
            pw_stream_destroy(stream_);
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (connection_.Core)
            spa_hook_remove(&coreListener_);
        pw_thread_loop_unlock(connection_.Loop);
    }
    connection_.Close();
}

// Connects the stream; on failure the device posts nothing, ever.
WaveResult PipeWireStream::Start()
{
    const WaveResult code = StartStream();
    if (code != kWaveOk) {
        std::lock_guard lock(mutex_);
        closePosted_ = true;
    }
    return code;
}

void PipeWireStream::Wake()
{
    std::lock_guard lock(mutex_);
    FeedLocked();
}

void PipeWireStream::Reset()
{
    std::lock_guard lock(mutex_);
    HandBackAllLocked();
    DropRingLocked();
}

void PipeWireStream::Close()
{
    FeedSoon();
    std::lock_guard lock(mutex_);
    // Play out what the ring holds only when nothing was cut short.
    const bool playOut = PlaysOutLocked(pausedWanted_);
    HandBackAllLocked();
    closing_ = true;
    closeDeadline_ = MonotonicNanoseconds() + RingNs() + kPlayOutSlackNs;
    if (!playOut) {
        DropRingLocked();
        PostCloseLocked();
    }
}

void PipeWireStream::Finish()
{
    FeedSoon();
    std::lock_guard lock(mutex_);
    DropRingLocked();
    PostCloseLocked();
}

void PipeWireStream::Hold()
{
    startAt_.store(kHeld, std::memory_order_release);
}

void PipeWireStream::StartAt(int64_t ns)
{
    startAt_.store(std::min(ns, kHeld - 1), std::memory_order_release);
}

void PipeWireStream::PauseAt(bool paused, int64_t ns)
{
    {
        std::lock_guard lock(mutex_);
        pausedWanted_ = paused;
    }
    pauseTarget_.store(paused, std::memory_order_relaxed);
    pauseAt_.store(std::max(ns, kNow), std::memory_order_release);
}

std::optional<StreamClock> PipeWireStream::Clock() const
{
    const int64_t at = firstFrameAtDevice_.load(std::memory_order_acquire);
    if (at == 0 || pausedSinceStart_.load(std::memory_order_relaxed))
        return std::nullopt;
    return StreamClock{0, at};
}

PipeWireTiming PipeWireStream::Timing() const
{
    return {firstSampleNs_.load(std::memory_order_acquire), underruns_.load(std::memory_order_relaxed),
            skipped_.load(std::memory_order_relaxed), cycleFrames_.load(std::memory_order_relaxed),
            graphRate_.load(std::memory_order_relaxed)};
}

bool PipeWireStream::Serves(const std::string& target, const WaveFormat& format, int32_t bufferBytes) const
{
    return target == target_ && SameFormat(format, format_) && RingBytes(format, bufferBytes) == ringSize_;
}

WaveResult PipeWireStream::Reopen(QObject* receiver)
{
    pw_thread_loop_lock(connection_.Loop);
    WaveResult code = kWaveOk;
    {
        std::lock_guard lock(mutex_);
        if (failure_ != kWaveOk || rest_ == Rest::Gone ||
            pw_stream_get_state(stream_, nullptr) != PW_STREAM_STATE_STREAMING)
            code = failure_ != kWaveOk ? failure_ : kPipeWireLost;
    }
    if (code == kWaveOk) {
        pw_loop_invoke(DataLoop(), &PipeWireStream::ResetCycles, 0, nullptr, 0, true, this);
        ArmFeeder();
        std::lock_guard lock(mutex_);
        receiver_ = receiver;
        pausedWanted_ = false;
        closePosted_ = false;
        rest_ = Rest::Playing;
    }
    pw_thread_loop_unlock(connection_.Loop);
    if (code < 0)
        return code;
    WaveOutEvent::Post(receiver_, WaveOutNotification::Open, nullptr);
    return kWaveOk;
}

int64_t PipeWireStream::RingNs() const
{
    return static_cast<int64_t>(ringSize_) * kNanos / std::max<uint32_t>(format_.AvgBytesPerSec, 1);
}

WaveResult PipeWireStream::StartStream()
{
    if (SpaFormat(format_) == SPA_AUDIO_FORMAT_UNKNOWN || frameBytes_ == 0 || format_.SamplesPerSec == 0 ||
        (format_.Channels != 1 && format_.Channels != 2))
        return -EINVAL;
    if (const WaveResult code = connection_.Open("orv-pipewire"); code != kWaveOk)
        return code;
    pw_thread_loop_lock(connection_.Loop);
    const WaveResult code = Connect();
    pw_thread_loop_unlock(connection_.Loop);
    if (code != kWaveOk)
        return code;
    WaveOutEvent::Post(receiver_, WaveOutNotification::Open, nullptr);
    return kWaveOk;
}

// With the loop's lock held.
WaveResult PipeWireStream::Connect()
{
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &PipeWireStream::CoreError;
        return e;
    }();
    pw_core_add_listener(connection_.Core, &coreListener_, &coreEvents, this);

    // A named sink is watched for its removal.
    if (!target_.empty()) {
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &PipeWireStream::NodeAdded;
            e.global_remove = &PipeWireStream::NodeRemoved;
            return e;
        }();
        registry_ = pw_core_get_registry(connection_.Core, PW_VERSION_REGISTRY, 0);
        if (!registry_)
            return -errno;
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    }

    const PipeWireStreamIdentity id = StreamIdentity();
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Test",
        PW_KEY_MEDIA_NAME, "Test signal", PW_KEY_APP_NAME, id.AppName.c_str(), PW_KEY_APP_ICON_NAME,
        id.IconName.c_str(), PW_KEY_MEDIA_ICON_NAME, id.IconName.c_str(), PW_KEY_NODE_NAME,
        id.NodeName.c_str(), PW_KEY_NODE_DESCRIPTION, id.Description.c_str(), nullptr);
    if (!props)
        return -ENOMEM;
    if (!target_.empty())
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, target_.c_str());
    // The graph's usual cycle of 1024 frames, 21 to 23 ms at 44.1 and 48 kHz:
    // the graph rounds what a stream asks, at its own rate, down to a power
    // of two, so asking a hair less than 1024 frames at its rate (what 21.3
    // ms is at 44.1 kHz) would halve the cycle, and with it how late a cycle
    // may come before the stream is passed by.
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", (format_.SamplesPerSec * 1024u + 44099u) / 44100u,
                       format_.SamplesPerSec);
    stream_ = pw_stream_new(connection_.Core, id.Description.c_str(), props);
    if (!stream_)
        return -errno;
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireStream::StateChanged;
        e.io_changed = &PipeWireStream::IoChanged;
        e.process = &PipeWireStream::Process;
        return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

    uint8_t buffer[1024];
    const spa_pod* params[1] = {
        StreamFormatParam(SpaFormat(format_), format_.SamplesPerSec, format_.Channels, buffer)};
    // The data thread pulls the stream each graph cycle and the feeding
    // timer tops up the ring; at normal priority a busy machine makes
    // the one miss cycles and the other come too late.
    RaiseLoop(DataLoop(), kGraphPriority);
    const int code = pw_stream_connect(
        stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    if (code < 0)
        return code;

    pw_loop* loop = pw_thread_loop_get_loop(connection_.Loop);
    feeder_ = pw_loop_add_timer(loop, &PipeWireStream::FeedTimer, this);
    if (!feeder_)
        return -errno;
    ArmFeeder();
    return kWaveOk;
}

// With the loop's lock held.
void PipeWireStream::ArmFeeder()
{
    cyclesSeen_ = cycles_.load(std::memory_order_relaxed);
    cycleSeenAtNs_ = MonotonicNanoseconds();
    ArmFeederIn(kFeedIntervalNs);
}

// With the loop's lock held: the timer fires once, in ns.
void PipeWireStream::ArmFeederIn(int64_t ns)
{
    if (!feeder_)
        return;
    timespec wait{static_cast<time_t>(ns / kNanos), static_cast<long>(ns % kNanos)};
    pw_loop_update_timer(pw_thread_loop_get_loop(connection_.Loop), feeder_, &wait, nullptr, false);
}

// The feeder comes soon, to see the ring played out or the Close posted.
void PipeWireStream::FeedSoon()
{
    if (!connection_.Loop)
        return;
    pw_thread_loop_lock(connection_.Loop);
    ArmFeederIn(kFeedIntervalNs);
    pw_thread_loop_unlock(connection_.Loop);
}

// With mutex_ held: how long the feeder may sleep while the graph drains
// the ring (FeedWaitNs).
int64_t PipeWireStream::NextFeedInLocked()
{
    std::optional<FrontBuffer> front;
    if (!queue_.empty()) {
        const Written& w = queue_.front();
        front = FrontBuffer{WhollyIn(w), w.Ends, w.Header->BufferLength - w.Taken};
    }
    return FeedWaitNs(RingLocked(), front, format_.AvgBytesPerSec);
}

// With mutex_ held: the ring as its writer sees it.
RingFill PipeWireStream::RingLocked()
{
    uint32_t writeIndex = 0;
    const auto filled = static_cast<uint32_t>(
        std::clamp<int32_t>(spa_ringbuffer_get_write_index(&ring_, &writeIndex), 0, ringSize_));
    return {writeIndex - filled, filled, ringSize_, leadBytes_};
}

// Connection thread, with mutex_ held, once the Close is posted: a
// stream that ended cleanly plays silence for the next open, and leaves
// the graph when none comes within the standby time. (An inactive
// stream would cost nothing meanwhile, but the graph takes as long to
// activate it again as to link a new one.)
void PipeWireStream::RestLocked()
{
    pw_loop* loop = pw_thread_loop_get_loop(connection_.Loop);
    if (rest_ == Rest::Playing && failure_ == kWaveOk && standby_.count() > 0) {
        rest_ = Rest::Resting;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(standby_).count();
        timespec wait{static_cast<time_t>(ns / kNanos), static_cast<long>(ns % kNanos)};
        pw_loop_update_timer(loop, feeder_, &wait, nullptr, false);
        return;
    }
    if (rest_ != Rest::Gone)
        pw_stream_disconnect(stream_);
    rest_ = Rest::Gone;
    pw_loop_update_timer(loop, feeder_, nullptr, nullptr, false);
}

// Data thread, between two cycles: back to the state of a new stream,
// an empty ring and nothing written; but the graph goes on pulling it.
int PipeWireStream::ResetCycles(spa_loop*, bool, uint32_t, const void*, size_t, void* data)
{
    auto* self = static_cast<PipeWireStream*>(data);
    self->started_ = false;
    self->paused_ = false;
    spa_ringbuffer_init(&self->ring_);
    self->closing_.store(false);
    self->skipTo_.store(kNoSkip);
    self->startAt_.store(kNoEvent + 1);
    self->pauseAt_.store(kNoEvent);
    self->pauseTarget_.store(false);
    self->firstSampleNs_.store(0);
    self->firstFrameAtDevice_.store(0);
    self->pausedSinceStart_.store(false);
    self->underruns_.store(0);
    self->skipped_.store(0);
    self->written_.store(false);
    self->sequenced_ = false;
    return 0;
}

// The data thread moves its read position to the write position at
// its next cycle.
void PipeWireStream::DropRingLocked()
{
    uint32_t index = 0;
    spa_ringbuffer_get_write_index(&ring_, &index);
    skipTo_.store(index, std::memory_order_release);
}

bool PipeWireStream::WhollyIn(const Written& item) const
{
    return item.Header->BufferLength - item.Taken < frameBytes_;
}

// Copies queued buffers into the ring as far as it has room, and hands
// back, in order, each buffer the graph has read, and every buffer wholly
// in while the ring holds less than its lead.
void PipeWireStream::FeedLocked()
{
    if (failure_ != kWaveOk)
        return;
    RingFill ring = RingLocked();
    uint32_t writeIndex = ring.ReadIndex + ring.Filled;
    for (Written& item : queue_) {
        if (WhollyIn(item))
            continue;
        const uint32_t room = ringSize_ - ring.Filled;
        const uint32_t n = std::min(room, item.Header->BufferLength - item.Taken) / frameBytes_ * frameBytes_;
        if (n > 0) {
            spa_ringbuffer_write_data(&ring_, ringData_.get(), ringSize_, writeIndex % ringSize_,
                                      item.Data() + item.Taken, n);
            writeIndex += n;
            ring.Filled += n;
            spa_ringbuffer_write_update(&ring_, writeIndex);
            written_.store(true, std::memory_order_release);
            item.Taken += n;
        }
        if (!WhollyIn(item))
            break;
        item.Ends = writeIndex;
    }
    while (!queue_.empty() && WhollyIn(queue_.front())) {
        if (!HandsBack(ring, queue_.front().Ends))
            break;
        PostLocked(WaveOutNotification::Done, queue_.front().Header);
        queue_.pop_front();
    }
}

void PipeWireStream::Fail(WaveResult code)
{
    std::lock_guard lock(mutex_);
    FailStreamLocked(code);
}

void PipeWireStream::FailStreamLocked(WaveResult code)
{
    if (!FailLocked(code))
        return;
    DropRingLocked();
    if (closing_)
        PostCloseLocked();
}

// Connection thread, once the front buffer has been read, the ring runs
// low or has room (NextFeedInLocked).
void PipeWireStream::FeedTimer(void* data, uint64_t)
{
    auto* self = static_cast<PipeWireStream*>(data);
    if (!self->feederRaised_) {
        self->feederRaised_ = true;
        MakeThisThreadRealTime(kFeederPriority);
    }
    std::lock_guard lock(self->mutex_);
    if (self->closePosted_) {
        self->RestLocked();
        return;
    }
    self->FeedLocked();
    if (!self->closing_) {
        self->WatchCyclesLocked();
        self->ArmFeederIn(self->NextFeedInLocked());
        return;
    }
    self->ArmFeederIn(kFeedIntervalNs);
    uint32_t index = 0;
    const bool empty = spa_ringbuffer_get_read_index(&self->ring_, &index) <= 0 &&
                       self->skipTo_.load(std::memory_order_acquire) == kNoSkip;
    if (empty || self->failure_ != kWaveOk || MonotonicNanoseconds() > self->closeDeadline_)
        self->PostCloseLocked();
}

// A graph that stops pulling the stream (a frozen daemon, say) fails it, as
// a device that stops answering does.
void PipeWireStream::WatchCyclesLocked()
{
    const uint64_t cycles = cycles_.load(std::memory_order_relaxed);
    const int64_t now = MonotonicNanoseconds();
    if (cycles != cyclesSeen_) {
        cyclesSeen_ = cycles;
        cycleSeenAtNs_ = now;
    } else if (now - cycleSeenAtNs_ > std::chrono::nanoseconds(kDeviceAnswerTime).count()) {
        FailStreamLocked(kDeviceNoAnswer);
    }
}

void PipeWireStream::CoreError(void* data, uint32_t id, int, int res, const char*)
{
    if (id == PW_ID_CORE && res == -EPIPE)
        static_cast<PipeWireStream*>(data)->Fail(kPipeWireLost);
}

void PipeWireStream::NodeAdded(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                               const spa_dict* props)
{
    auto* self = static_cast<PipeWireStream*>(data);
    const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && name && self->target_ == name)
        self->targetNode_ = id;
}

void PipeWireStream::NodeRemoved(void* data, uint32_t id)
{
    auto* self = static_cast<PipeWireStream*>(data);
    if (id == self->targetNode_)
        self->Fail(kDeviceRemoved);
}

void PipeWireStream::StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    if (state == PW_STREAM_STATE_ERROR)
        static_cast<PipeWireStream*>(data)->Fail(kPipeWireLost);
}

void PipeWireStream::IoChanged(void* data, uint32_t id, void* area, uint32_t)
{
    if (id == SPA_IO_Position)
        static_cast<PipeWireStream*>(data)->position_.store(static_cast<spa_io_position*>(area),
                                                            std::memory_order_release);
}

// The frame of this cycle at which an event at time `at` happens: the
// first of the first cycle that begins at or after it, `frames` for a
// later cycle. Every stream of the graph sees the same cycle times, so
// they agree; and an event told to everyone just before its time is
// still met by all, as no cycle has begun past it yet.
uint32_t PipeWireStream::FrameOf(int64_t at, int64_t cycleNs, uint32_t frames)
{
    return at <= cycleNs ? 0 : frames;
}

// Data thread: silence, or frames from the ring while audible.
void PipeWireStream::FillSpan(uint8_t* dst, uint32_t frames, bool audible)
{
    uint32_t bytes = frames * frameBytes_;
    if (audible && bytes > 0) {
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&ring_, &index);
        const uint32_t take = std::min<uint32_t>(bytes, static_cast<uint32_t>(std::max(filled, 0)));
        if (take > 0) {
            spa_ringbuffer_read_data(&ring_, ringData_.get(), ringSize_, index % ringSize_, dst, take);
            spa_ringbuffer_read_update(&ring_, index + take);
            dst += take;
            bytes -= take;
        }
        // Short before the first write or while closing is no underrun.
        const bool written = index + static_cast<uint32_t>(filled) != 0;
        if (bytes > 0 && written && !closing_.load(std::memory_order_relaxed))
            underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    std::memset(dst, silence_, bytes);
}

// Data thread: how long a frame of this cycle takes to reach the device.
int64_t PipeWireStream::DeviceDelayNs() const
{
    int64_t now = 0;
    int64_t delay = 0;
    return StreamTiming(stream_, now, delay) ? delay : 0;
}

void PipeWireStream::Process(void* data)
{
    static_cast<PipeWireStream*>(data)->ProcessCycle();
}

void PipeWireStream::CheckSequence(const spa_io_position* position)
{
    if (!position || (position->clock.flags & SPA_IO_CLOCK_FLAG_FREEWHEEL) != 0)
        return;
    if (sequenced_ && position->clock.position != nextPosition_ && started_ && !paused_ &&
        !closing_.load(std::memory_order_relaxed)) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        skipped_.fetch_add(1, std::memory_order_relaxed);
    }
    nextPosition_ = position->clock.position + position->clock.duration;
    cycleFrames_.store(static_cast<uint32_t>(position->clock.duration), std::memory_order_relaxed);
    if (position->clock.rate.num == 1)
        graphRate_.store(position->clock.rate.denom, std::memory_order_relaxed);
    sequenced_ = true;
}

// Data thread: no allocation, no lock, no system call.
void PipeWireStream::ProcessCycle()
{
    cycles_.fetch_add(1, std::memory_order_relaxed);
    pw_buffer* b = pw_stream_dequeue_buffer(stream_);
    if (!b)
        return;
    pulled_.store(true, std::memory_order_release);
    spa_data& d = b->buffer->datas[0];
    if (!d.data) {
        pw_stream_queue_buffer(stream_, b);
        return;
    }
    uint32_t frames = d.maxsize / frameBytes_;
    if (b->requested > 0)
        frames = static_cast<uint32_t>(std::min<uint64_t>(b->requested, frames));
    auto* dst = static_cast<uint8_t*>(d.data);

    const int64_t skip = skipTo_.exchange(kNoSkip, std::memory_order_acq_rel);
    if (skip != kNoSkip)
        spa_ringbuffer_read_update(&ring_, static_cast<uint32_t>(skip));

    const spa_io_position* position = position_.load(std::memory_order_acquire);
    CheckSequence(position);
    const int64_t cycleNs = position ? static_cast<int64_t>(position->clock.nsec) : 0;
    // No start is due before the first write: a hold set between the
    // stream's connection and the first write, on a busy machine after
    // the first cycles, still holds.
    const bool written = written_.load(std::memory_order_acquire);
    const int64_t startAt = startAt_.load(std::memory_order_acquire);
    const int64_t pauseAt = pauseAt_.load(std::memory_order_acquire);
    uint32_t startFrame = frames;
    if (!started_ && written && startAt != kHeld)
        startFrame = FrameOf(startAt, cycleNs, frames);
    uint32_t pauseFrame = pauseAt != kNoEvent ? FrameOf(pauseAt, cycleNs, frames) : frames;

    uint32_t cursor = 0;
    for (;;) {
        const uint32_t next = std::min(startFrame, pauseFrame);
        FillSpan(dst + cursor * frameBytes_, next - cursor, started_ && !paused_);
        cursor = next;
        if (cursor >= frames)
            break;
        if (startFrame == cursor) {
            started_ = true;
            startFrame = frames;
            if (!paused_ && firstSampleNs_.load(std::memory_order_relaxed) == 0) {
                const FirstFrame first =
                    FirstFrameOf(cycleNs, cursor, format_.SamplesPerSec, DeviceDelayNs());
                firstSampleNs_.store(first.LeavesNs, std::memory_order_release);
                firstFrameAtDevice_.store(first.AtDeviceNs, std::memory_order_release);
            }
        }
        if (pauseFrame == cursor) {
            paused_ = pauseTarget_.load(std::memory_order_relaxed);
            if (paused_)
                pausedSinceStart_.store(true, std::memory_order_relaxed);
            int64_t expected = pauseAt;
            pauseAt_.compare_exchange_strong(expected, kNoEvent, std::memory_order_acq_rel);
            pauseFrame = frames;
        }
    }
    d.chunk->offset = 0;
    d.chunk->stride = static_cast<int32_t>(frameBytes_);
    d.chunk->size = frames * frameBytes_;
    pw_stream_queue_buffer(stream_, b);
}

}  // namespace orv
