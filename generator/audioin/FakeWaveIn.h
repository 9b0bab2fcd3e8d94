#pragma once
// A deterministic wave-in service for tests: it records every call in order
// and fills the oldest queued buffer only when the test asks, from the bytes
// the test fed it, posting the notifications a real device would.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "generator/audioin/WaveIn.h"

namespace orv {

class FakeWaveIn : public WaveInService {
public:
    WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                    std::unique_ptr<WaveInDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override { return Devices; }
    bool Listed(int deviceId) const override
    {
        return deviceId >= 0 && std::find(Unlisted.begin(), Unlisted.end(), deviceId) == Unlisted.end();
    }

    void FailOpen(WaveResult code) { openFailure_ = code; }
    // Bytes the device "records", in order; silence once they run out.
    void Feed(const std::vector<uint8_t>& bytes);

    // While started: fills the oldest queued buffer and posts its Data.
    // False when nothing is queued, recording is stopped or it is closed.
    bool CompleteOne();
    // While started with no buffer queued: frames are lost.
    void Overrun(uint64_t frames);
    // The device is lost: queued buffers come back, then Failure.
    void Fail(WaveResult code);
    // What the open device reports as its Clock.
    void SetClock(std::optional<StreamClock> clock) { clock_ = clock; }

    // "Open", "AddBuffer", "Start", "Stop", "Reset", "Close" in call order.
    const std::vector<std::string>& Calls() const { return calls_; }
    int QueuedCount() const { return static_cast<int>(queue_.size()); }
    bool IsOpen() const { return open_; }
    bool IsStarted() const { return started_; }
    // Frames handed back filled since the open.
    uint64_t RecordedFrames() const { return recordedBytes_ / std::max<uint16_t>(lastFormat_.BlockAlign, 1); }
    int LastDeviceId() const { return lastDeviceId_; }
    const WaveFormat& LastFormat() const { return lastFormat_; }

    std::vector<std::string> Devices{"Fake input"};
    // The devices a measurement's list leaves out, as it does ALSA's plug-ins.
    std::vector<int> Unlisted;

private:
    class Device;
    friend class Device;

    WaveResult AddBuffer(WaveHeader* header);
    WaveResult Start();
    WaveResult Stop();
    WaveResult Reset();
    WaveResult Close();
    void HandBackAll();

    std::vector<std::string> calls_;
    std::deque<WaveHeader*> queue_;
    std::deque<uint8_t> fed_;
    QObject* receiver_ = nullptr;
    bool open_ = false;
    bool started_ = false;
    uint64_t recordedBytes_ = 0;
    int lastDeviceId_ = 0;
    WaveFormat lastFormat_;
    std::optional<StreamClock> clock_;
    WaveResult openFailure_ = kWaveOk;
};

}  // namespace orv
