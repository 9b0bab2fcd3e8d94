#pragma once
// What ALSA output and capture share: its PCM name hints, the device
// numbers that stand for them, its delay, and keeping its diagnostics quiet.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace orv {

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

}  // namespace orv
