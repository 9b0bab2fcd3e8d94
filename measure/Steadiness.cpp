#include "measure/Steadiness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/Fft.h"

namespace orv::measure {

namespace {

constexpr int kHarmonics = 10;
// The window's far leakage of a tone of only a period or two in a block
// swings with its phase, some 90 dB down: what lies 80 dB under the
// stretch's loudest block counts as nothing.
constexpr double kBesideTonesFloor = 1e-8;
// What a block is held against: the quietest block of the 100 ms before it.
constexpr size_t kLookBackBlocks = 10;
// The 4-term Blackman-Harris window leaks a tone 92 dB down beyond 4 bins
// from it; 2 more bins hold a tone a drifting clock has moved.
constexpr double kToneHalfWidthBins = 6.0;
std::vector<double> BlackmanHarris(size_t n)
{
    std::vector<double> w(n);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = step * static_cast<double>(i);
        w[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    }
    return w;
}

}  // namespace

std::optional<Unexplained> FindUnexplained(const std::vector<double>& x, int32_t rate,
                                           const std::vector<double>& toneHz)
{
    const auto n = static_cast<size_t>(std::llround(kSteadyBlockSeconds * rate));
    const size_t hop = n / 2;
    if (n < 16 || x.size() < 4 * n)
        return std::nullopt;
    const size_t bins = n / 2 + 1;
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    // DC and the lowest bins hold an offset's leakage.
    std::vector<bool> counted(bins, true);
    for (size_t k = 0; k < std::min<size_t>(2, bins); ++k)
        counted[k] = false;
    for (double hz : toneHz) {
        for (int h = 1; h <= kHarmonics && h * hz < rate / 2.0; ++h) {
            const double at = h * hz / binHz;
            const auto from = static_cast<size_t>(std::max(0.0, std::floor(at - kToneHalfWidthBins)));
            const auto to = std::min(bins - 1, static_cast<size_t>(std::ceil(at + kToneHalfWidthBins)));
            for (size_t k = from; k <= to; ++k)
                counted[k] = false;
        }
    }
    const std::vector<double> window = BlackmanHarris(n);
    double windowEnergy = 0.0;
    for (double w : window)
        windowEnergy += w * w;

    ForwardPlan plan(n);
    std::vector<double> energy;  // per block, the mean square of what the tones leave
    double loudest = 0.0;        // the mean square of the loudest block, tones and all
    for (size_t at = 0; at + n <= x.size(); at += hop) {
        double* in = plan.Input();
        for (size_t i = 0; i < n; ++i)
            in[i] = x[at + i] * window[i];
        const std::complex<double>* bin = plan.Run();
        double e = 0.0, all = 0.0;
        for (size_t k = 0; k < bins; ++k) {
            const double power = (k == 0 || 2 * k == n ? 1.0 : 2.0) * std::norm(bin[k]);
            all += power;
            if (counted[k])
                e += power;
        }
        const double scale = windowEnergy * static_cast<double>(n);
        energy.push_back(e / scale);
        loudest = std::max(loudest, all / scale);
    }

    // A room's decay of what played before fades in and out as it falls,
    // but never rises far above what it was a moment ago.
    std::optional<Unexplained> found;
    const double floor = std::max(kSteadyFloorRms * kSteadyFloorRms, loudest * kBesideTonesFloor);
    const double over = std::pow(10.0, kUnexplainedOverDb / 10.0);
    for (size_t b = 1; b < energy.size(); ++b) {
        const size_t from = b > kLookBackBlocks ? b - kLookBackBlocks : 0;
        const double before = std::max(*std::min_element(energy.begin() + static_cast<std::ptrdiff_t>(from),
                                                         energy.begin() + static_cast<std::ptrdiff_t>(b)),
                                       floor);
        const double rise = 10.0 * std::log10(energy[b] / before);
        if (energy[b] > floor && energy[b] > before * over && (!found || rise > found->OverDb))
            found = Unexplained{(static_cast<double>(b * hop) + static_cast<double>(n) / 2.0) / rate, rise};
    }
    return found;
}

}  // namespace orv::measure
