/*
 * Implements a scripted wave-out service for tests. Open records its arguments, applies a one-shot
 * or per-format failure, resets the per-open state and hands out a Device bound to the current
 * open count. A Device reaches the service's private verbs only while its own open is current and
 * still open; any other call is logged as "<call> after close" and answers -9. Written headers
 * wait in queue_ until CompleteOne, Reset, Close or FailDevice posts their Done, oldest first, to
 * the receiver given at Open.
 */
#include "generator/audioout/FakeWaveOut.h"

#include <algorithm>

namespace orv {

// Forwards to the service while its open lasts; calls after Close are
// recorded and refused.
class FakeWaveOut::Device : public WaveOutDevice {
public:
    // open is opens_ at creation; each later Open increments opens_, so a handle from an earlier
    // open stops matching even while the service is open again.
    Device(FakeWaveOut& owner, int open) : owner_(owner), open_(open) {}
    WaveResult Prepare(WaveHeader* h) override { return Live("Prepare") ? owner_.Prepare(h) : kClosed; }
    WaveResult Write(WaveHeader* h) override { return Live("Write") ? owner_.Write(h) : kClosed; }
    WaveResult Pause() override { return Live("Pause") ? owner_.Pause() : kClosed; }
    WaveResult Restart() override { return Live("Restart") ? owner_.Restart() : kClosed; }
    WaveResult Reset() override { return Live("Reset") ? owner_.Reset() : kClosed; }
    WaveResult Unprepare(WaveHeader* h) override { return Live("Unprepare") ? owner_.Unprepare(h) : kClosed; }
    WaveResult Close() override { return Live("Close") ? owner_.Close() : kClosed; }
    // A stale handle reports no failure and no clock, not those of the open that replaced it.
    WaveResult Failure() const override { return owner_.opens_ == open_ ? owner_.deviceFailure_ : kWaveOk; }
    std::optional<StreamClock> Clock() const override
    {
        return owner_.opens_ == open_ ? owner_.clock_ : std::nullopt;
    }

private:
    static constexpr WaveResult kClosed = -9;
    // Both checks are needed: after handle 1 closes and a second Open runs, open_ is true again
    // but opens_ is 2, so handle 1 is still refused.
    bool Live(const char* call)
    {
        if (owner_.open_ && owner_.opens_ == open_)
            return true;
        owner_.calls_.push_back(std::string(call) + " after close");
        return false;
    }
    FakeWaveOut& owner_;
    int open_;
};

WaveResult FakeWaveOut::Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                             std::unique_ptr<WaveOutDevice>& device)
{
    calls_.push_back("Open");
    lastDeviceId_ = deviceId;
    lastFormat_ = format;
    lastBufferBytes_ = bufferBytes;
    // A FailOpen code is used up by this one call. A failed Open still records its arguments, but
    // leaves opens_, receiver_ and the queue as they were.
    if (openFailure_ != kWaveOk) {
        const WaveResult code = openFailure_;
        openFailure_ = kWaveOk;
        return code;
    }
    for (const Refusal& r : refused_)
        if (r.FormatTag == format.FormatTag && r.BitsPerSample == format.BitsPerSample)
            return r.Code;
    ++opens_;
    open_ = true;
    deviceFailure_ = kWaveOk;
    paused_ = false;
    // The write count restarts at every open while writeFailures_ is kept, so FailWrite(2, c)
    // fails the second Write of each open.
    writesThisOpen_ = 0;
    queue_.clear();
    receiver_ = receiver;
    device = std::make_unique<Device>(*this, opens_);
    Post(WaveOutNotification::Open, nullptr);
    return kWaveOk;
}

std::string FakeWaveOut::ErrorText(WaveResult code) const
{
    const auto it = texts_.find(code);
    // An unregistered code gets a made-up text, e.g. code 5 gives "Fake error 5".
    return it != texts_.end() ? it->second : "Fake error " + std::to_string(code);
}

bool FakeWaveOut::CompleteOne()
{
    if (!open_ || paused_ || queue_.empty())
        return false;
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    Post(WaveOutNotification::Done, header);
    return true;
}

int FakeWaveOut::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

WaveResult FakeWaveOut::Prepare(WaveHeader*)
{
    calls_.push_back("Prepare");
    return prepareFailure_;
}

void FakeWaveOut::FailDevice(WaveResult code)
{
    deviceFailure_ = code;
    // Unlike Close, open_ stays true, so the handle keeps forwarding calls. Of the verbs, only
    // Write checks deviceFailure_, and the next Open clears it.
    while (!queue_.empty()) {
        Post(WaveOutNotification::Done, queue_.front());
        queue_.pop_front();
    }
}

WaveResult FakeWaveOut::Write(WaveHeader* header)
{
    calls_.push_back("Write");
    if (deviceFailure_ != kWaveOk)
        return deviceFailure_;
    // Writes refused by a device failure are not counted, but those refused here are: with
    // FailWrite(2, c), the third Write counts as 3.
    const auto failure = writeFailures_.find(++writesThisOpen_);
    if (failure != writeFailures_.end())
        return failure->second;
    // The bytes are copied when written, so a test sees them even if the caller reuses the buffer
    // later.
    written_.emplace_back(header->Data, header->Data + header->BufferLength);
    writtenHeaders_.push_back(header);
    queue_.push_back(header);
    return kWaveOk;
}

WaveResult FakeWaveOut::Pause()
{
    calls_.push_back("Pause");
    // Pausing only stops CompleteOne; Write still queues.
    paused_ = true;
    return kWaveOk;
}

WaveResult FakeWaveOut::Restart()
{
    calls_.push_back("Restart");
    paused_ = false;
    return kWaveOk;
}

WaveResult FakeWaveOut::Reset()
{
    calls_.push_back("Reset");
    while (!queue_.empty()) {
        Post(WaveOutNotification::Done, queue_.front());
        queue_.pop_front();
    }
    return kWaveOk;
}

WaveResult FakeWaveOut::Unprepare(WaveHeader*)
{
    calls_.push_back("Unprepare");
    return kWaveOk;
}

WaveResult FakeWaveOut::Close()
{
    calls_.push_back("Close");
    while (!queue_.empty()) {
        Post(WaveOutNotification::Done, queue_.front());
        queue_.pop_front();
    }
    // Every Done is posted before Close. open_ falls only afterwards, and from then on the Device
    // refuses its calls.
    Post(WaveOutNotification::Close, nullptr);
    open_ = false;
    paused_ = false;
    return kWaveOk;
}

void FakeWaveOut::Post(WaveOutNotification what, WaveHeader* header)
{
    WaveOutEvent::Post(receiver_, what, header);
}

}  // namespace orv
