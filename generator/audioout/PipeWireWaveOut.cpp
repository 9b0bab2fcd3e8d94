/*
 * Opens playback devices on PipeWire. The constructor lists the daemon's audio sinks once. Open
 * turns a device index into a sink name, then either takes up the resting stream, if it serves the
 * same sink, format and buffer size, or starts a new one. Each opened stream is wrapped in a
 * PipeWireDevice. That device's destructor hands the stream back through Keep, and since resting_
 * holds a single pointer, at most one stream rests at a time. PipeWireTimingOf reads timing only
 * from devices of this type.
 */
#include "generator/audioout/PipeWireWaveOut.h"

#include <spa/utils/result.h>

#include <cerrno>

#include "generator/audioout/OutputEngine.h"
#include "generator/audioout/PipeWireStream.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

// What an open hands out. The stream goes back to the service when the
// device is done with it.
class PipeWireDevice final : public OutputDevice {
public:
    PipeWireDevice(std::unique_ptr<PipeWireStream> stream, PipeWireWaveOut& service)
        : OutputDevice(*stream), stream_(std::move(stream)), service_(service)
    {
    }

    ~PipeWireDevice() override
    {
        // The stream is handed back only after CloseAndFinish has run. Keep then replaces any
        // stream that was resting before, and that older stream is destroyed.
        CloseAndFinish();
        service_.Keep(std::move(stream_));
    }

    void Finish() override
    {
        // PipeWireStream takes Finish only after Close, so closed_ (kept by OutputDevice) gates
        // it.
        if (closed_)
            stream_->Finish();
    }

    std::optional<StreamClock> Clock() const override { return stream_->Clock(); }

    // Once the device is closed, the three verbs below answer -EBADFD without reaching the stream.
    WaveResult Hold() override
    {
        if (closed_)
            return -EBADFD;
        stream_->Hold();
        return kWaveOk;
    }

    WaveResult StartAt(int64_t ns) override
    {
        if (closed_)
            return -EBADFD;
        stream_->StartAt(ns);
        return kWaveOk;
    }

    WaveResult PauseAt(bool paused, int64_t ns) override
    {
        if (closed_)
            return -EBADFD;
        stream_->PauseAt(paused, ns);
        return kWaveOk;
    }

    bool Pulled() const override { return stream_->Pulled(); }

    PipeWireTiming Timing() const { return stream_->Timing(); }

private:
    // A plain pause switches with the next graph cycle, because kNow is earlier than the start of
    // any cycle.
    WaveResult PauseOutput(bool paused) override { return PauseAt(paused, PipeWireStream::kNow); }

    WaveResult ResetOutput() override
    {
        stream_->Reset();
        return kWaveOk;
    }

    void CloseOutput() override { stream_->Close(); }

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
    // An id of -1 leaves target empty, which selects the default sink. Any other id outside sinks_
    // fails with -ENODEV, before receiver is checked.
    if (deviceId >= 0 && static_cast<size_t>(deviceId) < sinks_.size())
        target = sinks_[static_cast<size_t>(deviceId)].Name;
    else if (deviceId != -1)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    // Moving resting_ out empties it, so a stream that cannot serve this open is destroyed here
    // rather than kept.
    std::unique_ptr<PipeWireStream> stream = std::move(resting_);
    // One that cannot be taken up (it left the graph, or its daemon went)
    // goes, and a new stream is made.
    if (!stream || !stream->Serves(target, format, bufferBytes) || stream->Reopen(receiver) != kWaveOk) {
        stream.reset();
        stream = std::make_unique<PipeWireStream>(std::move(target), format, bufferBytes, receiver, standby_);
        // If Start fails, the new stream is destroyed and device is left as it was.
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
    // Codes the sound system names get its text. Any other code goes to spa_strerror as a negative
    // errno.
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
    // Only Open makes PipeWireDevice objects, so this cast tells its devices apart from those of
    // other services.
    const auto* pipewire = dynamic_cast<const PipeWireDevice*>(&device);
    if (!pipewire)
        return false;
    out = pipewire->Timing();
    return true;
}

}  // namespace orv
