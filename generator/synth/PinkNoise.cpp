#include "generator/synth/PinkNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv {

namespace {

// Pole and zero pairs spaced evenly on a log scale give the -3 dB/octave
// slope; the pairs at the top sit at fixed fractions of the rate, with a
// first-order FIR term, so the slope holds close to half the rate too.
// (Fitted numerically for the least deviation from the line at 11025 to
// 192000 Hz.)
constexpr double kRatio = 3.790459;          // from one pole to the next below
constexpr double kTopLadderPole = 0.213827;  // x rate
constexpr double kTopZero = 0.305474;        // x rate
constexpr double kTopPole = 0.388978;        // x rate
constexpr double kFirTerm = 0.153655;        // x[n] + kFirTerm x[n-1]
constexpr double kLowestPole = 3.0;          // Hz; the slope holds from 20 Hz

double Coefficient(double hertz, int32_t rate)
{
    return std::exp(-2.0 * std::numbers::pi * hertz / rate);
}

}  // namespace

double PinkFilter::Filter(Memory& m, double white) const
{
    double x = white + kFirTerm * m.White;
    m.White = white;
    for (int k = 0; k < sections_; ++k) {
        const double y = pole_[k] * m.Out[k] + x - zero_[k] * m.In[k];
        m.In[k] = x;
        m.Out[k] = y;
        x = y;
    }
    return x;
}

void PinkFilter::Design(int32_t rate)
{
    rate_ = rate;
    pole_[0] = Coefficient(kTopPole * rate, rate);
    zero_[0] = Coefficient(kTopZero * rate, rate);
    sections_ = 1;
    for (double p = kTopLadderPole * rate; p > kLowestPole && sections_ < kMaxSections; p /= kRatio) {
        pole_[sections_] = Coefficient(p, rate);
        zero_[sections_] = Coefficient(p * std::sqrt(kRatio), rate);
        ++sections_;
    }
    memory_ = {};

    // The RMS of the output for uniform input (variance 1/3), from the energy
    // of the impulse response, summed until the slowest pole has died away.
    const double slowest = *std::max_element(pole_.begin(), pole_.begin() + sections_);
    const auto length = static_cast<int64_t>(40.0 / (1.0 - slowest)) + 16;
    Memory impulse;
    double energy = 0.0;
    for (int64_t n = 0; n < length; ++n) {
        const double y = Filter(impulse, n == 0 ? 1.0 : 0.0);
        energy += y * y;
    }
    scale_ = kPinkNoiseRms / std::sqrt(energy / 3.0);
}

double PinkFilter::Next(double white, int32_t rate)
{
    if (rate < 1)
        return 0.0;
    if (rate != rate_)
        Design(rate);
    return std::clamp(Filter(memory_, white) * scale_, -1.0, 1.0);
}

}  // namespace orv
