#include "generator/audioout/AlsaWaveOut.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

namespace {

// Everything the playback thread uses. The device and its thread share it,
// so that a thread the device gave up on can still finish with it.
class Player {
public:
    enum class Command { None, Pause, Restart, Reset, Close };

    Player(std::string pcmName, const WaveFormat& format, int32_t bufferBytes, QObject* receiver)
        : name_(std::move(pcmName)), format_(format), bufferBytes_(bufferBytes),
          receiver_(receiver), frameBytes_(format.BlockAlign)
    {
    }

    ~Player()
    {
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    WaveResult MakeWake()
    {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return wakeFd_ < 0 ? -errno : 0;
    }

    // The thread: opens the PCM, sets opened, then plays until closed.
    void Run(std::promise<WaveResult> opened)
    {
        Play(std::move(opened));
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        answer_.notify_all();
    }

    // ----- GUI side; each takes mutex_ only briefly, never while the
    // thread is in ALSA.

    // Whether the thread has the PCM open yet, or failed to open it; the
    // Open notification is posted with the same lock held, so both agree.
    bool Opened(std::future<WaveResult>& result)
    {
        std::lock_guard lock(mutex_);
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    WaveResult Write(WaveHeader* header)
    {
        {
            std::lock_guard lock(mutex_);
            if (failure_ < 0)
                return failure_;
            // A copy: a thread held by ALSA must never read memory its
            // owner has freed or filled again meanwhile.
            auto data = std::make_shared<const std::vector<uint8_t>>(
                header->Data, header->Data + header->BufferLength);
            queue_.push_back({header, std::move(data), header->BufferLength / frameBytes_});
        }
        Wake();
        return 0;
    }

    // Hands the command to the thread and waits for its answer, but no
    // longer than kDeviceAnswerTime: then the device is given up.
    WaveResult Send(Command command)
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

    void Close()
    {
        {
            std::lock_guard lock(mutex_);
            closeAsked_ = true;
            if (disowned_) {
                PostClose();
                return;
            }
            command_ = Command::Close;
        }
        Wake();
    }

    // Cuts the play-out short and waits until the thread has ended, but no
    // longer than kDeviceAnswerTime. True when it has ended (it may be joined).
    bool Finish()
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

    // The thread did not open the PCM in time: it may never post.
    void GiveUp()
    {
        std::lock_guard lock(mutex_);
        Disown();
    }

    WaveResult Failure()
    {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    std::optional<StreamClock> Clock()
    {
        std::lock_guard lock(mutex_);
        return clock_;
    }

    AlsaBuffering Buffering;  // written by the thread before it is opened

private:
    struct Item {
        WaveHeader* Header;
        std::shared_ptr<const std::vector<uint8_t>> Data;
        snd_pcm_uframes_t Frames;
    };

    // With mutex_ held: the device stops answering for itself. What it
    // still holds comes back now, in order, and its Close follows once it
    // is asked for; the thread posts nothing more and ends when ALSA lets it.
    void Disown()
    {
        if (disowned_)
            return;
        if (failure_ == 0)
            failure_ = kDeviceNoAnswer;
        HandBackAll();
        disowned_ = true;
        abandoned_ = true;
        if (closeAsked_)
            PostClose();
        Wake();
    }

    // With mutex_ held.
    void PostClose()
    {
        if (closePosted_)
            return;
        closePosted_ = true;
        WaveOutEvent::Post(receiver_, WaveOutNotification::Close, nullptr);
    }

    // With mutex_ held: nothing is posted for a device given up on.
    void Post(WaveOutNotification what, WaveHeader* header)
    {
        if (!disowned_)
            WaveOutEvent::Post(receiver_, what, header);
    }

    // With mutex_ held: the failure that ends the output, if none came first.
    void Fail(WaveResult code)
    {
        if (failure_ == 0)
            failure_ = code;
    }

    void Wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    void ClearWake()
    {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }

    // With mutex_ held: every queued buffer comes back, in order.
    void HandBackAll()
    {
        for (const Item& item : queue_)
            Post(WaveOutNotification::Done, item.Header);
        queue_.clear();
        offset_ = 0;
    }

    // ----- Playback thread only from here.

    WaveResult OpenPcm()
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
        const auto latencyUs = static_cast<unsigned>(
            static_cast<uint64_t>(bufferBytes_) * 1000000u / format_.AvgBytesPerSec);
        code = snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                                  format_.Channels, format_.SamplesPerSec, 1, latencyUs);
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
        return 0;
    }

    // Waits until the PCM can take data (when withPcm) or a command or
    // buffer arrives.
    void Wait(bool withPcm)
    {
        const int count = withPcm ? snd_pcm_poll_descriptors_count(pcm_) : 0;
        std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 0)) + 1);
        const int got = count > 0 ? snd_pcm_poll_descriptors(pcm_, fds.data(), count) : 0;
        fds[static_cast<size_t>(std::max(got, 0))] = {wakeFd_, POLLIN, 0};
        if (::poll(fds.data(), static_cast<nfds_t>(std::max(got, 0) + 1), -1) > 0 && got > 0) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(got), &revents);
        }
    }

    // Runs the pending command; ALSA is called with mutex_ released, so a
    // call that hangs never holds the GUI. False when the thread ends.
    bool RunCommand(std::unique_lock<std::mutex>& lock)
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
            HandBackAll();
            written_ = 0;
            clock_.reset();
        }
        command_ = Command::None;
        answerCode_ = code;
        answered_ = true;
        answer_.notify_all();
        return true;
    }

    bool CloseCommand(std::unique_lock<std::mutex>& lock)
    {
        // Play out what ALSA still holds unless the output was cut short.
        const bool drain = queue_.empty() && !paused_ && failure_ == 0 && !disowned_;
        HandBackAll();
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
                Fail(code);
                lock.unlock();
            }
        }
        if (!drained)
            snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        lock.lock();
        if (!disowned_)
            PostClose();
        return false;
    }

    // Waits, woken by Finish, until the device has played what it holds.
    // False when that was cut short: by Finish, or because the device
    // stopped advancing for longer than its buffer lasts, which is a failure.
    bool PlayOut()
    {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm_) < 0)
            return false;
        const auto bufferTime = std::chrono::microseconds(
            static_cast<int64_t>(Buffering.BufferFrames) * 1000000 / std::max(format_.SamplesPerSec, 1u));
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
                Fail(state == SND_PCM_STATE_DISCONNECTED ? -ENODEV : code);
                return false;
            }
            if (state != SND_PCM_STATE_RUNNING || code < 0 || delay <= 0)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (delay != last) {
                deadline = now + bufferTime + std::chrono::seconds(1);
            } else if (now >= deadline) {
                std::lock_guard lock(mutex_);
                Fail(kDeviceNoAnswer);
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
    std::optional<int64_t> HeardAt()
    {
        int64_t at = 0;
        int64_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || !AlsaDelay(pcm_, format_.SamplesPerSec, at, delay))
            return std::nullopt;
        return at + delay;
    }

    void Play(std::promise<WaveResult> opened)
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
            Post(WaveOutNotification::Open, nullptr);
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
            const Item item = queue_.front();
            const snd_pcm_uframes_t offset = offset_;
            lock.unlock();

            snd_pcm_sframes_t n = 0;
            if (offset < item.Frames)
                n = snd_pcm_writei(pcm_, item.Data->data() + offset * frameBytes_, item.Frames - offset);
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
                    Fail(recovered);
                    HandBackAll();
                }
                continue;
            }
            const std::optional<int64_t> heard = HeardAt();
            lock.lock();
            // A Reset or a Disown meanwhile has handed the buffer back.
            if (queue_.empty() || queue_.front().Data != item.Data)
                continue;
            written_ += static_cast<uint64_t>(n);
            if (heard)
                clock_ = StreamClock{written_, *heard};
            offset_ += static_cast<snd_pcm_uframes_t>(n);
            if (offset_ >= item.Frames) {
                queue_.pop_front();
                offset_ = 0;
                Post(WaveOutNotification::Done, item.Header);
            }
        }
    }

    const std::string name_;
    const WaveFormat format_;
    const int32_t bufferBytes_;
    QObject* const receiver_;
    const unsigned frameBytes_;
    int wakeFd_ = -1;

    // Playback thread only.
    snd_pcm_t* pcm_ = nullptr;
    bool canPause_ = false;
    bool hwPaused_ = false;
    bool paused_ = false;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable answer_;  // answered_ or finished_
    std::deque<Item> queue_;
    snd_pcm_uframes_t offset_ = 0;
    uint64_t written_ = 0;  // frames since the open or the last Reset
    std::optional<StreamClock> clock_;
    WaveResult failure_ = 0;
    Command command_ = Command::None;
    bool answered_ = false;
    WaveResult answerCode_ = 0;
    bool abandoned_ = false;    // stop playing out
    bool disowned_ = false;     // given up on: the GUI side answers for it
    bool closeAsked_ = false;
    bool closePosted_ = false;
    bool finished_ = false;     // the thread has ended
};

// The GUI thread's handle on one open device and its playback thread.
class AlsaDevice final : public WaveOutDevice {
public:
    AlsaDevice(std::string pcmName, const WaveFormat& format, int32_t bufferBytes,
               QObject* receiver)
        : player_(std::make_shared<Player>(std::move(pcmName), format, bufferBytes, receiver))
    {
    }

    ~AlsaDevice() override
    {
        if (!closed_)
            Close();
        Finish();
    }

    // Starts the playback thread, which opens the PCM; returns its result,
    // or kDeviceNoAnswer when it took longer than the GUI may wait.
    WaveResult Start()
    {
        if (const WaveResult made = player_->MakeWake(); made < 0) {
            closed_ = true;
            return made;
        }
        std::promise<WaveResult> opened;
        std::future<WaveResult> result = opened.get_future();
        try {
            thread_ = std::thread([player = player_, opened = std::move(opened)]() mutable {
                player->Run(std::move(opened));
            });
        } catch (const std::system_error& e) {
            closed_ = true;
            return -(e.code().value() ? e.code().value() : EAGAIN);
        }
        if (result.wait_for(kDeviceAnswerTime) != std::future_status::ready && !player_->Opened(result)) {
            player_->GiveUp();
            thread_.detach();
            closed_ = true;
            return kDeviceNoAnswer;
        }
        const WaveResult code = result.get();
        if (code < 0) {
            thread_.join();
            closed_ = true;
        }
        return code;
    }

    WaveResult Prepare(WaveHeader* header) override
    {
        if (closed_)
            return -EBADFD;
        return header && (header->Data || header->BufferLength == 0) ? 0 : -EINVAL;
    }

    WaveResult Write(WaveHeader* header) override
    {
        if (closed_)
            return -EBADFD;
        if (!header || (!header->Data && header->BufferLength > 0))
            return -EINVAL;
        return player_->Write(header);
    }

    WaveResult Pause() override { return Send(Player::Command::Pause); }
    WaveResult Restart() override { return Send(Player::Command::Restart); }
    WaveResult Reset() override { return Send(Player::Command::Reset); }
    WaveResult Unprepare(WaveHeader*) override { return closed_ ? -EBADFD : 0; }

    // Returns at once: the thread hands back what is queued, plays out what
    // ALSA holds and then posts Close, so the GUI never waits on the drain.
    WaveResult Close() override
    {
        if (closed_)
            return -EBADFD;
        player_->Close();
        closed_ = true;
        return 0;
    }

    void Finish() override
    {
        if (!closed_ || !thread_.joinable())
            return;
        if (player_->Finish())
            thread_.join();
        else
            thread_.detach();
    }

    WaveResult Failure() const override { return player_->Failure(); }
    std::optional<StreamClock> Clock() const override { return player_->Clock(); }

    const AlsaBuffering& Buffering() const { return player_->Buffering; }

private:
    WaveResult Send(Player::Command command)
    {
        if (closed_)
            return -EBADFD;
        return player_->Send(command);
    }

    const std::shared_ptr<Player> player_;
    // GUI thread only.
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace

AlsaWaveOut::AlsaWaveOut()
{
    ListAlsaPcms(false, pcmNames_, descriptions_);
}

AlsaWaveOut::AlsaWaveOut(std::vector<std::string> pcmNames)
    : pcmNames_(std::move(pcmNames)), descriptions_(pcmNames_)
{
    QuietAlsa();
}

WaveResult AlsaWaveOut::Open(int deviceId, const WaveFormat& format, int32_t bufferBytes,
                             QObject* receiver, std::unique_ptr<WaveOutDevice>& device)
{
    std::optional<std::string> name = AlsaPcmName(deviceId, pcmNames_);
    if (!name)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    auto opened = std::make_unique<AlsaDevice>(std::move(*name), format, bufferBytes, receiver);
    const WaveResult code = opened->Start();
    if (code < 0)
        return code;
    device = std::move(opened);
    return 0;
}

std::string AlsaWaveOut::ErrorText(WaveResult code) const
{
    return SoundErrorText(code).value_or(snd_strerror(code));
}

bool AlsaBufferingOf(const WaveOutDevice& device, AlsaBuffering& out)
{
    const auto* alsa = dynamic_cast<const AlsaDevice*>(&device);
    if (!alsa)
        return false;
    out = alsa->Buffering();
    return true;
}

}  // namespace orv
