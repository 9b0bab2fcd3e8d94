/*
 * Implements the queue and failure bookkeeping shared by the playback engines, and OutputDevice's
 * open-state checks. Queue appends under mutex_ and then wakes the backend without the lock, while
 * each *Locked helper expects its caller to hold mutex_. OutputDevice answers -EBADFD once closed;
 * otherwise it checks headers before passing Write to the engine and the other verbs to the
 * backend's PauseOutput, ResetOutput and CloseOutput.
 */
#include "generator/audioout/OutputEngine.h"

#include <cerrno>

namespace orv {

OutputEngine::OutputEngine(const WaveFormat& format, QObject* receiver, bool copiesWrites)
    : format_(format), frameBytes_(format.BlockAlign), receiver_(receiver), copiesWrites_(copiesWrites)
{
}

WaveResult OutputEngine::Queue(WaveHeader* header)
{
    {
        std::lock_guard lock(mutex_);
        if (failure_ != kWaveOk)
            return failure_;
        std::shared_ptr<const std::vector<uint8_t>> copy;
        if (copiesWrites_)
            copy = std::make_shared<const std::vector<uint8_t>>(header->Data,
                                                                header->Data + header->BufferLength);
        // Taken starts at 0 because the device has none of the buffer yet.
        queue_.push_back({header, std::move(copy), 0});
    }
    // Wake runs after the lock is released, since PipeWireStream's Wake takes mutex_ itself.
    Wake();
    return kWaveOk;
}

WaveResult OutputEngine::Failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

void OutputEngine::PostLocked(WaveOutNotification what, WaveHeader* header)
{
    if (!disowned_)
        WaveOutEvent::Post(receiver_, what, header);
}

void OutputEngine::HandBackAllLocked()
{
    for (const Written& item : queue_)
        PostLocked(WaveOutNotification::Done, item.Header);
    queue_.clear();
}

void OutputEngine::PostCloseLocked()
{
    if (closePosted_)
        return;
    closePosted_ = true;
    // Unlike PostLocked, this posts even for a disowned engine, and closePosted_ makes it happen
    // at most once.
    WaveOutEvent::Post(receiver_, WaveOutNotification::Close, nullptr);
}

bool OutputEngine::FailLocked(WaveResult code)
{
    // A later failure keeps the first code but still hands back whatever was queued since.
    const bool first = failure_ == kWaveOk;
    if (first)
        failure_ = code;
    HandBackAllLocked();
    return first;
}

bool OutputEngine::PlaysOutLocked(bool paused) const
{
    return queue_.empty() && !paused && failure_ == kWaveOk && !disowned_;
}

WaveResult OutputDevice::Prepare(WaveHeader* header)
{
    if (closed_)
        return -EBADFD;
    // A null header, or null data with a nonzero length, is -EINVAL; an empty buffer may have no
    // data.
    return header && (header->Data || header->BufferLength == 0) ? kWaveOk : -EINVAL;
}

WaveResult OutputDevice::Write(WaveHeader* header)
{
    if (closed_)
        return -EBADFD;
    if (!header || (!header->Data && header->BufferLength > 0))
        return -EINVAL;
    return engine_.Queue(header);
}

WaveResult OutputDevice::Pause()
{
    return closed_ ? -EBADFD : PauseOutput(true);
}

WaveResult OutputDevice::Restart()
{
    return closed_ ? -EBADFD : PauseOutput(false);
}

WaveResult OutputDevice::Reset()
{
    return closed_ ? -EBADFD : ResetOutput();
}

WaveResult OutputDevice::Unprepare(WaveHeader*)
{
    return closed_ ? -EBADFD : kWaveOk;
}

WaveResult OutputDevice::Close()
{
    if (closed_)
        return -EBADFD;
    closed_ = true;
    CloseOutput();
    return kWaveOk;
}

void OutputDevice::CloseAndFinish()
{
    // Skipping Close when already closed avoids its -EBADFD, while Finish runs in both cases.
    if (!closed_)
        Close();
    Finish();
}

}  // namespace orv
