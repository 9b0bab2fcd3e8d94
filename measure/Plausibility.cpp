#include "measure/Plausibility.h"

#include <cmath>
#include <cstdio>

namespace orv::measure {

std::optional<std::string> Implausible(const Analysis& a)
{
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const double drift = a.Channels[c].DriftPpm;
        if (std::fabs(drift) <= kMaxDriftPpm)
            continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s shows the clocks %.0f ppm apart, more than two clocks of one machine can be (%.0f ppm); "
                      "frames were lost or repeated on the way",
                      a.Channels.size() == 1 ? "the recording" : ("channel " + std::to_string(c + 1)).c_str(),
                      drift, kMaxDriftPpm);
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace orv::measure
