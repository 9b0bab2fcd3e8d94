/*
 * Turns the wrapped phases of a frequency response into a continuous curve, and that curve into
 * group delay. Either can be read at any frequency by log-frequency interpolation. PhaseAt
 * rebuilds both curves over the whole response on each call.
 */
#include "measure/Phase.h"

#include <algorithm>
#include <cmath>

namespace orv::measure {

std::vector<double> UnwrappedDegrees(const std::vector<ResponsePoint>& response)
{
    std::vector<double> out;
    out.reserve(response.size());
    for (const ResponsePoint& p : response)
        out.push_back(out.empty() ? p.Degrees : out.back() + std::remainder(p.Degrees - out.back(), 360.0));
    return out;
}

std::vector<double> GroupDelayMs(const std::vector<ResponsePoint>& response)
{
    const std::vector<double> phase = UnwrappedDegrees(response);
    std::vector<double> out(response.size(), 0.0);
    if (response.size() < 2)
        return out;
    for (size_t i = 0; i < response.size(); ++i) {
        // Central difference over the two neighbours; the end points use their single neighbour.
        // Losing 36 degrees over 100 Hz gives 36 / 36000 s, which is 1 ms.
        const size_t a = i == 0 ? 0 : i - 1;
        const size_t b = std::min(i + 1, response.size() - 1);
        const double hz = response[b].Hz - response[a].Hz;
        // Degrees over Hz are 1/360 of seconds.
        out[i] = hz > 0.0 ? -(phase[b] - phase[a]) / (360.0 * hz) * 1000.0 : 0.0;
    }
    return out;
}

std::optional<double> ValueAt(const std::vector<ResponsePoint>& response, const std::vector<double>& values,
                              double hz)
{
    // lower_bound needs the points in ascending Hz; above is the first point at or past hz.
    const auto above = std::lower_bound(response.begin(), response.end(), hz,
                                        [](const ResponsePoint& p, double f) { return p.Hz < f; });
    if (above == response.end() || (above == response.begin() && above->Hz > hz) ||
        values.size() != response.size())
        return std::nullopt;
    const auto i = static_cast<size_t>(above - response.begin());
    if (above->Hz == hz || i == 0)
        return values[i];
    // Fraction along log frequency: 316 Hz between 100 Hz and 1000 Hz gives t near 0.5.
    const double t = std::log(hz / response[i - 1].Hz) / std::log(above->Hz / response[i - 1].Hz);
    return values[i - 1] + t * (values[i] - values[i - 1]);
}

std::optional<PhaseReading> PhaseAt(const std::vector<ResponsePoint>& response, double hz)
{
    const auto phase = ValueAt(response, UnwrappedDegrees(response), hz);
    const auto delay = ValueAt(response, GroupDelayMs(response), hz);
    if (!phase || !delay)
        return std::nullopt;
    // remainder leaves [-180, 180]; -180 is moved to 180.
    const double wrapped = std::remainder(*phase, 360.0);
    return PhaseReading{wrapped <= -180.0 ? wrapped + 360.0 : wrapped, *delay};
}

}  // namespace orv::measure
