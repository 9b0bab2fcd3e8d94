/*
 * A test double that keeps every piece of device state in FakeWaveIn itself, so a test can inspect
 * the call log, the queue and the flags. The Device handed out only forwards each call to its
 * owner by reference, so it must not outlive the owner. Only one device is open at a time, and
 * buffers are filled only when the test calls CompleteOne.
 */
#include "generator/audioin/FakeWaveIn.h"

#include <algorithm>
#include <cerrno>

namespace orv {

class FakeWaveIn::Device final : public WaveInDevice {
public:
    explicit Device(FakeWaveIn& owner) : owner_(owner) {}
    ~Device() override
    {
        // Destroying a device that is still open closes it, which hands back its buffers and posts
        // Close.
        if (owner_.open_)
            owner_.Close();
    }
    WaveResult AddBuffer(WaveHeader* header) override { return owner_.AddBuffer(header); }
    WaveResult Start() override { return owner_.Start(); }
    WaveResult Stop() override { return owner_.Stop(); }
    WaveResult Reset() override { return owner_.Reset(); }
    WaveResult Close() override { return owner_.Close(); }

private:
    FakeWaveIn& owner_;
};

WaveResult FakeWaveIn::Open(int deviceId, const WaveFormat& format, QObject* receiver,
                            std::unique_ptr<WaveInDevice>& device)
{
    calls_.push_back("Open");
    // A code set by FailOpen is returned by the next Open only, then cleared; that Open still
    // appears in the call log.
    if (openFailure_ != kWaveOk) {
        const WaveResult code = openFailure_;
        openFailure_ = kWaveOk;
        return code;
    }
    if (open_)
        return -EBUSY;
    // -1, the default, and every index into Devices are accepted.
    if (deviceId < -1 || deviceId >= static_cast<int>(Devices.size()))
        return -ENODEV;
    receiver_ = receiver;
    open_ = true;
    started_ = false;
    lastDeviceId_ = deviceId;
    lastFormat_ = format;
    device = std::make_unique<Device>(*this);
    WaveInEvent::Post(receiver_, WaveInNotification::Open);
    return kWaveOk;
}

std::string FakeWaveIn::ErrorText(WaveResult code) const
{
    return "Fake wave-in error " + std::to_string(code);
}

void FakeWaveIn::Feed(const std::vector<uint8_t>& bytes)
{
    fed_.insert(fed_.end(), bytes.begin(), bytes.end());
}

bool FakeWaveIn::CompleteOne()
{
    if (!open_ || !started_ || queue_.empty())
        return false;
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    // A 1000-byte buffer with 600 bytes fed gets those 600 bytes, then 400 zeros, and the fed
    // bytes are used up; BytesRecorded is still the full 1000.
    const size_t taken = std::min<size_t>(header->BufferLength, fed_.size());
    std::copy_n(fed_.begin(), taken, header->Data);
    std::fill(header->Data + taken, header->Data + header->BufferLength, uint8_t{0});
    fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(taken));
    header->BytesRecorded = header->BufferLength;
    header->Flags |= kHeaderDone;
    WaveInEvent::Post(receiver_, WaveInNotification::Data, header);
    return true;
}

void FakeWaveIn::Overrun(uint64_t frames)
{
    if (open_ && started_)
        WaveInEvent::Post(receiver_, WaveInNotification::Overrun, nullptr, frames);
}

void FakeWaveIn::Fail(WaveResult code)
{
    if (!open_)
        return;
    started_ = false;
    HandBackAll();
    WaveInEvent::Post(receiver_, WaveInNotification::Failure, nullptr, 0, code);
}

WaveResult FakeWaveIn::AddBuffer(WaveHeader* header)
{
    calls_.push_back("AddBuffer");
    // A null Data is allowed with zero length.
    if (!header || (!header->Data && header->BufferLength > 0))
        return -EINVAL;
    header->BytesRecorded = 0;
    header->Flags &= ~kHeaderDone;
    queue_.push_back(header);
    return kWaveOk;
}

WaveResult FakeWaveIn::Start()
{
    calls_.push_back("Start");
    // Start succeeds without checking that a device is open.
    started_ = true;
    return kWaveOk;
}

WaveResult FakeWaveIn::Stop()
{
    calls_.push_back("Stop");
    started_ = false;
    return kWaveOk;
}

WaveResult FakeWaveIn::Reset()
{
    calls_.push_back("Reset");
    started_ = false;
    HandBackAll();
    return kWaveOk;
}

WaveResult FakeWaveIn::Close()
{
    calls_.push_back("Close");
    if (!open_)
        return -EBADFD;
    started_ = false;
    HandBackAll();
    open_ = false;
    WaveInEvent::Post(receiver_, WaveInNotification::Close);
    return kWaveOk;
}

void FakeWaveIn::HandBackAll()
{
    for (WaveHeader* header : queue_) {
        // Buffers returned here keep the BytesRecorded of 0 that AddBuffer set.
        header->Flags |= kHeaderDone;
        WaveInEvent::Post(receiver_, WaveInNotification::Data, header);
    }
    queue_.clear();
}

}  // namespace orv
