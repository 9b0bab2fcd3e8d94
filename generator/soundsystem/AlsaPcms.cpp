/*
 * Holds the ALSA helpers that output and capture share: listing PCM name hints for one direction,
 * mapping device numbers to PCM names, measuring a PCM's delay against the monotonic clock, and
 * installing an error handler that discards ALSA's messages.
 */
#include "generator/soundsystem/AlsaPcms.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

#include "common/MonotonicClock.h"
#include "generator/soundsystem/PcmHints.h"

namespace orv {

namespace {

// ALSA prints its own diagnostics to stderr; the user already gets the reason
// in the window's message, so keep the terminal quiet.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// Returns false, leaving both outputs unchanged, on a zero rate or when snd_pcm_delay fails.
bool AlsaDelay(snd_pcm_t* pcm, uint32_t rate, int64_t& atNanoseconds, int64_t& delayNanoseconds)
{
    snd_pcm_sframes_t delay = 0;
    const int64_t before = MonotonicNanoseconds();
    if (rate == 0 || snd_pcm_delay(pcm, &delay) < 0)
        return false;
    const int64_t after = MonotonicNanoseconds();
    // The midpoint of the times before and after the query stands for the moment of the delay.
    atNanoseconds = before + (after - before) / 2;
    // A delay of 4800 frames at 48000 Hz gives 100000000 ns, which is 100 ms.
    delayNanoseconds = static_cast<int64_t>(delay) * 1000000000 / rate;
    return true;
}

std::optional<std::string> AlsaPcmName(int deviceId, const std::vector<std::string>& pcmNames)
{
    // -1 maps to "default" without looking at the list.
    if (deviceId == -1)
        return "default";
    if (deviceId >= 0 && static_cast<size_t>(deviceId) < pcmNames.size())
        return pcmNames[static_cast<size_t>(deviceId)];
    return std::nullopt;
}

void QuietAlsa()
{
    // A function-local static, so the handler is installed only on the first call.
    static const bool quiet = (snd_lib_error_set_handler(IgnoreAlsaError), true);
    (void)quiet;
}

void ListAlsaPcms(bool capture, std::vector<std::string>& names, std::vector<std::string>& descriptions)
{
    QuietAlsa();
    void** hints = nullptr;
    // When the hints cannot be read, names and descriptions are left untouched.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return;
    std::vector<PcmHint> all;
    const auto text = [](void* hint, const char* field) {
        char* value = snd_device_name_get_hint(hint, field);
        std::string copy = value ? value : "";
        // The hint string is allocated with malloc and owned by the caller, so it is freed once
        // copied.
        std::free(value);
        return copy;
    };
    // The hint array ends with a null pointer.
    for (void** hint = hints; *hint; ++hint)
        all.push_back({text(*hint, "NAME"), text(*hint, "DESC"), text(*hint, "IOID")});
    snd_device_name_free_hint(hints);
    // PcmsOf keeps the PCMs for the requested direction.
    for (const PcmHint& pcm : PcmsOf(all, capture)) {
        names.push_back(pcm.Name);
        descriptions.push_back(ShortDescription(pcm));
    }
}

}  // namespace orv
