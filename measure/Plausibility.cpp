/*
 * Checks an analysis channel by channel and returns, as a sentence, the first sign that the
 * recording itself was damaged rather than shaped by the devices. It returns nothing when every
 * check passes. Clock drift is tested on every channel. Only a channel with a fit is then tested
 * for a smeared impulse response, an unexplained residual sound and a dropout, in that order. Only
 * the first failure found is reported.
 */
#include "measure/Plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orv::measure {

std::optional<std::string> Implausible(const Analysis& a, double maxDriftPpm)
{
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const ChannelResult& r = a.Channels[c];
        // A single channel is named "the recording"; otherwise channels count from 1, as in
        // "channel 2".
        const std::string name =
            a.Channels.size() == 1 ? "the recording" : "channel " + std::to_string(c + 1);
        char text[400];
        if (std::fabs(r.DriftPpm) > maxDriftPpm) {
            std::snprintf(
                text, sizeof text,
                "%s shows the clocks %.0f ppm apart, more than two clocks of one machine can be (%.0f ppm); "
                "frames were lost or repeated on the way",
                name.c_str(), r.DriftPpm, maxDriftPpm);
            return std::string(text);
        }
        if (!r.Fit)
            continue;
        if (r.Fit->ImpulseShare < kMinImpulseShare) {
            std::snprintf(
                text, sizeof text,
                "the impulse response of %s is smeared: only %.0f%% of the octave from %.0f Hz lies near its "
                "peak, where a device keeps %.0f%% at least; frames were lost or repeated on the way",
                name.c_str(), 100.0 * r.Fit->ImpulseShare, r.Fit->ImpulseShareHz, 100.0 * kMinImpulseShare);
            return std::string(text);
        }
        // THD in percent as dB below the sweep: 1 % is -40 dB, which then replaces -45 dB as the
        // residual limit. With no THD the limit stays kMaxResidualDb.
        const double thdDb = r.ThdPercent > 0.0 ? 20.0 * std::log10(r.ThdPercent / 100.0) : kMaxResidualDb;
        // Both must hold: a residual far above the noise but no louder than the measured
        // distortion allows passes.
        if (r.Fit->ResidualOverNoiseDb > kMaxResidualOverNoiseDb &&
            r.Fit->ResidualDb > std::max(kMaxResidualDb, thdDb)) {
            std::snprintf(
                text, sizeof text,
                "%s holds a sound the measured response does not explain, %.1f s into the sweep: %.0f dB "
                "below the sweep and %.0f dB above the noise floor; frames were lost or repeated on the way, "
                "or another sound joined the recording",
                name.c_str(), r.Fit->ResidualAtSeconds, -r.Fit->ResidualDb, r.Fit->ResidualOverNoiseDb);
            return std::string(text);
        }
        if (r.Fit->DropoutAtSeconds) {
            std::snprintf(
                text, sizeof text,
                "%s falls silent %.3f s into the sweep, between two stretches of it: no device does that "
                "to a sweep; the recording lost its sound for a moment",
                name.c_str(), *r.Fit->DropoutAtSeconds);
            return std::string(text);
        }
    }
    return std::nullopt;
}

}  // namespace orv::measure
