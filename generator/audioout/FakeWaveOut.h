#pragma once
// A deterministic wave-out service for tests: it records every call in
// order, keeps written buffers queued until the test completes them one at a
// time, and posts the same notifications a real device would.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generator/audioout/WaveOut.h"

namespace orv {

class FakeWaveOut : public WaveOutService {
public:
    WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                    std::unique_ptr<WaveOutDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override { return Devices; }

    // The next Open fails with code.
    void FailOpen(WaveResult code) { openFailure_ = code; }
    // Every Open in this sample format fails with code, as a device that
    // cannot play it.
    void RefuseFormat(uint16_t formatTag, uint16_t bitsPerSample, WaveResult code)
    {
        refused_.push_back({formatTag, bitsPerSample, code});
    }
    // Every Prepare fails with code.
    void FailPrepare(WaveResult code) { prepareFailure_ = code; }
    // The nth Write (counted from 1 in each open) fails with code.
    void FailWrite(int nth, WaveResult code) { writeFailures_[nth] = code; }
    void SetErrorText(WaveResult code, std::string text) { texts_[code] = std::move(text); }
    // The open device fails with code now: it hands back what is queued,
    // refuses further writes and reports code as its Failure.
    void FailDevice(WaveResult code);
    // What the open device reports as its Clock.
    void SetClock(std::optional<StreamClock> clock) { clock_ = clock; }

    // Plays the oldest queued buffer and posts its Done. False when nothing
    // is queued, the device is paused or it is closed.
    bool CompleteOne();

    // "Open", "Prepare", "Write", "Pause", "Restart", "Reset", "Unprepare",
    // "Close", in the order the device saw them.
    const std::vector<std::string>& Calls() const { return calls_; }
    int Count(const std::string& call) const;
    // The bytes of every written buffer, in write order.
    const std::vector<std::vector<uint8_t>>& Written() const { return written_; }
    const std::vector<WaveHeader*>& WrittenHeaders() const { return writtenHeaders_; }
    int QueuedCount() const { return static_cast<int>(queue_.size()); }
    bool IsOpen() const { return open_; }
    bool IsPaused() const { return paused_; }
    int OpenCount() const { return opens_; }
    int LastDeviceId() const { return lastDeviceId_; }
    const WaveFormat& LastFormat() const { return lastFormat_; }
    int32_t LastBufferBytes() const { return lastBufferBytes_; }

    std::vector<std::string> Devices{"Fake device"};

private:
    struct Refusal {
        uint16_t FormatTag;
        uint16_t BitsPerSample;
        WaveResult Code;
    };
    std::vector<Refusal> refused_;

    class Device;
    friend class Device;

    WaveResult Prepare(WaveHeader* header);
    WaveResult Write(WaveHeader* header);
    WaveResult Pause();
    WaveResult Restart();
    WaveResult Reset();
    WaveResult Unprepare(WaveHeader* header);
    WaveResult Close();
    void Post(WaveOutNotification what, WaveHeader* header);

    std::vector<std::string> calls_;
    std::vector<std::vector<uint8_t>> written_;
    std::vector<WaveHeader*> writtenHeaders_;
    std::deque<WaveHeader*> queue_;
    QObject* receiver_ = nullptr;
    bool open_ = false;
    bool paused_ = false;
    int opens_ = 0;
    int writesThisOpen_ = 0;
    int lastDeviceId_ = 0;
    WaveFormat lastFormat_;
    int32_t lastBufferBytes_ = 0;
    std::optional<StreamClock> clock_;
    WaveResult openFailure_ = kWaveOk;
    WaveResult deviceFailure_ = kWaveOk;  // of the current open
    WaveResult prepareFailure_ = kWaveOk;
    std::map<int, WaveResult> writeFailures_;
    std::map<WaveResult, std::string> texts_;
};

}  // namespace orv
