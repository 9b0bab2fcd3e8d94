#pragma once
// A deterministic wave-in service for tests: it records every call in order
// and fills the oldest queued buffer only when the test asks, from the bytes
// the test fed it, posting the notifications a real device would.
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

    // "Open", "AddBuffer", "Start", "Stop", "Reset", "Close" in call order.
    const std::vector<std::string>& Calls() const { return calls_; }
    int QueuedCount() const { return static_cast<int>(queue_.size()); }
    bool IsOpen() const { return open_; }
    bool IsStarted() const { return started_; }
    int LastDeviceId() const { return lastDeviceId_; }
    const WaveFormat& LastFormat() const { return lastFormat_; }

    std::vector<std::string> Devices{"Fake input"};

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
    int lastDeviceId_ = 0;
    WaveFormat lastFormat_;
    WaveResult openFailure_ = kWaveOk;
};

}  // namespace orv
