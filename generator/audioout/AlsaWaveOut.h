#pragma once
// The wave-out service on ALSA. Each open device runs a playback thread of
// its own; only that thread touches the PCM, and it posts the open, done and
// close notifications to the receiver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generator/audioout/RealTime.h"
#include "generator/audioout/WaveOut.h"

typedef struct _snd_pcm snd_pcm_t;

namespace orv {

// The device did not answer in time; ALSA's own codes are negative errno
// values and its SND_ERROR_ codes, none of them this low.
inline constexpr WaveResult kAlsaNoAnswer = -1000000;

class AlsaWaveOut : public WaveOutService {
public:
    // The playback PCMs of ALSA's name hints (what `aplay -L` lists).
    AlsaWaveOut();
    // Device k is pcmNames[k], described by its name.
    explicit AlsaWaveOut(std::vector<std::string> pcmNames);

    // -1 opens "default". Codes are ALSA's negative errno values.
    WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes,
                    QObject* receiver, std::unique_ptr<WaveOutDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override { return descriptions_; }
    const std::vector<std::string>& PcmNames() const { return pcmNames_; }

private:
    std::vector<std::string> pcmNames_;
    std::vector<std::string> descriptions_;
};

// The buffering an opened ALSA device settled on, in frames.
struct AlsaBuffering {
    unsigned long BufferFrames = 0;
    unsigned long PeriodFrames = 0;
    bool CanPause = false;
    RealTimeResult Scheduling = RealTimeResult::Refused;  // of the playback thread
};

// Keeps ALSA's own diagnostics off stderr: callers report the reason.
void QuietAlsa();
// The PCMs of ALSA's name hints for one direction (what `aplay -L` or
// `arecord -L` lists), with their one-line descriptions.
void ListAlsaPcms(bool capture, std::vector<std::string>& names, std::vector<std::string>& descriptions);

// The PCM name a device number stands for ("default" for -1), or nothing
// for a number outside the list.
std::optional<std::string> AlsaPcmName(int deviceId, const std::vector<std::string>& pcmNames);

// ALSA's delay of an open PCM (frames between the application's position
// and the converter) in nanoseconds, with the monotonic time it was taken
// at; false when ALSA cannot tell.
bool AlsaDelay(snd_pcm_t* pcm, uint32_t rate, int64_t& atNanoseconds, int64_t& delayNanoseconds);

// False when device was not opened by AlsaWaveOut.
bool AlsaBufferingOf(const WaveOutDevice& device, AlsaBuffering& out);

}  // namespace orv
