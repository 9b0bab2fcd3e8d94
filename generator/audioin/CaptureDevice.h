#pragma once
// What every threaded recording backend shares: a thread of its own that
// alone touches the sound system, takes the caller's commands in order, fills
// the queued buffers and posts the notifications. A backend supplies the few
// operations on its source, all called on that thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "generator/audioin/WaveIn.h"

namespace orv {

class CaptureDevice : public WaveInDevice {
public:
    CaptureDevice(const WaveFormat& format, QObject* receiver);
    ~CaptureDevice() override;

    // Starts the thread, which opens the source; returns the open's result.
    // On success the Open notification is posted.
    WaveResult Launch();

    WaveResult AddBuffer(WaveHeader* header) override;
    WaveResult Start() override;
    WaveResult Stop() override;
    WaveResult Reset() override;
    WaveResult Close() override;
    std::optional<StreamClock> Clock() const override;

protected:
    // The derived destructor calls this first, so that the thread no longer
    // uses the source when the derived members go.
    void Join();

    virtual WaveResult OpenSource() = 0;
    virtual void CloseSource() = 0;
    virtual WaveResult StartSource() = 0;
    virtual void StopSource() = 0;
    // Reads up to frames frames into dest: how many were read (0: none yet),
    // or a negative code when the source is lost. lost grows by the frames
    // the source itself dropped (1 when it cannot tell how many).
    virtual long ReadSource(uint8_t* dest, unsigned long frames, uint64_t& lost) = 0;
    // With no buffer queued: drops what the source holds and returns how
    // many frames that was. A source that can wait returns 0.
    virtual long DropSource(uint64_t& lost) = 0;
    // Blocks until the source may have data or wakeFd is readable.
    virtual void WaitSource(int wakeFd) = 0;
    // Right after a read: when the frame the next read returns entered the
    // source, on CLOCK_MONOTONIC; nothing when the source cannot tell.
    virtual std::optional<int64_t> SourceTime() { return std::nullopt; }

    const WaveFormat format_;
    const unsigned frameBytes_;

private:
    enum class Command { Start, Stop, Reset, Close };

    WaveResult Send(Command command);
    void Wake();
    void Run(std::promise<WaveResult>* opened);
    bool RunCommands(std::unique_lock<std::mutex>& lock);
    void HandBack(WaveHeader* header);
    void HandBackAll();
    void Report(uint64_t lost);

    QObject* const receiver_;

    // Caller's thread only.
    bool closed_ = false;
    std::thread thread_;
    int wakeFd_ = -1;

    // Capture thread only.
    bool running_ = false;
    bool failed_ = false;
    uint32_t offset_ = 0;    // bytes filled in the front buffer
    uint64_t recorded_ = 0;  // frames read into buffers since the start

    // Shared, under mutex_.
    mutable std::mutex mutex_;
    std::deque<WaveHeader*> queue_;
    std::deque<Command> commands_;
    std::optional<StreamClock> clock_;
};

// Creates a backend's device and launches it; device is set on success only.
template <class Device, class... Args>
WaveResult LaunchCapture(std::unique_ptr<WaveInDevice>& device, Args&&... args)
{
    auto opened = std::make_unique<Device>(std::forward<Args>(args)...);
    const WaveResult code = opened->Launch();
    if (code < 0)
        return code;
    device = std::move(opened);
    return kWaveOk;
}

}  // namespace orv
