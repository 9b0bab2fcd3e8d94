#include "generator/audioin/PipeWireWaveIn.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/ringbuffer.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include "generator/audioin/CaptureDevice.h"

namespace orv {

namespace {

void InitOnce()
{
    static const bool done = (pw_init(nullptr, nullptr), true);
    (void)done;
}

std::string Property(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

// Lists the sources, then the sinks as monitors, in the daemon's order.
class InputLister {
public:
    bool List(std::vector<PipeWireInput>& inputs)
    {
        InitOnce();
        pw_main_loop* loop = pw_main_loop_new(nullptr);
        if (!loop)
            return false;
        pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
        pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
        bool answered = false;
        if (core) {
            static const pw_registry_events registryEvents = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = &InputLister::Global;
                return e;
            }();
            static const pw_core_events coreEvents = [] {
                pw_core_events e{};
                e.version = PW_VERSION_CORE_EVENTS;
                e.done = &InputLister::Done;
                e.error = &InputLister::Error;
                return e;
            }();
            loop_ = loop;
            pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
            spa_hook registryListener{};
            spa_hook coreListener{};
            if (registry) {
                pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
                pw_core_add_listener(core, &coreListener, &coreEvents, this);
                seq_ = pw_core_sync(core, PW_ID_CORE, 0);
                // A daemon that stops answering must not hold the caller.
                pw_loop* l = pw_main_loop_get_loop(loop);
                pw_loop_enter(l);
                for (int i = 0; i < 200 && !done_; ++i)
                    pw_loop_iterate(l, 10);
                pw_loop_leave(l);
                answered = done_ && !failed_;
                spa_hook_remove(&coreListener);
                spa_hook_remove(&registryListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            }
            pw_core_disconnect(core);
        }
        if (context)
            pw_context_destroy(context);
        pw_main_loop_destroy(loop);
        if (!answered)
            return false;
        inputs = std::move(sources_);
        inputs.insert(inputs.end(), monitors_.begin(), monitors_.end());
        return true;
    }

private:
    static void Global(void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto* self = static_cast<InputLister*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        const std::string kind = Property(props, PW_KEY_MEDIA_CLASS);
        PipeWireInput input{Property(props, PW_KEY_NODE_NAME), kind == "Audio/Sink",
                            Property(props, PW_KEY_NODE_DESCRIPTION)};
        if (input.Target.empty() || (kind != "Audio/Source" && kind != "Audio/Sink"))
            return;
        if (input.Description.empty())
            input.Description = input.Target;
        if (input.Monitor) {
            input.Description = "Monitor of " + input.Description;
            self->monitors_.push_back(std::move(input));
        } else {
            self->sources_.push_back(std::move(input));
        }
    }

    static void Done(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<InputLister*>(data);
        if (id == PW_ID_CORE && seq == self->seq_)
            self->done_ = true;
    }

    static void Error(void* data, uint32_t id, int, int, const char*)
    {
        auto* self = static_cast<InputLister*>(data);
        if (id == PW_ID_CORE)
            self->failed_ = self->done_ = true;
    }

    pw_main_loop* loop_ = nullptr;
    std::vector<PipeWireInput> sources_;
    std::vector<PipeWireInput> monitors_;
    int seq_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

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
        InitOnce();
        // One second of room: the device thread empties the ring every few
        // milliseconds, so only a stalled caller loses frames.
        ring_.resize(std::bit_ceil(static_cast<size_t>(format_.SamplesPerSec) * frameBytes_));
        spa_ringbuffer_init(&ringState_);

        loop_ = pw_thread_loop_new("orv-capture", nullptr);
        if (!loop_)
            return -errno;
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
            PW_KEY_APP_NAME, "Orvana", PW_KEY_APP_ICON_NAME, "org.kelvane.Orvana",
            PW_KEY_NODE_DESCRIPTION, "Orvana recording", nullptr);
        if (!input_.Target.empty())
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, input_.Target.c_str());
        if (input_.Monitor)
            pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireCapture::StateChanged;
            e.process = &PipeWireCapture::Process;
            return e;
        }();
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "Orvana recording", props, &events, this);
        if (!stream_) {
            const int code = errno;
            DestroyLoop();
            return code == ECONNREFUSED || code == ENOENT || code == EHOSTDOWN || code == 0
                       ? kCaptureNoDaemon : -code;
        }

        spa_audio_info_raw info{};
        info.format = isFloat ? SPA_AUDIO_FORMAT_F32 : SPA_AUDIO_FORMAT_S16;
        info.rate = format_.SamplesPerSec;
        info.channels = format_.Channels;
        if (format_.Channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else {
            for (uint32_t c = 0; c < info.channels; ++c)
                info.position[c] = c == 0 ? uint32_t{SPA_AUDIO_CHANNEL_FL}
                                 : c == 1 ? uint32_t{SPA_AUDIO_CHANNEL_FR}
                                          : uint32_t{SPA_AUDIO_CHANNEL_AUX0} + c;
        }
        uint8_t podBuffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

        if (pw_thread_loop_start(loop_) < 0) {
            DestroyLoop();
            return -EAGAIN;
        }
        pw_thread_loop_lock(loop_);
        int code = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                                     static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                                  PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE),
                                     params, 1);
        // Connected once the stream settles; a silent daemon gets a bound.
        while (code >= 0 && state_ == PW_STREAM_STATE_CONNECTING) {
            if (pw_thread_loop_timed_wait(loop_, 3) != 0)
                code = -ETIMEDOUT;
        }
        if (code >= 0 && state_ == PW_STREAM_STATE_ERROR)
            code = kCaptureNoDaemon;
        pw_thread_loop_unlock(loop_);
        if (code < 0) {
            DestroyLoop();
            return code;
        }
        return kWaveOk;
    }

    void CloseSource() override { DestroyLoop(); }

    WaveResult StartSource() override
    {
        if (failed_.load())
            return kCaptureLost;
        // What came before the start is not part of the recording.
        pw_thread_loop_lock(loop_);
        spa_ringbuffer_init(&ringState_);
        lostFrames_.store(0);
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
        if (failed_.load())
            return kCaptureLost;
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&ringState_, &index);
        const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(std::max(filled, 0)) / frameBytes_,
                                                  static_cast<uint32_t>(frames)) * frameBytes_;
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
        if (failed_.load())
            return kCaptureLost;
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&ringState_, &index);
        const uint32_t frames = static_cast<uint32_t>(std::max(filled, 0)) / frameBytes_;
        spa_ringbuffer_read_update(&ringState_, static_cast<int32_t>(index + frames * frameBytes_));
        return frames;
    }

    void WaitSource(int wakeFd) override
    {
        // A graph cycle lasts a few milliseconds; looking again at that pace
        // keeps the callback free of system calls.
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, 1, 5);
    }

    void DestroyLoop()
    {
        if (loop_)
            pw_thread_loop_stop(loop_);
        if (stream_)
            pw_stream_destroy(stream_);
        stream_ = nullptr;
        if (loop_)
            pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        self->state_ = state;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            self->failed_.store(true);
        pw_thread_loop_signal(self->loop_, false);
    }

    // PipeWire's real-time thread: copies into the ring, nothing else.
    static void Process(void* data)
    {
        auto* self = static_cast<PipeWireCapture*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer)
            return;
        const spa_data& d = buffer->buffer->datas[0];
        if (d.data && d.chunk) {
            const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
            const uint32_t ringSize = static_cast<uint32_t>(self->ring_.size());
            uint32_t index = 0;
            const int32_t filled = spa_ringbuffer_get_write_index(&self->ringState_, &index);
            if (filled < 0 || static_cast<uint32_t>(filled) + size > ringSize) {
                self->lostFrames_.fetch_add(size / self->frameBytes_);
            } else {
                spa_ringbuffer_write_data(&self->ringState_, self->ring_.data(), ringSize, index & (ringSize - 1),
                                          static_cast<const uint8_t*>(d.data) + offset, size);
                spa_ringbuffer_write_update(&self->ringState_, static_cast<int32_t>(index + size));
            }
        }
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    const PipeWireInput input_;
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;
    std::vector<uint8_t> ring_;
    spa_ringbuffer ringState_{};
    std::atomic<uint64_t> lostFrames_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace

PipeWireWaveIn::PipeWireWaveIn()
{
    available_ = InputLister().List(inputs_);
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
    if (code == kCaptureNoDaemon)
        return "The PipeWire sound server is not running";
    if (code == kCaptureLost)
        return "The connection to the PipeWire sound server was lost";
    return std::strerror(-code);
}

std::vector<std::string> PipeWireWaveIn::DeviceNames() const
{
    std::vector<std::string> names;
    for (const PipeWireInput& input : inputs_)
        names.push_back(input.Description);
    return names;
}

}  // namespace orv
