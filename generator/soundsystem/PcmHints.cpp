/*
 * Filters ALSA name hints by direction, gives a hint's one-line label, and tells card device PCMs
 * apart from other names; the three functions share no state.
 */
#include "generator/soundsystem/PcmHints.h"

#include <string_view>

namespace orv {

std::vector<PcmHint> PcmsOf(const std::vector<PcmHint>& hints, bool capture)
{
    const char* other = capture ? "Output" : "Input";
    std::vector<PcmHint> pcms;
    for (const PcmHint& hint : hints)
        if (!hint.Name.empty() && hint.Ioid != other)
            pcms.push_back(hint);
    return pcms;
}

std::string ShortDescription(const PcmHint& hint)
{
    const std::string first = hint.Description.substr(0, hint.Description.find('\n'));
    return first.empty() ? hint.Name : first;
}

bool IsDevicePcm(const std::string& name)
{
    constexpr std::string_view kCard = "plughw:";
    // A bare "plughw:" with nothing after it is refused.
    return name.size() > kCard.size() && name.compare(0, kCard.size(), kCard) == 0;
}

}  // namespace orv
