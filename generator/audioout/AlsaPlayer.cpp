#include "generator/audioout/AlsaPlayer.h"

#include <alsa/asoundlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

AlsaPlayer::AlsaPlayer(std::string pcmName, const WaveFormat& format, int32_t bufferBytes, QObject* receiver)
    : OutputEngine(format, receiver, true), name_(std::move(pcmName)), bufferBytes_(bufferBytes)
{
}

AlsaPlayer::~AlsaPlayer()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

WaveResult AlsaPlayer::MakeWake()
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wakeFd_ < 0 ? -errno : 0;
}

void AlsaPlayer::Run(std::promise<WaveResult> opened)
{
    Play(std::move(opened));
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    answer_.notify_all();
}

bool AlsaPlayer::Opened(std::future<WaveResult>& result)
{
    std::lock_guard lock(mutex_);
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

WaveResult AlsaPlayer::Send(Command command)
{
    std::unique_lock lock(mutex_);
    if (disowned_)
        return failure_;
    command_ = command;
    answered_ = false;
    Wake();
    if (!answer_.wait_for(lock, kDeviceAnswerTime, [this] { return answered_; })) {
        Disown();
        return failure_;
    }
    return answerCode_;
}

void AlsaPlayer::Close()
{
    {
        std::lock_guard lock(mutex_);
        closeAsked_ = true;
        if (disowned_) {
            PostCloseLocked();
            return;
        }
        command_ = Command::Close;
    }
    Wake();
}

bool AlsaPlayer::Finish()
{
    {
        std::lock_guard lock(mutex_);
        if (disowned_)
            return finished_;
        abandoned_ = true;
    }
    Wake();
    std::unique_lock lock(mutex_);
    if (answer_.wait_for(lock, kDeviceAnswerTime, [this] { return finished_; }))
        return true;
    Disown();
    return false;
}

void AlsaPlayer::GiveUp()
{
    std::lock_guard lock(mutex_);
    Disown();
}

std::optional<StreamClock> AlsaPlayer::Clock() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

// With mutex_ held: the device stops answering for itself. What it still
// holds comes back now, in order, and its Close follows once it is asked
// for; the thread posts nothing more and ends when ALSA lets it.
void AlsaPlayer::Disown()
{
    if (disowned_)
        return;
    FailLocked(kDeviceNoAnswer);
    disowned_ = true;
    abandoned_ = true;
    if (closeAsked_)
        PostCloseLocked();
    Wake();
}

void AlsaPlayer::Wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void AlsaPlayer::ClearWake()
{
    uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

WaveResult AlsaPlayer::OpenPcm()
{
    snd_pcm_format_t sampleFormat;
    if (format_.FormatTag == 3 && format_.BitsPerSample == 32)
        sampleFormat = SND_PCM_FORMAT_FLOAT_LE;
    else if (format_.FormatTag != 1)
        return -EINVAL;
    else if (format_.BitsPerSample == 8)
        sampleFormat = SND_PCM_FORMAT_U8;
    else if (format_.BitsPerSample == 16)
        sampleFormat = SND_PCM_FORMAT_S16_LE;
    else if (format_.BitsPerSample == 24)
        sampleFormat = SND_PCM_FORMAT_S24_3LE;
    else
        return -EINVAL;
    if (format_.AvgBytesPerSec == 0 || frameBytes_ == 0 || bufferBytes_ <= 0)
        return -EINVAL;
    int code = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0) {
        pcm_ = nullptr;
        return code;
    }
    // ALSA's own buffer holds about one wave buffer, so it adds no more
    // latency than one more buffer in the ring would.
    const auto latencyUs =
        static_cast<unsigned>(static_cast<uint64_t>(bufferBytes_) * 1000000u / format_.AvgBytesPerSec);
    code = snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format_.Channels,
                              format_.SamplesPerSec, 1, latencyUs);
    if (code < 0)
        return code;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    code = snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
    if (code < 0)
        return code;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    canPause_ = snd_pcm_hw_params_current(pcm_, hw) == 0 && snd_pcm_hw_params_can_pause(hw);
    Buffering = {bufferFrames, periodFrames, canPause_};
    fds_.resize(static_cast<size_t>(std::max(snd_pcm_poll_descriptors_count(pcm_), 0)) + 1);
    return 0;
}

// Waits until the PCM can take data (when withPcm) or a command or buffer
// arrives.
void AlsaPlayer::Wait(bool withPcm)
{
    const unsigned room = static_cast<unsigned>(fds_.size() - 1);
    const int got = withPcm && room > 0 ? snd_pcm_poll_descriptors(pcm_, fds_.data(), room) : 0;
    const auto used = static_cast<size_t>(std::max(got, 0));
    fds_[used] = {wakeFd_, POLLIN, 0};
    if (::poll(fds_.data(), static_cast<nfds_t>(used + 1), -1) > 0 && used > 0) {
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), static_cast<unsigned>(used), &revents);
    }
}

// Runs the pending command; ALSA is called with mutex_ released, so a
// call that hangs never holds the GUI. False when the thread ends.
bool AlsaPlayer::RunCommand(std::unique_lock<std::mutex>& lock)
{
    const Command command = command_;
    if (command == Command::None)
        return true;
    if (command == Command::Close)
        return CloseCommand(lock);
    lock.unlock();
    WaveResult code = 0;
    switch (command) {
        case Command::Pause:
            paused_ = true;
            if (canPause_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
                code = snd_pcm_pause(pcm_, 1);
                hwPaused_ = code == 0;
            }
            break;
        case Command::Restart:
            paused_ = false;
            if (hwPaused_) {
                hwPaused_ = false;
                code = snd_pcm_pause(pcm_, 0);
                if (code < 0)
                    snd_pcm_prepare(pcm_);
            }
            break;
        case Command::Reset:
            snd_pcm_drop(pcm_);
            code = snd_pcm_prepare(pcm_);
            hwPaused_ = false;
            break;
        case Command::None:
        case Command::Close:
            break;
    }
    lock.lock();
    if (command == Command::Reset) {
        HandBackAllLocked();
        written_ = 0;
        clock_.reset();
    }
    command_ = Command::None;
    answerCode_ = code;
    answered_ = true;
    answer_.notify_all();
    return true;
}

bool AlsaPlayer::CloseCommand(std::unique_lock<std::mutex>& lock)
{
    // Play out what ALSA still holds unless the output was cut short.
    const bool drain = PlaysOutLocked(paused_);
    HandBackAllLocked();
    command_ = Command::None;
    lock.unlock();
    bool drained = false;
    // The blocking drain only flushes what plugins keep back once the
    // device has played its buffer.
    if (drain && PlayOut() && snd_pcm_nonblock(pcm_, 0) == 0) {
        const int code = snd_pcm_drain(pcm_);
        drained = true;
        // A device lost at the very end fails here; an underrun there
        // lost nothing.
        if (code < 0 && code != -EPIPE) {
            lock.lock();
            FailLocked(code);
            lock.unlock();
        }
    }
    if (!drained)
        snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lock.lock();
    if (!disowned_)
        PostCloseLocked();
    return false;
}

// Waits, woken by Finish, until the device has played what it holds.
// False when that was cut short: by Finish, or because the device
// stopped advancing for longer than its buffer lasts, which is a failure.
bool AlsaPlayer::PlayOut()
{
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm_) < 0)
        return false;
    const auto bufferTime = std::chrono::microseconds(static_cast<int64_t>(Buffering.BufferFrames) * 1000000 /
                                                      std::max(format_.SamplesPerSec, 1u));
    auto deadline = std::chrono::steady_clock::now() + bufferTime + std::chrono::seconds(1);
    snd_pcm_sframes_t last = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_)
                return false;
        }
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        snd_pcm_sframes_t delay = 0;
        const int code = state == SND_PCM_STATE_RUNNING ? snd_pcm_delay(pcm_, &delay) : 0;
        // A device lost while it played out fails; an underrun at the
        // end means all was played.
        if (state == SND_PCM_STATE_DISCONNECTED || (code < 0 && code != -EPIPE)) {
            std::lock_guard lock(mutex_);
            FailLocked(state == SND_PCM_STATE_DISCONNECTED ? -ENODEV : code);
            return false;
        }
        if (state != SND_PCM_STATE_RUNNING || code < 0 || delay <= 0)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (delay != last) {
            deadline = now + bufferTime + std::chrono::seconds(1);
        } else if (now >= deadline) {
            std::lock_guard lock(mutex_);
            FailLocked(kDeviceNoAnswer);
            return false;
        }
        last = delay;
        // Wakes a little after the held frames should have played, and
        // at least every 20 ms to look again.
        const auto ms = std::clamp<int64_t>(delay * 1000 / std::max(format_.SamplesPerSec, 1u) + 1, 1, 20);
        pollfd wake{wakeFd_, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(ms)) > 0)
            ClearWake();
    }
}

// When the frame written next reaches the output, once the device
// plays: now plus what ALSA says it still holds ahead of it.
std::optional<int64_t> AlsaPlayer::HeardAt()
{
    int64_t at = 0;
    int64_t delay = 0;
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || !AlsaDelay(pcm_, format_.SamplesPerSec, at, delay))
        return std::nullopt;
    return at + delay;
}

void AlsaPlayer::Play(std::promise<WaveResult> opened)
{
    const WaveResult code = OpenPcm();
    if (code < 0) {
        if (pcm_)
            snd_pcm_close(pcm_);
        pcm_ = nullptr;
        std::lock_guard lock(mutex_);
        opened.set_value(code);
        return;
    }
    // At normal priority a busy machine keeps this thread waiting for
    // longer than ALSA's buffer lasts, and the device runs dry.
    Buffering.Scheduling = MakeThisThreadRealTime(kFeederPriority);
    {
        std::lock_guard lock(mutex_);
        PostLocked(WaveOutNotification::Open, nullptr);
        opened.set_value(0);
    }

    for (;;) {
        ClearWake();
        std::unique_lock lock(mutex_);
        if (disowned_) {
            // Given up on: nobody waits for what is left.
            lock.unlock();
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return;
        }
        if (!RunCommand(lock))
            return;
        if (paused_ || failure_ < 0 || queue_.empty()) {
            lock.unlock();
            Wait(false);
            continue;
        }
        const Written item = queue_.front();
        lock.unlock();

        const snd_pcm_uframes_t frames = item.Copy->size() / frameBytes_;
        snd_pcm_sframes_t n = 0;
        if (item.Taken / frameBytes_ < frames)
            n = snd_pcm_writei(pcm_, item.Data() + item.Taken, frames - item.Taken / frameBytes_);
        if (n == -EAGAIN) {
            Wait(true);
            continue;
        }
        if (n < 0) {
            const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (recovered < 0) {
                // The device is lost: refuse further writes and hand
                // back what is queued, so the output winds down.
                lock.lock();
                FailLocked(recovered);
            }
            continue;
        }
        const std::optional<int64_t> heard = HeardAt();
        lock.lock();
        // A Reset or a Disown meanwhile has handed the buffer back.
        if (queue_.empty() || queue_.front().Copy != item.Copy)
            continue;
        written_ += static_cast<uint64_t>(n);
        if (heard)
            clock_ = StreamClock{written_, *heard};
        Written& front = queue_.front();
        front.Taken += static_cast<uint32_t>(n) * frameBytes_;
        if (front.Taken / frameBytes_ >= frames) {
            queue_.pop_front();
            PostLocked(WaveOutNotification::Done, item.Header);
        }
    }
}

}  // namespace orv
