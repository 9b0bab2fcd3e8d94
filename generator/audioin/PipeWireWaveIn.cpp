#include "generator/audioin/PipeWireWaveIn.h"

#include <pipewire/pipewire.h>
#include <spa/node/io.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/ringbuffer.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "common/MonotonicClock.h"
#include "generator/audioin/CaptureDevice.h"
#include "generator/audioin/CaptureRing.h"
#include "generator/soundsystem/PipeWireConnection.h"
#include "generator/soundsystem/PipeWireGraph.h"
#include "generator/soundsystem/SoundErrors.h"
#include "generator/soundsystem/RealTime.h"

namespace orv {

namespace {

class PipeWireCapture final : public CaptureDevice {
public:
    PipeWireCapture(PipeWireInput input, const WaveFormat& format, QObject* receiver)
        : CaptureDevice(format, receiver), input_(std::move(input))
    {
    }
    ~PipeWireCapture() override { Join(); }

private:
    WaveResult OpenSource() override
    {
        const bool isFloat = format_.FormatTag == kFormatFloat && format_.BitsPerSample == 32;
        const bool isPcm = format_.FormatTag == kFormatPcm && format_.BitsPerSample == 16;
        if ((!isFloat && !isPcm) || format_.Channels > SPA_AUDIO_MAX_CHANNELS)
            return -EINVAL;
        InitPipeWire();
        // One second of room: the device thread empties the ring every few
        // milliseconds, so only a stalled caller loses frames.
        ring_.resize(std::bit_ceil(static_cast<size_t>(format_.SamplesPerSec) * frameBytes_));
        spa_ringbuffer_init(&ringState_);

        loop_ = pw_thread_loop_new("orv-capture", nullptr);
        if (!loop_)
            return -errno;
        const PipeWireStreamIdentity id = StreamIdentity();
        pw_properties* props =
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                              "Production", PW_KEY_APP_NAME, id.AppName.c_str(), PW_KEY_APP_ICON_NAME,
                              id.IconName.c_str(), PW_KEY_NODE_DESCRIPTION, "Orvana recording", nullptr);
        if (!input_.Target.empty())
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, input_.Target.c_str());
        if (input_.Monitor)
            pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireCapture::StateChanged;
            e.io_changed = &PipeWireCapture::IoChanged;
            e.process = &PipeWireCapture::Process;
            return e;
        }();
        stream_ =
            pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "Orvana recording", props, &events, this);
        if (!stream_) {
            const int code = errno;
            DestroyLoop();
            return code == ECONNREFUSED || code == ENOENT || code == EHOSTDOWN || code == 0
                       ? kPipeWireNoDaemon
                       : -code;
        }

        uint8_t podBuffer[1024];
        const spa_pod* params[1] = {StreamFormatParam(isFloat ? SPA_AUDIO_FORMAT_F32 : SPA_AUDIO_FORMAT_S16,
                                                      format_.SamplesPerSec, format_.Channels, podBuffer)};

        if (pw_thread_loop_start(loop_) < 0) {
            DestroyLoop();
            return -EAGAIN;
        }
        pw_thread_loop_lock(loop_);
        // A named device is recorded or none: the session manager must not
        // move the stream to another one when it goes, and its going ends
        // the recording. The default input follows whatever is the default.
        auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                  PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
        if (!input_.Target.empty())
            flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_DONT_RECONNECT);
        int code = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
        if (code >= 0 && !input_.Target.empty())
            code = WatchTarget();
        // Connected once the stream settles; a silent daemon gets a bound.
        while (code >= 0 && state_ == PW_STREAM_STATE_CONNECTING) {
            if (pw_thread_loop_timed_wait(loop_, 3) != 0)
                code = -ETIMEDOUT;
        }
        if (code >= 0 && state_ == PW_STREAM_STATE_ERROR)
            code = kPipeWireNoDaemon;
        pw_thread_loop_unlock(loop_);
        if (code < 0) {
            DestroyLoop();
            return code;
        }
        // At normal priority a busy machine keeps the process callback from
        // its graph cycles, and the graph drops what it would have brought.
        if (pw_core* core = pw_stream_get_core(stream_))
            RaiseLoop(pw_data_loop_get_loop(pw_context_get_data_loop(pw_core_get_context(core))),
                      kGraphPriority);
        return kWaveOk;
    }

    void CloseSource() override { DestroyLoop(); }

    WaveResult StartSource() override
    {
        if (const WaveResult failure = failure_.load(); failure != kWaveOk)
            return failure;
        // What came before the start is not part of the recording.
        pw_thread_loop_lock(loop_);
        spa_ringbuffer_init(&ringState_);
        lostFrames_.store(0);
        clockKnown_.store(false);
        restarted_.store(true);
        const int code = pw_stream_set_active(stream_, true);
        pw_thread_loop_unlock(loop_);
        return code < 0 ? code : kWaveOk;
    }

    void StopSource() override
    {
        pw_thread_loop_lock(loop_);
        pw_stream_set_active(stream_, false);
        pw_thread_loop_unlock(loop_);
    }

    long ReadSource(uint8_t* dest, unsigned long frames, uint64_t& lost) override
    {
        lost += lostFrames_.exchange(0);
        if (const WaveResult failure = failure_.load(); failure != kWaveOk)
            return failure;
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&ringState_, &index);
        const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(std::max(filled, 0)) / frameBytes_,
                                                  static_cast<uint32_t>(frames)) *
                               frameBytes_;
        if (bytes == 0)
            return 0;
        spa_ringbuffer_read_data(&ringState_, ring_.data(), static_cast<uint32_t>(ring_.size()),
                                 index & static_cast<uint32_t>(ring_.size() - 1), dest, bytes);
        spa_ringbuffer_read_update(&ringState_, static_cast<int32_t>(index + bytes));
        return bytes / frameBytes_;
    }

    long DropSource(uint64_t& lost) override
    {
        lost += lostFrames_.exchange(0);
        if (const WaveResult failure = failure_.load(); failure != kWaveOk)
            return failure;
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&ringState_, &index);
        const uint32_t frames = static_cast<uint32_t>(std::max(filled, 0)) / frameBytes_;
        spa_ringbuffer_read_update(&ringState_, static_cast<int32_t>(index + frames * frameBytes_));
        return frames;
    }

    // From the graph's timing of the latest cycle: when the first frame it
    // brought entered, and how far the next read lies beyond that frame.
    std::optional<int64_t> SourceTime() override
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const uint32_t before = clockSeq_.load(std::memory_order_acquire);
            const bool known = clockKnown_.load(std::memory_order_relaxed);
            const uint32_t at = clockIndex_.load(std::memory_order_relaxed);
            const int64_t ns = clockNs_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) != 0 || clockSeq_.load(std::memory_order_relaxed) != before)
                continue;
            if (!known)
                return std::nullopt;
            uint32_t index = 0;
            spa_ringbuffer_get_read_index(&ringState_, &index);
            const auto frames = static_cast<int64_t>(static_cast<int32_t>(index - at)) / frameBytes_;
            return ns + frames * 1000000000 / std::max<int64_t>(format_.SamplesPerSec, 1);
        }
        return std::nullopt;
    }

    void WaitSource(int wakeFd) override
    {
        // The callback makes no system call to wake this thread: it looks
        // again a millisecond after the next graph cycle is due, and every
        // 5 ms before the first cycle tells when that is or while a cycle is
        // overdue.
        constexpr int64_t kPollMs = 5;
        constexpr int64_t kLongestWaitMs = 100;
        int64_t timeoutMs = kPollMs;
        if (const int64_t due = nextCycleNs_.load(std::memory_order_relaxed); due > 0) {
            const int64_t left = (due - MonotonicNanoseconds()) / 1000000;
            if (left >= 0)
                timeoutMs = std::min(left + 1, kLongestWaitMs);
        }
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(timeoutMs));
    }

    // With the loop's lock held, once the stream is connected (its core
    // exists from then on).
    int WatchTarget()
    {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &PipeWireCapture::NodeAdded;
            e.global_remove = &PipeWireCapture::NodeRemoved;
            return e;
        }();
        pw_core* core = pw_stream_get_core(stream_);
        if (!core)
            return -EIO;
        registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (!registry_)
            return -ENOMEM;
        pw_registry_add_listener(registry_, &registryListener_, &events, this);
        return 0;
    }

    void DestroyLoop()
    {
        if (loop_)
            pw_thread_loop_stop(loop_);
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        registry_ = nullptr;
        if (stream_)
            pw_stream_destroy(stream_);
        stream_ = nullptr;
        if (loop_)
            pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    // The first failure is the one told.
    void Fail(WaveResult code)
    {
        WaveResult none = kWaveOk;
        failure_.compare_exchange_strong(none, code);
    }

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        self->state_ = state;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->Fail(kPipeWireLost);
        pw_thread_loop_signal(self->loop_, false);
    }

    static void NodeAdded(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                          const spa_dict* props)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && name && self->input_.Target == name)
            self->targetNode_ = id;
    }

    static void NodeRemoved(void* data, uint32_t id)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        if (id == self->targetNode_)
            self->Fail(kDeviceRemoved);
    }

    static void IoChanged(void* data, uint32_t id, void* area, uint32_t)
    {
        if (id == SPA_IO_Position)
            static_cast<PipeWireCapture*>(data)->position_.store(static_cast<spa_io_position*>(area),
                                                                 std::memory_order_release);
    }

    // PipeWire's real-time thread: each cycle must begin where the previous
    // one ended on the graph's clock; a cycle that did not reach this
    // stream, or one that came twice, leaves the recording without frames
    // or with frames twice, which counts as lost.
    void CheckSequence()
    {
        const spa_io_position* position = position_.load(std::memory_order_acquire);
        if (restarted_.exchange(false, std::memory_order_acq_rel))
            sequenced_ = false;
        if (!position || (position->clock.flags & SPA_IO_CLOCK_FLAG_FREEWHEEL) != 0)
            return;
        const spa_io_clock& clock = position->clock;
        if (sequenced_ && clock.position != nextPosition_) {
            const uint64_t ticks = clock.position > nextPosition_ ? clock.position - nextPosition_
                                                                  : nextPosition_ - clock.position;
            const uint64_t frames =
                clock.rate.denom == 0 ? 1 : ticks * format_.SamplesPerSec * clock.rate.num / clock.rate.denom;
            lostFrames_.fetch_add(std::max<uint64_t>(frames, 1));
        }
        nextPosition_ = clock.position + clock.duration;
        sequenced_ = true;
        if (clock.rate.denom != 0)
            nextCycleNs_.store(static_cast<int64_t>(clock.nsec) + static_cast<int64_t>(clock.duration) *
                                                                      1000000000 * clock.rate.num /
                                                                      clock.rate.denom,
                               std::memory_order_relaxed);
    }

    // PipeWire's real-time thread: copies into the ring, nothing else.
    static void Process(void* data)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer)
            return;
        self->CheckSequence();
        const spa_data& d = buffer->buffer->datas[0];
        if (d.data && d.chunk) {
            const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            const uint32_t ringSize = static_cast<uint32_t>(self->ring_.size());
            if (const std::optional<uint32_t> index = RingRoomFor(self->ringState_, ringSize, size)) {
                spa_ringbuffer_write_data(&self->ringState_, self->ring_.data(), ringSize,
                                          *index & (ringSize - 1),
                                          static_cast<const uint8_t*>(d.data) + offset, size);
                self->Stamp(*index);
                spa_ringbuffer_write_update(&self->ringState_, static_cast<int32_t>(*index + size));
            } else {
                self->lostFrames_.fetch_add(size / self->frameBytes_);
            }
        }
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    // PipeWire's real-time thread: the cycle's time, less the delay from the
    // device, is when the frame at ring index entered.
    void Stamp(uint32_t index)
    {
        int64_t now = 0;
        int64_t delay = 0;
        if (!StreamTiming(stream_, now, delay) || now == 0)
            return;
        const uint32_t seq = clockSeq_.load(std::memory_order_relaxed);
        clockSeq_.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        clockIndex_.store(index, std::memory_order_relaxed);
        clockNs_.store(now - delay, std::memory_order_relaxed);
        clockKnown_.store(true, std::memory_order_relaxed);
        clockSeq_.store(seq + 2, std::memory_order_release);
    }

    const PipeWireInput input_;
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;
    std::vector<uint8_t> ring_;
    spa_ringbuffer ringState_{};
    std::atomic<uint64_t> lostFrames_{0};
    std::atomic<WaveResult> failure_{kWaveOk};
    // The loop's thread only: the named device's node, watched for its removal.
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    uint32_t targetNode_ = SPA_ID_INVALID;
    std::atomic<spa_io_position*> position_{nullptr};
    std::atomic<bool> restarted_{false};
    std::atomic<int64_t> nextCycleNs_{0};  // when the next graph cycle is due, monotonic
    // PipeWire's real-time thread only: where the next cycle must begin.
    bool sequenced_ = false;
    uint64_t nextPosition_ = 0;
    // The latest cycle's pairing, written by the real-time thread under a
    // sequence count (odd while it writes), so that reading never blocks it.
    std::atomic<uint32_t> clockSeq_{0};
    std::atomic<bool> clockKnown_{false};
    std::atomic<uint32_t> clockIndex_{0};
    std::atomic<int64_t> clockNs_{0};
};

}  // namespace

PipeWireWaveIn::PipeWireWaveIn()
{
    std::vector<PipeWireNode> nodes;
    available_ = ListPipeWireNodes(nodes);
    // The sources, then the sinks as monitors, each in the daemon's order.
    for (const PipeWireNode& node : nodes)
        if (node.MediaClass == kAudioSource)
            inputs_.push_back({node.Name, false, node.Description});
    for (const PipeWireNode& node : nodes)
        if (node.MediaClass == kAudioSink)
            inputs_.push_back({node.Name, true, "Monitor of " + node.Description});
}

WaveResult PipeWireWaveIn::Open(int deviceId, const WaveFormat& format, QObject* receiver,
                                std::unique_ptr<WaveInDevice>& device)
{
    if (deviceId == -1)
        return OpenNode({}, format, receiver, device);
    if (deviceId < 0 || static_cast<size_t>(deviceId) >= inputs_.size())
        return -ENODEV;
    return OpenNode(inputs_[static_cast<size_t>(deviceId)], format, receiver, device);
}

WaveResult PipeWireWaveIn::OpenNode(const PipeWireInput& input, const WaveFormat& format, QObject* receiver,
                                    std::unique_ptr<WaveInDevice>& device)
{
    if (!receiver)
        return -EINVAL;
    return LaunchCapture<PipeWireCapture>(device, input, format, receiver);
}

std::string PipeWireWaveIn::ErrorText(WaveResult code) const
{
    return SoundErrorText(code).value_or(std::strerror(-code));
}

std::vector<std::string> PipeWireWaveIn::DeviceNames() const
{
    std::vector<std::string> names;
    for (const PipeWireInput& input : inputs_)
        names.push_back(input.Description);
    return names;
}

}  // namespace orv
