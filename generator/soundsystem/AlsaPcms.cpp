#include "generator/soundsystem/AlsaPcms.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

#include "common/MonotonicClock.h"

namespace orv {

namespace {

// ALSA prints its own diagnostics to stderr; the user already gets the reason
// in the window's message, so keep the terminal quiet.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool AlsaDelay(snd_pcm_t* pcm, uint32_t rate, int64_t& atNanoseconds, int64_t& delayNanoseconds)
{
    snd_pcm_sframes_t delay = 0;
    const int64_t before = MonotonicNanoseconds();
    if (rate == 0 || snd_pcm_delay(pcm, &delay) < 0)
        return false;
    const int64_t after = MonotonicNanoseconds();
    atNanoseconds = before + (after - before) / 2;
    delayNanoseconds = static_cast<int64_t>(delay) * 1000000000 / rate;
    return true;
}

std::optional<std::string> AlsaPcmName(int deviceId, const std::vector<std::string>& pcmNames)
{
    if (deviceId == -1)
        return "default";
    if (deviceId >= 0 && static_cast<size_t>(deviceId) < pcmNames.size())
        return pcmNames[static_cast<size_t>(deviceId)];
    return std::nullopt;
}

void QuietAlsa()
{
    static const bool quiet = (snd_lib_error_set_handler(IgnoreAlsaError), true);
    (void)quiet;
}

void ListAlsaPcms(bool capture, std::vector<std::string>& names, std::vector<std::string>& descriptions)
{
    QuietAlsa();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return;
    // A hint without IOID serves both directions.
    const char* other = capture ? "Output" : "Input";
    for (void** hint = hints; *hint; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* desc = snd_device_name_get_hint(*hint, "DESC");
        char* ioid = snd_device_name_get_hint(*hint, "IOID");
        if (name && !(ioid && std::strcmp(ioid, other) == 0)) {
            names.emplace_back(name);
            std::string text = desc ? desc : name;
            descriptions.push_back(text.substr(0, text.find('\n')));
        }
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    snd_device_name_free_hint(hints);
}

}  // namespace orv
