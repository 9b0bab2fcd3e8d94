/*
 * Reads a signal between its samples by summing it against a Hann-windowed sinc. The kernel is
 * tabulated once at 1024 steps per sample, and each read interpolates linearly between
 * neighbouring table entries. Stretched calls Interpolate once per output sample to resample onto
 * a time scale stretched about an anchor.
 */
#include "measure/Resample.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace orv::measure {

namespace {

constexpr int kHalf = 32;      // taps on each side
constexpr int kPhases = 1024;  // table steps per sample

// sinc times a Hann window, from distance 0 to kHalf in 1 / kPhases steps.
const std::array<double, kHalf * kPhases + 2>& Table()
{
    // Built once, on the first call. The two entries past kHalf * kPhases stay zero and let
    // Interpolate read table[k + 1] at a distance of exactly kHalf without running past the end.
    static const auto table = [] {
        std::array<double, kHalf * kPhases + 2> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double d = static_cast<double>(i) / kPhases;
            if (d >= kHalf)
                continue;
            const double pd = std::numbers::pi * d;
            const double sinc = i == 0 ? 1.0 : std::sin(pd) / pd;
            // The Hann window falls to zero at d = kHalf, so the kernel ends smoothly at the
            // outermost taps.
            t[i] = sinc * (0.5 + 0.5 * std::cos(pd / kHalf));
        }
        return t;
    }();
    return table;
}

}  // namespace

double Interpolate(const std::vector<double>& x, double t)
{
    const auto& table = Table();
    const auto centre = static_cast<int64_t>(std::floor(t));
    const auto size = static_cast<int64_t>(x.size());
    double sum = 0.0;
    // The 64 taps, from centre - 31 to centre + 32, cover every sample closer than kHalf to t.
    // Taps outside x are skipped, which is how samples beyond x count as zero.
    for (int64_t i = centre - kHalf + 1; i <= centre + kHalf; ++i) {
        if (i < 0 || i >= size)
            continue;
        const double at = std::fabs(t - static_cast<double>(i)) * kPhases;
        const auto k = static_cast<size_t>(at);
        const double frac = at - static_cast<double>(k);
        sum += x[static_cast<size_t>(i)] * (table[k] + frac * (table[k + 1] - table[k]));
    }
    return sum;
}

std::vector<double> Stretched(const std::vector<double>& x, double anchor, double scale)
{
    std::vector<double> y(x.size());
    for (size_t m = 0; m < y.size(); ++m)
        y[m] = Interpolate(x, anchor + (static_cast<double>(m) - anchor) * scale);
    return y;
}

}  // namespace orv::measure
