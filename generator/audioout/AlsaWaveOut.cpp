/*
 * Opens ALSA playback devices for the wave-out service. AlsaWaveOut turns a device id into a PCM
 * name and builds an AlsaDevice, whose Start launches a thread running AlsaPlayer::Run and waits a
 * bounded time for that thread's open result. The device and its thread share the AlsaPlayer
 * through a shared_ptr, so a detached thread keeps the player alive. Pause, restart, reset and
 * close go to the thread through the player's Send and Close. Finish joins the thread when it
 * ended in time and detaches it otherwise.
 */
#include "generator/audioout/AlsaWaveOut.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "generator/audioout/AlsaPlayer.h"
#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

namespace {

// The GUI thread's handle on one open device and its playback thread.
class AlsaDevice final : public OutputDevice {
public:
    AlsaDevice(std::string pcmName, const WaveFormat& format, int32_t bufferBytes, QObject* receiver)
        : AlsaDevice(std::make_shared<AlsaPlayer>(std::move(pcmName), format, bufferBytes, receiver))
    {
    }

    ~AlsaDevice() override { CloseAndFinish(); }

    // Starts the playback thread, which opens the PCM; returns its result,
    // or kDeviceNoAnswer when it took longer than the GUI may wait.
    WaveResult Start()
    {
        // A failed wake-up leaves no thread, so the device is marked closed and Finish finds
        // nothing to join.
        if (const WaveResult made = player_->MakeWake(); made < 0) {
            closed_ = true;
            return made;
        }
        std::promise<WaveResult> opened;
        std::future<WaveResult> result = opened.get_future();
        try {
            // The lambda holds its own copy of player_, so the player outlives this object when
            // the thread is detached.
            thread_ = std::thread(
                [player = player_, opened = std::move(opened)]() mutable { player->Run(std::move(opened)); });
        } catch (const std::system_error& e) {
            closed_ = true;
            // A thread that cannot be started gives a negative errno, EAGAIN when the error
            // carries no code.
            return -(e.code().value() ? e.code().value() : EAGAIN);
        }
        // After a timeout, Opened looks once more under the player's lock, so a result that came
        // just at the deadline is still taken; otherwise the thread is given up and left to end on
        // its own.
        if (result.wait_for(kDeviceAnswerTime) != std::future_status::ready && !player_->Opened(result)) {
            player_->GiveUp();
            thread_.detach();
            closed_ = true;
            return kDeviceNoAnswer;
        }
        const WaveResult code = result.get();
        // A failed open means the thread is ending, so it is joined at once.
        if (code < 0) {
            thread_.join();
            closed_ = true;
        }
        return code;
    }

    void Finish() override
    {
        // Nothing is done before the device is closed, or once the thread was joined or detached.
        if (!closed_ || !thread_.joinable())
            return;
        // The player waits at most kDeviceAnswerTime, so the GUI never blocks on a thread stuck in
        // ALSA; such a thread is detached instead.
        if (player_->Finish())
            thread_.join();
        else
            thread_.detach();
    }

    std::optional<StreamClock> Clock() const override { return player_->Clock(); }

    const AlsaBuffering& Buffering() const { return player_->Buffering; }

private:
    // The base gets the player as its engine, while player_ shares ownership with the thread.
    explicit AlsaDevice(std::shared_ptr<AlsaPlayer> player)
        : OutputDevice(*player), player_(std::move(player))
    {
    }

    WaveResult PauseOutput(bool paused) override
    {
        return player_->Send(paused ? AlsaPlayer::Command::Pause : AlsaPlayer::Command::Restart);
    }

    WaveResult ResetOutput() override { return player_->Send(AlsaPlayer::Command::Reset); }

    // Returns at once: the thread hands back what is queued, plays out what
    // ALSA holds and then posts Close, so the GUI never waits on the drain.
    void CloseOutput() override { player_->Close(); }

    const std::shared_ptr<AlsaPlayer> player_;
    std::thread thread_;  // GUI thread only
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

WaveResult AlsaWaveOut::Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                             std::unique_ptr<WaveOutDevice>& device)
{
    std::optional<std::string> name = AlsaPcmName(deviceId, pcmNames_);
    // An id with no PCM name fails before any thread is started.
    if (!name)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    auto opened = std::make_unique<AlsaDevice>(std::move(*name), format, bufferBytes, receiver);
    const WaveResult code = opened->Start();
    // On failure the unstarted device is destroyed here, its destructor calling CloseAndFinish;
    // the caller's pointer is set only on success.
    if (code < 0)
        return code;
    device = std::move(opened);
    return 0;
}

std::string AlsaWaveOut::ErrorText(WaveResult code) const
{
    // Codes SoundErrorText knows come first; any other falls back on ALSA's text for it.
    return SoundErrorText(code).value_or(snd_strerror(code));
}

bool AlsaBufferingOf(const WaveOutDevice& device, AlsaBuffering& out)
{
    // AlsaDevice is private to this file, so this cast is the only way to tell an ALSA device from
    // others.
    const auto* alsa = dynamic_cast<const AlsaDevice*>(&device);
    if (!alsa)
        return false;
    out = alsa->Buffering();
    return true;
}

}  // namespace orv
