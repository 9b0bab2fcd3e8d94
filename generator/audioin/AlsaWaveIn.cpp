/*
 * Records from an ALSA capture PCM on the thread that CaptureDevice runs. AlsaCapture opens the
 * named PCM non-blocking as interleaved S16 or float32 and reads it with snd_pcm_readi. It
 * recovers from overruns in place and waits by polling the PCM's descriptors together with the
 * wake eventfd. AlsaWaveIn keeps the PCM names, maps a device id to one and launches an
 * AlsaCapture through LaunchCapture. Every override below runs on that capture thread, from
 * OpenSource through the Start and Stop pairs to CloseSource.
 */
#include "generator/audioin/AlsaWaveIn.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>

#include "generator/audioin/CaptureDevice.h"
#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

namespace {

class AlsaCapture final : public CaptureDevice {
public:
    AlsaCapture(std::string pcmName, const WaveFormat& format, QObject* receiver)
        : CaptureDevice(format, receiver), name_(std::move(pcmName))
    {
    }
    ~AlsaCapture() override { Join(); }

private:
    WaveResult OpenSource() override
    {
        snd_pcm_format_t sampleFormat;
        // Only 16-bit integer PCM and 32-bit float are accepted; any other pairing of tag and
        // width returns -EINVAL before any PCM is opened.
        if (format_.FormatTag == kFormatPcm && format_.BitsPerSample == 16)
            sampleFormat = SND_PCM_FORMAT_S16_LE;
        else if (format_.FormatTag == kFormatFloat && format_.BitsPerSample == 32)
            sampleFormat = SND_PCM_FORMAT_FLOAT_LE;
        else
            return -EINVAL;
        // Opened non-blocking, so a read with nothing captured returns -EAGAIN instead of waiting;
        // the waiting happens in WaitSource, where the wake eventfd can cut it short.
        int code = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (code < 0) {
            pcm_ = nullptr;
            return code;
        }
        // A generous buffer: recording only adds latency to what is read
        // later, and a late wake-up must not lose frames.
        code = snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format_.Channels,
                                  format_.SamplesPerSec, 1, 500000);
        if (code >= 0)
            code = snd_pcm_poll_descriptors_count(pcm_);
        // code now holds the descriptor count; zero descriptors would leave WaitSource nothing to
        // poll, so that case also closes the PCM and returns -EINVAL.
        if (code <= 0) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return code < 0 ? code : -EINVAL;
        }
        // One slot beyond the PCM's descriptors is kept for the wake eventfd that WaitSource
        // appends.
        fds_.resize(static_cast<size_t>(code) + 1);
        snd_pcm_uframes_t bufferFrames = 0;
        snd_pcm_uframes_t periodFrames = 0;
        snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
        // DropSource reads into scratch_, which holds one period of at least 256 frames, in bytes:
        // a 1024-frame period of 4-byte frames gives 4096 bytes.
        scratch_.resize(static_cast<size_t>(std::max<snd_pcm_uframes_t>(periodFrames, 256)) * frameBytes_);
        return kWaveOk;
    }

    void CloseSource() override
    {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    WaveResult StartSource() override
    {
        const int code = snd_pcm_prepare(pcm_);
        return code < 0 ? code : snd_pcm_start(pcm_);
    }

    void StopSource() override { snd_pcm_drop(pcm_); }

    long ReadSource(uint8_t* dest, unsigned long frames, uint64_t& lost) override
    {
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, dest, frames);
        // -EAGAIN means nothing captured yet; returning 0 makes Run call WaitSource.
        if (n >= 0 || n == -EAGAIN)
            return n > 0 ? n : 0;
        // An overrun (or a suspend) loses frames but not the device.
        if (n == -EPIPE)
            ++lost;
        // The recovery re-prepares the PCM without printing, which leaves capture stopped, so it
        // is started again; success returns 0 and the loop goes on, while a negative code ends the
        // recording with a Failure.
        int code = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (code >= 0)
            code = snd_pcm_start(pcm_);
        return code < 0 ? code : 0;
    }

    long DropSource(uint64_t& lost) override
    {
        // Run counts every frame this returns as lost, because none of them reach a buffer.
        return ReadSource(scratch_.data(), scratch_.size() / frameBytes_, lost);
    }

    void WaitSource(int wakeFd) override
    {
        // The count is capped at fds_.size() - 1, so the PCM's descriptors never overwrite the
        // slot reserved for wakeFd.
        const int count = snd_pcm_poll_descriptors(pcm_, fds_.data(), static_cast<unsigned>(fds_.size() - 1));
        const size_t used = static_cast<size_t>(std::max(count, 0));
        fds_[used] = {wakeFd, POLLIN, 0};
        // The 100 ms timeout bounds each wait even if no event arrives; the translated events are
        // not acted on, because Run simply tries the read again.
        if (::poll(fds_.data(), used + 1, 100) > 0 && used > 0) {
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), static_cast<unsigned>(used), &revents);
        }
    }

    // Now less what ALSA holds captured ahead of the next read.
    std::optional<int64_t> SourceTime() override
    {
        int64_t at = 0;
        int64_t delay = 0;
        if (!AlsaDelay(pcm_, format_.SamplesPerSec, at, delay))
            return std::nullopt;
        return at - delay;
    }

    const std::string name_;
    snd_pcm_t* pcm_ = nullptr;
    std::vector<pollfd> fds_;
    std::vector<uint8_t> scratch_;
};

}  // namespace

AlsaWaveIn::AlsaWaveIn()
{
    ListAlsaPcms(true, pcmNames_, descriptions_);
}

AlsaWaveIn::AlsaWaveIn(std::vector<std::string> pcmNames)
    : pcmNames_(std::move(pcmNames)), descriptions_(pcmNames_)
{
    QuietAlsa();
}

WaveResult AlsaWaveIn::Open(int deviceId, const WaveFormat& format, QObject* receiver,
                            std::unique_ptr<WaveInDevice>& device)
{
    // An unknown id fails with -ENODEV before the receiver is checked.
    std::optional<std::string> name = AlsaPcmName(deviceId, pcmNames_);
    if (!name)
        return -ENODEV;
    if (!receiver)
        return -EINVAL;
    return LaunchCapture<AlsaCapture>(device, std::move(*name), format, receiver);
}

std::string AlsaWaveIn::ErrorText(WaveResult code) const
{
    // Codes this program defines get its own text; all others are taken as ALSA's.
    return SoundErrorText(code).value_or(snd_strerror(code));
}

}  // namespace orv
