/*
 * Turns each channel of a copy of a measurement into its difference from a reference measurement,
 * reading the reference's level and phase at each point's frequency through LevelAt and PhaseAt.
 */
#include "measure/Compare.h"

#include <algorithm>
#include <cmath>

#include "measure/Phase.h"
#include "measure/Report.h"

namespace orv::measure {

Analysis RelativeTo(const Analysis& a, const Analysis& reference)
{
    Analysis out = a;
    // A reference with no channels leaves the copy unchanged.
    if (reference.Channels.empty())
        return out;
    for (size_t c = 0; c < out.Channels.size(); ++c) {
        // Channels beyond the reference's count use its last channel.
        const std::vector<ResponsePoint>& base =
            reference.Channels[std::min(c, reference.Channels.size() - 1)].Response;
        std::vector<ResponsePoint> relative;
        std::vector<SpreadPoint> spread;
        const ChannelResult& r = a.Channels[c];
        for (size_t i = 0; i < r.Response.size(); ++i) {
            const ResponsePoint& p = r.Response[i];
            const auto db = LevelAt(base, p.Hz);
            const auto phase = PhaseAt(base, p.Hz);
            if (!db || !phase)
                continue;
            // Wraps the phase difference into (-180, 180]: 10° against 350° gives 20°, and exactly
            // -180 becomes +180.
            const double degrees = std::remainder(p.Degrees - phase->Degrees, 360.0);
            relative.push_back({p.Hz, p.Db - *db, degrees <= -180.0 ? degrees + 360.0 : degrees});
            // The spread bounds move by the same reference level; they are kept only where this
            // point has a spread entry.
            if (i < r.Spread.size())
                spread.push_back({p.Hz, r.Spread[i].LowDb - *db, r.Spread[i].HighDb - *db});
        }
        out.Channels[c].Response = std::move(relative);
        out.Channels[c].Spread = std::move(spread);
    }
    return out;
}

}  // namespace orv::measure
