/*
 * Runs one capture thread per open device, the only thread that calls the backend's source
 * operations. Caller-side calls put buffers and commands on queues under mutex_ and write to an
 * eventfd to wake that thread. The thread opens the source and passes the result back through a
 * promise, so Launch returns synchronously. It then loops: it clears the eventfd, runs the queued
 * commands, and fills the front buffer or drops frames. Full buffers, overruns, failures and the
 * close are posted to the receiver. Launch must succeed before the other calls are used, and each
 * derived destructor calls Join before its own members go.
 */
#include "generator/audioin/CaptureDevice.h"

#include "generator/soundsystem/RealTime.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace orv {

CaptureDevice::CaptureDevice(const WaveFormat& format, QObject* receiver)
    : format_(format), frameBytes_(format.BlockAlign), receiver_(receiver)
{
}

CaptureDevice::~CaptureDevice()
{
    // Join shuts the thread down before the eventfd it polls is closed.
    Join();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void CaptureDevice::Join()
{
    if (!thread_.joinable())
        return;
    // Close queues the Close command, on which the thread hands back the buffers, closes the
    // source and returns; without it join would wait forever.
    if (!closed_)
        Close();
    thread_.join();
}

WaveResult CaptureDevice::Launch()
{
    // A zero frame size would divide by zero in Run and in the backends.
    if (frameBytes_ == 0 || format_.Channels == 0 || format_.SamplesPerSec == 0)
        return -EINVAL;
    // Non-blocking, so Run's read of the counter returns at once when nothing was written.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return -errno;
    std::promise<WaveResult> opened;
    std::future<WaveResult> result = opened.get_future();
    try {
        // The promise lives in this frame; Run sets it once, either with an open failure or just
        // before its loop, and result.get() waits for that.
        thread_ = std::thread(&CaptureDevice::Run, this, &opened);
    } catch (const std::system_error& e) {
        closed_ = true;
        // A system_error carrying code 0 is mapped to EAGAIN, so a failure is always negative.
        return -(e.code().value() ? e.code().value() : EAGAIN);
    }
    const WaveResult code = result.get();
    // After a failed open the thread has already returned; setting closed_ makes later calls
    // answer -EBADFD and makes Join do nothing.
    if (code < 0) {
        thread_.join();
        closed_ = true;
    }
    return code;
}

WaveResult CaptureDevice::AddBuffer(WaveHeader* header)
{
    if (closed_)
        return -EBADFD;
    // A buffer must hold at least one frame, or Run would ask the source for zero frames.
    if (!header || !header->Data || header->BufferLength < frameBytes_)
        return -EINVAL;
    header->BytesRecorded = 0;
    header->Flags &= ~kHeaderDone;
    bool starved = false;
    {
        std::lock_guard lock(mutex_);
        // starved is read under the same lock as the push, so the thread cannot empty the queue
        // between the check and the insertion.
        starved = queue_.empty();
        queue_.push_back(header);
    }
    // Only a thread without a buffer waits for one: waking it for every
    // buffer handed back doubled its wake-ups.
    if (starved)
        Wake();
    return kWaveOk;
}

WaveResult CaptureDevice::Start()
{
    return Send(Command::Start);
}
WaveResult CaptureDevice::Stop()
{
    return Send(Command::Stop);
}
WaveResult CaptureDevice::Reset()
{
    return Send(Command::Reset);
}

WaveResult CaptureDevice::Close()
{
    // closed_ is set even when Send refused, so a repeated Close is harmless.
    const WaveResult code = Send(Command::Close);
    closed_ = true;
    return code;
}

std::optional<StreamClock> CaptureDevice::Clock() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

WaveResult CaptureDevice::Send(Command command)
{
    if (closed_)
        return -EBADFD;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    Wake();
    return kWaveOk;
}

void CaptureDevice::Wake()
{
    const uint64_t one = 1;
    // Each write adds 1 to the eventfd counter, and Run's single read clears the whole count, so
    // several wakes before one pass cost one wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void CaptureDevice::HandBack(WaveHeader* header)
{
    // offset_ belongs to the front buffer: in HandBackAll with 4096 bytes filled, the first header
    // gets 4096 and the rest get 0.
    header->BytesRecorded = offset_;
    header->Flags |= kHeaderDone;
    offset_ = 0;
    WaveInEvent::Post(receiver_, WaveInNotification::Data, header);
}

void CaptureDevice::HandBackAll()
{
    for (WaveHeader* header : queue_)
        HandBack(header);
    queue_.clear();
}

void CaptureDevice::Report(uint64_t lost)
{
    if (lost > 0)
        WaveInEvent::Post(receiver_, WaveInNotification::Overrun, nullptr, lost);
}

// With mutex_ held. False once the device is closed.
bool CaptureDevice::RunCommands(std::unique_lock<std::mutex>& lock)
{
    // The lock is dropped around each source call, so AddBuffer and Send never wait on the sound
    // system.
    while (!commands_.empty()) {
        const Command command = commands_.front();
        commands_.pop_front();
        lock.unlock();
        // Start is ignored while running and after a failure; a failed device stays failed until
        // it is closed.
        if (command == Command::Start && !running_ && !failed_) {
            const WaveResult code = StartSource();
            // The lock is held again at continue, as the loop requires.
            if (code < 0) {
                failed_ = true;
                lock.lock();
                HandBackAll();
                WaveInEvent::Post(receiver_, WaveInNotification::Failure, nullptr, 0, code);
                continue;
            }
            running_ = true;
            // A fresh start counts frames from 0, and Clock reports nothing until the first read
            // after it.
            recorded_ = 0;
            lock.lock();
            clock_.reset();
            lock.unlock();
        } else if (command != Command::Start && running_) {
            StopSource();
            running_ = false;
        }
        lock.lock();
        // Stop hands back a partly filled front buffer so its frames reach the receiver; an empty
        // front buffer stays queued for the next start.
        if (command == Command::Stop && offset_ > 0 && !queue_.empty()) {
            HandBack(queue_.front());
            queue_.pop_front();
        } else if (command == Command::Reset || command == Command::Close) {
            HandBackAll();
        }
        if (command == Command::Close) {
            lock.unlock();
            CloseSource();
            lock.lock();
            // Close is posted only after the source is closed; returning false makes Run return.
            WaveInEvent::Post(receiver_, WaveInNotification::Close);
            return false;
        }
    }
    return true;
}

void CaptureDevice::Run(std::promise<WaveResult>* opened)
{
    // The thread that empties the source into the buffers must keep up
    // however busy the machine is.
    MakeThisThreadRealTime(kFeederPriority);
    const WaveResult code = OpenSource();
    if (code < 0) {
        opened->set_value(code);
        return;
    }
    WaveInEvent::Post(receiver_, WaveInNotification::Open);
    opened->set_value(kWaveOk);

    for (;;) {
        uint64_t count;
        // Clearing the counter makes the next poll block until a new Wake.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        std::unique_lock lock(mutex_);
        if (!RunCommands(lock))
            return;
        // While stopped, the thread blocks on the eventfd with no timeout until a command or a
        // buffer wakes it.
        if (!running_) {
            lock.unlock();
            pollfd wake{wakeFd_, POLLIN, 0};
            ::poll(&wake, 1, -1);
            continue;
        }
        WaveHeader* header = queue_.empty() ? nullptr : queue_.front();
        lock.unlock();

        uint64_t lost = 0;
        long got;
        // The request is the room left, in whole frames: BufferLength 4800, offset_ 1200 and
        // frameBytes_ 4 ask for 900 frames.
        if (header)
            got = ReadSource(header->Data + offset_, (header->BufferLength - offset_) / frameBytes_, lost);
        else
            got = DropSource(lost);
        // Without a buffer, the dropped frames count as lost along with those the source itself
        // lost.
        Report(header ? lost : lost + static_cast<uint64_t>(std::max(got, 0L)));
        // A read failure stops the source, returns every buffer and posts Failure. Because
        // running_ is false, later passes then wait on the eventfd.
        if (got < 0) {
            StopSource();
            running_ = false;
            failed_ = true;
            lock.lock();
            HandBackAll();
            WaveInEvent::Post(receiver_, WaveInNotification::Failure, nullptr, 0,
                              static_cast<WaveResult>(got));
            continue;
        }
        if (got == 0) {
            WaitSource(wakeFd_);
            continue;
        }
        if (!header)
            continue;
        recorded_ += static_cast<uint64_t>(got);
        // The time is taken right after the read and before offset_ moves, pairing recorded_ with
        // when the next frame entered the source.
        const std::optional<int64_t> entered = SourceTime();
        offset_ += static_cast<uint32_t>(got) * frameBytes_;
        lock.lock();
        if (entered)
            clock_ = StreamClock{recorded_, *entered};
        // A buffer goes back once less than a frame of room is left: BufferLength 4802 with 4-byte
        // frames returns after 1200 frames, with BytesRecorded 4800.
        if (header->BufferLength - offset_ < frameBytes_) {
            queue_.pop_front();
            HandBack(header);
        }
    }
}

}  // namespace orv
