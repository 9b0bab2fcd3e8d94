/*
 * Derives sweep increments: a per-sample factor for logarithmic sweeps, a per-sample addition for
 * linear ones, and the radian step of a normalised frequency. Passes under two samples and results
 * a float cannot hold give nullopt.
 */
#include "generator/synth/SweepSteps.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace orv {

namespace {

bool FitsFloat(double x)
{
    return std::isfinite(x) && std::fabs(x) <= std::numeric_limits<float>::max();
}

}  // namespace

std::optional<float> LogStepFactor(float start, float final, int32_t length)
{
    if (!(start > 0.0f) || !(final > 0.0f) || length < 2)
        return std::nullopt;
    // Over length-1 steps the start reaches the final value: start 0.01, final 0.02, length 3
    // gives sqrt(2), about 1.4142.
    const double factor =
        std::exp((std::log(static_cast<double>(final)) - std::log(static_cast<double>(start))) /
                 (static_cast<double>(length) - 1.0));
    if (!FitsFloat(factor) || !std::isnormal(static_cast<float>(factor)))
        return std::nullopt;
    return static_cast<float>(factor);
}

std::optional<float> LinearStepAdd(float start, float final, int32_t length)
{
    if (length < 2)
        return std::nullopt;
    const double add =
        (static_cast<double>(final) - start) * 2.0 * std::numbers::pi / (static_cast<double>(length) - 1.0);
    if (!FitsFloat(add))
        return std::nullopt;
    return static_cast<float>(add);
}

double PhaseStepOf(float norm)
{
    return static_cast<double>(norm) * 2.0 * std::numbers::pi;
}

}  // namespace orv
