#include "generator/audioout/PipeWireWaveOut.h"

#include "common/MonotonicClock.h"
#include "generator/soundsystem/PipeWireGraph.h"
#include "generator/soundsystem/RealTime.h"
#include "generator/soundsystem/SoundErrors.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/ringbuffer.h>
#include <spa/utils/result.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

namespace orv {

namespace {

constexpr int64_t kNanos = 1000000000;
// The ring ahead of the graph holds at least this much, so the feeding
// timer may come late a few times without the stream running dry.
constexpr int64_t kRingLeadNs = 100000000;
// Write fills the ring at once; the timer only tops it up, and each of its
// wake-ups costs more than the copy, so it comes seldom.
constexpr int64_t kFeedIntervalNs = 40000000;
// A stream that cannot play out (no sink takes it) still ends its close.
constexpr int64_t kPlayOutSlackNs = 1000000000;

constexpr int64_t kHeld = std::numeric_limits<int64_t>::max();
constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::min();
constexpr int64_t kNoSkip = -1;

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

// Runs on a loop's thread at the priority `data` points to; a loop that is
// not running yet runs it on the caller's thread instead, which must stay
// as it is.
struct Raise {
    pthread_t Caller;
    int Priority;
};

int RaisePriority(spa_loop*, bool, uint32_t, const void*, size_t, void* data)
{
    const auto* raise = static_cast<const Raise*>(data);
    if (pthread_equal(pthread_self(), raise->Caller))
        return -EAGAIN;
    return MakeThisThreadRealTime(raise->Priority) == RealTimeResult::Refused ? -EPERM : 0;
}

void RaiseLoop(pw_loop* loop, int priority)
{
    Raise raise{pthread_self(), priority};
    pw_loop_invoke(loop, &RaisePriority, 0, nullptr, 0, true, &raise);
}

// The connection of one device or of the sink listing: a loop thread, a
// context and a core.
struct Connection {
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;

    // kPipeWireNoDaemon when no daemon answers.
    WaveResult Open(const char* name)
    {
        InitPipeWire();
        Loop = pw_thread_loop_new(name, nullptr);
        if (!Loop)
            return -errno;
        Context = pw_context_new(pw_thread_loop_get_loop(Loop), nullptr, 0);
        if (!Context)
            return -errno;

        if (pw_thread_loop_start(Loop) < 0)
            return -EAGAIN;
        pw_thread_loop_lock(Loop);
        Core = pw_context_connect(Context, nullptr, 0);
        pw_thread_loop_unlock(Loop);
        return Core ? kWaveOk : kPipeWireNoDaemon;
    }

    // Call without the loop's lock; the owner destroys its proxies first.
    void Close()
    {
        if (Loop)
            pw_thread_loop_lock(Loop);
        if (Core)
            pw_core_disconnect(Core);
        Core = nullptr;
        if (Loop) {
            pw_thread_loop_unlock(Loop);
            pw_thread_loop_stop(Loop);
        }
        if (Context)
            pw_context_destroy(Context);
        Context = nullptr;
        if (Loop)
            pw_thread_loop_destroy(Loop);
        Loop = nullptr;
    }
};

// The ring ahead of the graph for buffers of bufferBytes.
uint32_t RingBytes(const WaveFormat& format, int32_t bufferBytes)
{
    return PowerOfTwoAtLeast(std::max<uint64_t>(static_cast<uint64_t>(std::max(bufferBytes, 0)),
                                                static_cast<uint64_t>(format.AvgBytesPerSec) *
                                                    kRingLeadNs / kNanos));
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.FormatTag == b.FormatTag && a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec &&
           a.BitsPerSample == b.BitsPerSample && a.BlockAlign == b.BlockAlign;
}

}  // namespace

// One playback stream with its connection. A device plays through it; once
// the device is done with it, a stream that ended cleanly waits in the
// graph, still linked, for the service's next open (RestLocked, Reopen).
class PipeWireStream final : public WaveOutDevice {
public:
    PipeWireStream(std::string target, const WaveFormat& format, int32_t bufferBytes,
                   QObject* receiver, std::chrono::milliseconds standby)
        : target_(std::move(target)), format_(format), standby_(standby), receiver_(receiver),
          frameBytes_(format.BlockAlign), ringSize_(RingBytes(format, bufferBytes)),
          ringData_(new uint8_t[ringSize_]), silence_(format.BitsPerSample == 8 ? 0x80 : 0)
    {
        spa_ringbuffer_init(&ring_);
    }

    ~PipeWireStream() override
    {
        if (!closed_)
            Close();
        Finish();
        if (connection_.Loop) {
            pw_thread_loop_lock(connection_.Loop);
            if (feeder_)
                pw_loop_destroy_source(pw_thread_loop_get_loop(connection_.Loop), feeder_);
            if (stream_)
                pw_stream_destroy(stream_);
            if (connection_.Core)
                spa_hook_remove(&coreListener_);
            pw_thread_loop_unlock(connection_.Loop);
        }
        connection_.Close();
    }

    // Connects the stream; on failure the device posts nothing, ever.
    WaveResult Start()
    {
        const WaveResult code = StartStream();
        if (code != kWaveOk) {
            closed_ = true;
            std::lock_guard lock(mutex_);
            closePosted_ = true;
        }
        return code;
    }

    WaveResult Prepare(WaveHeader* header) override
    {
        if (closed_)
            return -EBADFD;
        return header && (header->Data || header->BufferLength == 0) ? kWaveOk : -EINVAL;
    }

    WaveResult Write(WaveHeader* header) override
    {
        if (closed_)
            return -EBADFD;
        if (!header || (!header->Data && header->BufferLength > 0))
            return -EINVAL;
        std::lock_guard lock(mutex_);
        if (failure_ != kWaveOk)
            return failure_;
        queue_.push_back({header, 0});
        FeedLocked();
        return kWaveOk;
    }

    WaveResult Pause() override { return PauseAt(true, kNoEvent + 1); }
    WaveResult Restart() override { return PauseAt(false, kNoEvent + 1); }

    WaveResult Reset() override
    {
        if (closed_)
            return -EBADFD;
        std::lock_guard lock(mutex_);
        HandBackAllLocked();
        DropRingLocked();
        return kWaveOk;
    }

    WaveResult Unprepare(WaveHeader*) override { return closed_ ? -EBADFD : kWaveOk; }

    WaveResult Close() override
    {
        if (closed_)
            return -EBADFD;
        closed_ = true;
        std::lock_guard lock(mutex_);
        // Play out what the ring holds only when nothing was cut short.
        const bool playOut = queue_.empty() && !pausedWanted_ && failure_ == kWaveOk;
        HandBackAllLocked();
        closing_ = true;
        closeDeadline_ = MonotonicNanoseconds() + RingNs() + kPlayOutSlackNs;
        if (!playOut) {
            DropRingLocked();
            PostCloseLocked();
        }
        return kWaveOk;
    }

    void Finish() override
    {
        if (!closed_)
            return;
        std::lock_guard lock(mutex_);
        DropRingLocked();
        PostCloseLocked();
    }

    WaveResult Hold() override
    {
        if (closed_)
            return -EBADFD;
        startAt_.store(kHeld, std::memory_order_release);
        return kWaveOk;
    }

    WaveResult StartAt(int64_t ns) override
    {
        if (closed_)
            return -EBADFD;
        startAt_.store(std::min(ns, kHeld - 1), std::memory_order_release);
        return kWaveOk;
    }

    WaveResult PauseAt(bool paused, int64_t ns) override
    {
        if (closed_)
            return -EBADFD;
        {
            std::lock_guard lock(mutex_);
            pausedWanted_ = paused;
        }
        pauseTarget_.store(paused, std::memory_order_relaxed);
        pauseAt_.store(std::max(ns, kNoEvent + 1), std::memory_order_release);
        return kWaveOk;
    }

    bool Pulled() const override { return pulled_.load(std::memory_order_acquire); }

    WaveResult Failure() const override
    {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // The first audible frame with when it reaches the device; a pause
    // since moves the stream off that line, so then nothing.
    std::optional<StreamClock> Clock() const override
    {
        const int64_t at = firstFrameAtDevice_.load(std::memory_order_acquire);
        if (at == 0 || pausedSinceStart_.load(std::memory_order_relaxed))
            return std::nullopt;
        return StreamClock{0, at};
    }

    PipeWireTiming Timing() const
    {
        return {firstSampleNs_.load(std::memory_order_acquire),
                underruns_.load(std::memory_order_relaxed)};
    }

    bool Closed() const { return closed_; }

    // Whether a new open for this sink, format and buffer size may take the
    // stream up.
    bool Serves(const std::string& target, const WaveFormat& format, int32_t bufferBytes) const
    {
        return target == target_ && SameFormat(format, format_) && RingBytes(format, bufferBytes) == ringSize_;
    }

    // Takes a resting stream up for a new open, as if it had just
    // connected; one that failed or has left the graph refuses.
    WaveResult Reopen(QObject* receiver)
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
        closed_ = false;
        Post(WaveOutNotification::Open, nullptr);
        return kWaveOk;
    }

private:
    struct Item {
        WaveHeader* Header;
        uint32_t Copied;  // bytes already in the ring
    };

    int64_t RingNs() const
    {
        return static_cast<int64_t>(ringSize_) * kNanos / std::max<uint32_t>(format_.AvgBytesPerSec, 1);
    }

    WaveResult StartStream()
    {
        if (SpaFormat(format_) == SPA_AUDIO_FORMAT_UNKNOWN || frameBytes_ == 0 ||
            format_.SamplesPerSec == 0 || (format_.Channels != 1 && format_.Channels != 2))
            return -EINVAL;
        if (const WaveResult code = connection_.Open("orv-pipewire"); code != kWaveOk)
            return code;
        pw_thread_loop_lock(connection_.Loop);
        const WaveResult code = Connect();
        pw_thread_loop_unlock(connection_.Loop);
        if (code != kWaveOk)
            return code;
        Post(WaveOutNotification::Open, nullptr);
        return kWaveOk;
    }

    // With the loop's lock held.
    WaveResult Connect()
    {
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &PipeWireStream::CoreError;
            return e;
        }();
        pw_core_add_listener(connection_.Core, &coreListener_, &coreEvents, this);

        const PipeWireStreamIdentity id = StreamIdentity();
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Test",
            PW_KEY_MEDIA_NAME, "Test signal", PW_KEY_APP_NAME, id.AppName.c_str(),
            PW_KEY_APP_ICON_NAME, id.IconName.c_str(), PW_KEY_MEDIA_ICON_NAME, id.IconName.c_str(),
            PW_KEY_NODE_NAME, id.NodeName.c_str(), PW_KEY_NODE_DESCRIPTION, id.Description.c_str(),
            nullptr);
        if (!props)
            return -ENOMEM;
        if (!target_.empty())
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, target_.c_str());
        // The stream is pulled in graph cycles of its rate's share of a
        // 1024-frame quantum at 48 kHz: about 21 ms.
        pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u",
                           std::max(1u, format_.SamplesPerSec * 1024u / 48000u), format_.SamplesPerSec);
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

        spa_audio_info_raw info{};
        info.format = SpaFormat(format_);
        info.rate = format_.SamplesPerSec;
        info.channels = format_.Channels;
        if (format_.Channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        }
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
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
    void ArmFeeder()
    {
        timespec interval{0, kFeedIntervalNs};
        pw_loop_update_timer(pw_thread_loop_get_loop(connection_.Loop), feeder_, &interval, &interval, false);
    }

    // Connection thread, with mutex_ held, once the Close is posted: a
    // stream that ended cleanly plays silence for the next open, and leaves
    // the graph when none comes within the standby time. (An inactive
    // stream would cost nothing meanwhile, but the graph takes as long to
    // activate it again as to link a new one.)
    void RestLocked()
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

    pw_loop* DataLoop() const { return pw_data_loop_get_loop(pw_context_get_data_loop(connection_.Context)); }

    // Data thread, between two cycles: back to the state of a new stream,
    // an empty ring and nothing written; but the graph goes on pulling it.
    static int ResetCycles(spa_loop*, bool, uint32_t, const void*, size_t, void* data)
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
        self->written_.store(false);
        return 0;
    }

    void Post(WaveOutNotification what, WaveHeader* header)
    {
        WaveOutEvent::Post(receiver_, what, header);
    }

    // The helpers below run with mutex_ held.

    void HandBackAllLocked()
    {
        for (const Item& item : queue_)
            Post(WaveOutNotification::Done, item.Header);
        queue_.clear();
    }

    // The data thread moves its read position to the write position at
    // its next cycle.
    void DropRingLocked()
    {
        uint32_t index = 0;
        spa_ringbuffer_get_write_index(&ring_, &index);
        skipTo_.store(index, std::memory_order_release);
    }

    void PostCloseLocked()
    {
        if (closePosted_)
            return;
        closePosted_ = true;
        Post(WaveOutNotification::Close, nullptr);
    }

    // Moves queued buffers into the ring as far as it has room; a buffer
    // that is wholly in goes back to its owner.
    void FeedLocked()
    {
        while (!queue_.empty() && failure_ == kWaveOk) {
            Item& item = queue_.front();
            uint32_t index = 0;
            const int32_t filled = spa_ringbuffer_get_write_index(&ring_, &index);
            const uint32_t room = ringSize_ - static_cast<uint32_t>(std::clamp<int32_t>(filled, 0, ringSize_));
            const uint32_t left = item.Header->BufferLength - item.Copied;
            const uint32_t n = std::min(room, left) / frameBytes_ * frameBytes_;
            if (n > 0) {
                spa_ringbuffer_write_data(&ring_, ringData_.get(), ringSize_, index % ringSize_,
                                          item.Header->Data + item.Copied, n);
                spa_ringbuffer_write_update(&ring_, index + n);
                written_.store(true, std::memory_order_release);
                item.Copied += n;
            }
            if (item.Header->BufferLength - item.Copied >= frameBytes_)
                return;
            Post(WaveOutNotification::Done, item.Header);
            queue_.pop_front();
        }
    }

    void Fail(WaveResult code)
    {
        std::lock_guard lock(mutex_);
        if (failure_ != kWaveOk)
            return;
        failure_ = code;
        HandBackAllLocked();
        DropRingLocked();
        if (closing_)
            PostCloseLocked();
    }

    // Connection thread, every few milliseconds.
    static void FeedTimer(void* data, uint64_t)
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
        if (!self->closing_)
            return;
        uint32_t index = 0;
        const bool empty = spa_ringbuffer_get_read_index(&self->ring_, &index) <= 0 &&
                           self->skipTo_.load(std::memory_order_acquire) == kNoSkip;
        if (empty || self->failure_ != kWaveOk || MonotonicNanoseconds() > self->closeDeadline_)
            self->PostCloseLocked();
    }

    static void CoreError(void* data, uint32_t id, int, int res, const char*)
    {
        if (id == PW_ID_CORE && res == -EPIPE)
            static_cast<PipeWireStream*>(data)->Fail(kPipeWireLost);
    }

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        if (state == PW_STREAM_STATE_ERROR)
            static_cast<PipeWireStream*>(data)->Fail(kPipeWireLost);
    }

    static void IoChanged(void* data, uint32_t id, void* area, uint32_t)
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
    static uint32_t FrameOf(int64_t at, int64_t cycleNs, uint32_t frames)
    {
        return at <= cycleNs ? 0 : frames;
    }

    // Data thread: silence, or frames from the ring while audible.
    void FillSpan(uint8_t* dst, uint32_t frames, bool audible)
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
    int64_t DeviceDelayNs() const
    {
        int64_t now = 0;
        int64_t delay = 0;
        return StreamTiming(stream_, now, delay) ? delay : 0;
    }

    static void Process(void* data)
    {
        static_cast<PipeWireStream*>(data)->ProcessCycle();
    }

    // Data thread: no allocation, no lock, no system call.
    void ProcessCycle()
    {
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
                    const int64_t first = cycleNs + static_cast<int64_t>(cursor) * kNanos / format_.SamplesPerSec;
                    firstSampleNs_.store(first, std::memory_order_release);
                    firstFrameAtDevice_.store(first + DeviceDelayNs(), std::memory_order_release);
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

    const std::string target_;
    const WaveFormat format_;
    const std::chrono::milliseconds standby_;
    QObject* receiver_;  // set on the GUI thread under mutex_, or while nothing posts
    const uint32_t frameBytes_;
    const uint32_t ringSize_;
    const std::unique_ptr<uint8_t[]> ringData_;
    const uint8_t silence_;

    Connection connection_;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    spa_source* feeder_ = nullptr;

    // GUI thread only.
    bool closed_ = false;

    // Connection thread only.
    bool feederRaised_ = false;

    // Writer side of the ring and the queue, under mutex_ (GUI and
    // connection threads; never the data thread).
    mutable std::mutex mutex_;
    std::deque<Item> queue_;
    WaveResult failure_ = kWaveOk;
    bool pausedWanted_ = false;
    bool closePosted_ = false;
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
    std::atomic<bool> pulled_{false};
    std::atomic<bool> written_{false};

    // Data thread only.
    bool started_ = false;
    bool paused_ = false;
};

// What an open hands out. The stream goes back to the service when the
// device is done with it.
class PipeWireDevice final : public WaveOutDevice {
public:
    PipeWireDevice(std::unique_ptr<PipeWireStream> stream, PipeWireWaveOut& service)
        : stream_(std::move(stream)), service_(service)
    {
    }

    ~PipeWireDevice() override
    {
        if (!stream_->Closed())
            stream_->Close();
        stream_->Finish();
        service_.Keep(std::move(stream_));
    }

    WaveResult Prepare(WaveHeader* header) override { return stream_->Prepare(header); }
    WaveResult Write(WaveHeader* header) override { return stream_->Write(header); }
    WaveResult Pause() override { return stream_->Pause(); }
    WaveResult Restart() override { return stream_->Restart(); }
    WaveResult Reset() override { return stream_->Reset(); }
    WaveResult Unprepare(WaveHeader* header) override { return stream_->Unprepare(header); }
    WaveResult Close() override { return stream_->Close(); }
    void Finish() override { stream_->Finish(); }
    WaveResult Failure() const override { return stream_->Failure(); }
    std::optional<StreamClock> Clock() const override { return stream_->Clock(); }
    WaveResult Hold() override { return stream_->Hold(); }
    WaveResult StartAt(int64_t ns) override { return stream_->StartAt(ns); }
    WaveResult PauseAt(bool paused, int64_t ns) override { return stream_->PauseAt(paused, ns); }
    bool Pulled() const override { return stream_->Pulled(); }

    PipeWireTiming Timing() const { return stream_->Timing(); }

private:
    std::unique_ptr<PipeWireStream> stream_;
    PipeWireWaveOut& service_;
};

PipeWireWaveOut::PipeWireWaveOut(std::chrono::milliseconds standby) : standby_(standby)
{
    std::vector<PipeWireNode> nodes;
    available_ = ListPipeWireNodes(nodes);
    for (PipeWireNode& node : nodes)
        if (node.MediaClass == kAudioSink)
            sinks_.push_back(std::move(node));
}

WaveResult PipeWireWaveOut::Open(int deviceId, const WaveFormat& format, int32_t bufferBytes,
                                 QObject* receiver, std::unique_ptr<WaveOutDevice>& device)
{
    std::string target;
    if (deviceId >= 0 && static_cast<size_t>(deviceId) < sinks_.size())
        target = sinks_[static_cast<size_t>(deviceId)].Name;
    else if (deviceId != -1)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    std::unique_ptr<PipeWireStream> stream = std::move(resting_);
    // One that cannot be taken up (it left the graph, or its daemon went)
    // goes, and a new stream is made.
    if (!stream || !stream->Serves(target, format, bufferBytes) || stream->Reopen(receiver) != kWaveOk) {
        stream.reset();
        stream = std::make_unique<PipeWireStream>(std::move(target), format, bufferBytes, receiver, standby_);
        if (const WaveResult code = stream->Start(); code != kWaveOk)
            return code;
    }
    device = std::make_unique<PipeWireDevice>(std::move(stream), *this);
    return kWaveOk;
}

PipeWireWaveOut::~PipeWireWaveOut() = default;

void PipeWireWaveOut::Keep(std::unique_ptr<PipeWireStream> stream)
{
    resting_ = std::move(stream);
}

std::string PipeWireWaveOut::ErrorText(WaveResult code) const
{
    return SoundErrorText(code).value_or(spa_strerror(code));
}

std::vector<std::string> PipeWireWaveOut::DeviceNames() const
{
    std::vector<std::string> names;
    for (const PipeWireNode& sink : sinks_)
        names.push_back(sink.Description);
    return names;
}

bool PipeWireTimingOf(const WaveOutDevice& device, PipeWireTiming& out)
{
    const auto* pipewire = dynamic_cast<const PipeWireDevice*>(&device);
    if (!pipewire)
        return false;
    out = pipewire->Timing();
    return true;
}

}  // namespace orv
