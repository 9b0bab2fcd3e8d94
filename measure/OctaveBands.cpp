#include "measure/OctaveBands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "measure/Fft.h"

namespace orv::measure {

namespace {

constexpr int kValidCounts[] = {1, 3, 6, 12, 24};
constexpr double kLowestMidHz = 19.5;  // the nominal 20 Hz third is 19.95 Hz
constexpr double kHighestMidHz = 20500.0;
constexpr int kOrder = 6;
// Beyond |u| = 46.4 a band's filter passes less than -200 dB: left out.
constexpr double kFarU = 46.4;
// A band filter's ringing dies away 12 envelope time constants (104 dB)
// after its input: the stretch is padded that long so that the transform's
// wrap-around leaves its energy alone.
constexpr double kRingingTimeConstants = 12.0;
// Long recordings are transformed in overlapping stretches of this length
// (at least twice the padding).
constexpr double kSegmentSeconds = 16.0;

double HalfBandwidth(int bandsPerOctave)
{
    return std::pow(kOctaveRatio, 1.0 / (2.0 * bandsPerOctave)) -
           std::pow(kOctaveRatio, -1.0 / (2.0 * bandsPerOctave));
}

// The Butterworth band-pass's power at omega, the frequency over the
// mid-band frequency.
double PowerAt(double omega, double halfBand)
{
    const double u = (omega - 1.0 / omega) / halfBand;
    double u2n = 1.0;
    for (int i = 0; i < kOrder; ++i)
        u2n *= u * u;
    return 1.0 / (1.0 + u2n);
}

// The R10 preferred numbers that name the octave and third-octave bands.
std::string ThirdName(int third)
{
    static constexpr double kMantissa[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};
    const int index = ((third % 10) + 10) % 10;
    const int decade = (third - index) / 10;
    const double hz = kMantissa[index] * std::pow(10.0, decade + 1);
    char text[32];
    if (hz >= 1000.0)
        std::snprintf(text, sizeof text, "%gk", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

std::string ThreeDigitName(double hz)
{
    char text[32];
    if (hz >= 999.5)
        std::snprintf(text, sizeof text, "%.3gk", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.3g", hz);
    return text;
}

// The energy (sum of squares) each band's filter passes of x[from, to).
std::vector<double> Energies(const std::vector<double>& x, size_t from, size_t to, int32_t rate,
                             int bandsPerOctave, const std::vector<OctaveBand>& bands, size_t pad,
                             const std::function<double(double)>& weight)
{
    const size_t n = FastSize(to - from + pad);
    const Spectrum s = Forward(
        std::vector<double>(x.begin() + static_cast<ptrdiff_t>(from), x.begin() + static_cast<ptrdiff_t>(to)),
        n);
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    // Parseval: the sum of squares is that of all n bins over n; the bins
    // between 0 and n / 2 stand for their mirror images too.
    std::vector<double> power(s.size());
    for (size_t k = 0; k < s.size(); ++k) {
        const double both = (k == 0 || 2 * k == n) ? 1.0 : 2.0;
        power[k] = both * std::norm(s[k]) / static_cast<double>(n);
        if (weight)
            power[k] *= weight(static_cast<double>(k) * binHz);
    }
    const double halfBand = HalfBandwidth(bandsPerOctave);
    std::vector<double> energies;
    for (const OctaveBand& b : bands) {
        const double c = kFarU * halfBand;
        const double far = (c + std::sqrt(c * c + 4.0)) / 2.0;
        const auto first = static_cast<size_t>(std::max(1.0, std::ceil(b.MidHz / far / binHz)));
        const auto last = std::min(s.size() - 1, static_cast<size_t>(std::floor(b.MidHz * far / binHz)));
        double e = 0.0;
        const double step = binHz / b.MidHz;
        for (size_t k = first; k <= last; ++k)
            e += power[k] * PowerAt(static_cast<double>(k) * step, halfBand);
        energies.push_back(e);
    }
    return energies;
}

}  // namespace

bool BandsPerOctaveValid(int bandsPerOctave)
{
    return std::find(std::begin(kValidCounts), std::end(kValidCounts), bandsPerOctave) !=
           std::end(kValidCounts);
}

double BandMidHz(int bandsPerOctave, int x)
{
    const double b = bandsPerOctave;
    const double exponent = bandsPerOctave % 2 == 1 ? x / b : (2.0 * x + 1.0) / (2.0 * b);
    return 1000.0 * std::pow(kOctaveRatio, exponent);
}

std::vector<OctaveBand> BandsOf(int bandsPerOctave, int32_t rate)
{
    std::vector<OctaveBand> bands;
    if (!BandsPerOctaveValid(bandsPerOctave) || rate <= 0)
        return bands;
    const double edge = std::pow(kOctaveRatio, 1.0 / (2.0 * bandsPerOctave));
    const int lowest =
        static_cast<int>(std::floor(bandsPerOctave * std::log10(kLowestMidHz / 1000.0) / 0.3)) - 1;
    for (int x = lowest;; ++x) {
        const double mid = BandMidHz(bandsPerOctave, x);
        if (mid > kHighestMidHz || mid * edge >= rate / 2.0)
            break;
        if (mid < kLowestMidHz)
            continue;
        OctaveBand b;
        b.MidHz = mid;
        b.LowHz = mid / edge;
        b.HighHz = mid * edge;
        b.Nominal = bandsPerOctave == 1   ? ThirdName(3 * x)
                    : bandsPerOctave == 3 ? ThirdName(x)
                                          : ThreeDigitName(mid);
        bands.push_back(b);
    }
    return bands;
}

double BandPower(const OctaveBand& band, int bandsPerOctave, double hz)
{
    if (hz <= 0.0)
        return 0.0;
    return PowerAt(hz / band.MidHz, HalfBandwidth(bandsPerOctave));
}

std::vector<double> BandMeanSquares(const std::vector<double>& x, int32_t rate, int bandsPerOctave,
                                    const std::vector<OctaveBand>& bands,
                                    const std::function<double(double)>& weight)
{
    std::vector<double> total(bands.size(), 0.0);
    if (x.empty() || bands.empty())
        return total;
    // The narrowest band rings longest: its envelope's slowest pole lies
    // sin(pi / 2n) times its half bandwidth from the axis.
    double narrowest = bands.front().HighHz - bands.front().LowHz;
    for (const OctaveBand& b : bands)
        narrowest = std::min(narrowest, b.HighHz - b.LowHz);
    const double ringSeconds = kRingingTimeConstants / (std::sin(M_PI / (2.0 * kOrder)) * M_PI * narrowest);
    const auto pad = static_cast<size_t>(std::ceil(std::max(ringSeconds, 1.0) * rate));
    const size_t segment = std::max(2 * pad, static_cast<size_t>(kSegmentSeconds * rate));
    const auto add = [&](size_t from, size_t to, double sign) {
        const std::vector<double> e = Energies(x, from, to, rate, bandsPerOctave, bands, pad, weight);
        for (size_t i = 0; i < e.size(); ++i)
            total[i] += sign * e[i];
    };
    if (x.size() <= 2 * segment) {
        add(0, x.size(), 1.0);
    } else {
        // The energy of the whole from pairs of neighbouring stretches, less
        // each inner stretch once: exact while a filter's ringing is shorter
        // than a stretch.
        const size_t count = (x.size() + segment - 1) / segment;
        for (size_t j = 0; j + 1 < count; ++j) {
            add(j * segment, std::min(x.size(), (j + 2) * segment), 1.0);
            if (j > 0)
                add(j * segment, (j + 1) * segment, -1.0);
        }
    }
    for (double& e : total)
        e = std::max(e, 0.0) / static_cast<double>(x.size());
    return total;
}

}  // namespace orv::measure
