#include "measure/Distortion.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/Fft.h"

namespace orv::measure {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMaxLinearPreSeconds = 0.25;  // of the linear response before its peak
constexpr double kMaxLinearPostSeconds = 0.4;  // and after it
constexpr double kNoiseOctaves = 1.0 / 3.0;    // the noise's power is averaged over this band
// A harmonic is read only where its gate's smoothing stays clear of both
// ends of its band: kClearBins times the gate's resolution above where it
// starts, and below the sweep's end, whose fade would swell it.
constexpr double kClearBins = 4.0;
constexpr double kTopMargin = 0.9438743127;  // a twelfth of an octave below the end

// The power spectrum of a stretch of the circular response around a
// position, raised-cosine flanks over the outer halves of both sides.
struct Stretch {
    std::vector<double> Power;
    double BinHz = 0.0;
};

Stretch Gated(const std::vector<double>& response, double at, double pre, double post, int32_t rate)
{
    const auto n = static_cast<int64_t>(response.size());
    const auto first = static_cast<int64_t>(std::floor(at - pre));
    const auto last = static_cast<int64_t>(std::ceil(at + post));
    std::vector<double> x(static_cast<size_t>(last - first + 1));
    for (int64_t i = first; i <= last; ++i) {
        const double t = static_cast<double>(i) - at;
        const double edge = t < 0.0 ? -t / pre : t / post;  // 0 at the peak, 1 at the ends
        const double w = edge <= 0.5 ? 1.0 : 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (edge - 0.5) * 2.0));
        x[static_cast<size_t>(i - first)] = w * response[static_cast<size_t>((i % n + n) % n)];
    }
    const size_t size = FastSize(2 * x.size());
    const Spectrum X = Forward(x, size);
    Stretch s;
    s.BinHz = static_cast<double>(rate) / static_cast<double>(size);
    s.Power.reserve(X.size());
    for (const auto& v : X)
        s.Power.push_back(std::norm(v));
    return s;
}

// The magnitude at hz, between the bins.
double MagnitudeAt(const Stretch& s, double hz)
{
    const double bin = hz / s.BinHz;
    const auto below = static_cast<size_t>(std::floor(bin));
    if (below + 1 >= s.Power.size())
        return 0.0;
    const double t = bin - static_cast<double>(below);
    return (1.0 - t) * std::sqrt(s.Power[below]) + t * std::sqrt(s.Power[below + 1]);
}

// The mean power around hz, over kNoiseOctaves and at least five bins.
double MeanPowerAround(const Stretch& s, double hz)
{
    const double centre = hz / s.BinHz;
    const double half = std::max(2.0, centre * (std::exp2(kNoiseOctaves / 2.0) - 1.0));
    const auto from = static_cast<size_t>(std::max(0.0, std::floor(centre - half)));
    const auto to = std::min(s.Power.size() - 1, static_cast<size_t>(std::ceil(centre + half)));
    double sum = 0.0;
    for (size_t k = from; k <= to; ++k)
        sum += s.Power[k];
    return to >= from ? sum / static_cast<double>(to - from + 1) : 0.0;
}

double Db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-15));
}

nlohmann::json Number(const std::optional<double>& v)
{
    return v && std::isfinite(*v) ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// One row per point: its frequency, then what fill adds.
template <typename Fill>
std::string Rows(const std::vector<DistortionPoint>& points, Fill fill)
{
    nlohmann::json list = nlohmann::json::array();
    for (const DistortionPoint& p : points) {
        nlohmann::json row = nlohmann::json::array({p.Hz});
        fill(p, row);
        list.push_back(std::move(row));
    }
    return list.dump();
}

}  // namespace

std::vector<DistortionPoint> DistortionAgainstFrequency(const std::vector<double>& response,
                                                        const ImpulseLayout& l)
{
    std::vector<DistortionPoint> points;
    if (response.empty() || !(l.To > 2.0 * l.From) || !(l.SweepRate > 0.0))
        return points;
    const double rate = l.Rate;
    const auto n = static_cast<double>(response.size());
    // Harmonic k lies L ln k before the linear impulse; each is gated up to
    // fractions of the distance to its neighbours.
    const auto position = [&](int k) {
        return l.PeakAt - l.SweepRate * std::log(static_cast<double>(k)) * rate;
    };
    const double linearPre = std::min(0.3 * (position(1) - position(2)), kMaxLinearPreSeconds * rate);
    const double linearPost = kMaxLinearPostSeconds * rate;
    const Stretch linear = Gated(response, l.PeakAt, linearPre, linearPost, l.Rate);
    // Between the linear response's end and the highest harmonics (taken
    // round the circle) lies only noise.
    const double quietFrom = l.PeakAt + linearPost;
    const double quietTo = position(kLastHarmonic + 2) + n;

    std::array<Stretch, kHarmonics> harmonic, noise;
    std::array<bool, kHarmonics> judged{};
    std::array<double, kHarmonics> lowest{};
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const auto i = static_cast<size_t>(k - kFirstHarmonic);
        const double pre = 0.3 * (position(k) - position(k + 1));
        const double post = 0.5 * (position(k - 1) - position(k));
        harmonic[i] = Gated(response, position(k), pre, post, l.Rate);
        lowest[i] = k * l.From + kClearBins * rate / (pre + post);
        judged[i] = quietTo - quietFrom > pre + post;
        if (judged[i])
            noise[i] = Gated(response, quietFrom + pre + (quietTo - quietFrom - pre - post) / 2.0, pre, post,
                             l.Rate);
    }

    const double top = l.To / 2.0;
    const auto count = static_cast<int>(std::ceil(kDistortionPointsPerOctave * std::log2(top / l.From)));
    for (int p = 0; p <= count; ++p) {
        DistortionPoint point;
        point.Hz = l.From * std::pow(top / l.From, static_cast<double>(p) / count);
        const double fundamental = MagnitudeAt(linear, point.Hz);
        double sum = 0.0;
        bool any = false;
        for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
            const auto i = static_cast<size_t>(k - kFirstHarmonic);
            const double hz = k * point.Hz;
            if (hz < lowest[i] || hz > l.To * kTopMargin || !(fundamental > 0.0))
                continue;
            const double level = MagnitudeAt(harmonic[i], hz);
            const double threshold =
                judged[i] ? MeanPowerAround(noise[i], hz) * std::pow(10.0, kClearOfNoiseDb / 10.0) : 0.0;
            if (level * level > threshold) {
                point.HarmonicsDb[i] = Db(level / fundamental);
                sum += (level / fundamental) * (level / fundamental);
                any = true;
            } else {
                point.BoundsDb[i] = Db(std::sqrt(threshold) / fundamental);
            }
        }
        if (any)
            point.ThdPercent = 100.0 * std::sqrt(sum);
        points.push_back(point);
    }
    return points;
}

std::string DistortionJson(const std::vector<DistortionPoint>& points)
{
    return Rows(points, [](const DistortionPoint& p, nlohmann::json& row) {
        for (const auto& h : p.HarmonicsDb)
            row.push_back(Number(h));
        row.push_back(Number(p.ThdPercent));
    });
}

std::string DistortionBoundsJson(const std::vector<DistortionPoint>& points)
{
    return Rows(points, [](const DistortionPoint& p, nlohmann::json& row) {
        for (const auto& b : p.BoundsDb)
            row.push_back(Number(b));
    });
}

}  // namespace orv::measure
