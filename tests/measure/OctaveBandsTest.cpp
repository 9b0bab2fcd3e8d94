// Fractional-octave bands against IEC 61260-1: mid-band frequencies and
// names, the band levels of tones, white and pink noise, and the filters'
// attenuation within the class 1 limits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "measure/Fft.h"
#include "measure/OctaveBands.h"

namespace orv::measure {
namespace {

constexpr int32_t kRate = 48000;
const double kG = std::pow(10.0, 0.3);

std::vector<std::string> Names(const std::vector<OctaveBand>& bands)
{
    std::vector<std::string> names;
    for (const OctaveBand& b : bands)
        names.push_back(b.Nominal);
    return names;
}

TEST(OctaveBands, MidBandFrequenciesEdgesAndNominalNames)
{
    EXPECT_DOUBLE_EQ(BandMidHz(3, 0), 1000.0);
    EXPECT_NEAR(BandMidHz(3, 1), 1000.0 * std::pow(kG, 1.0 / 3.0), 1e-9);
    EXPECT_NEAR(BandMidHz(1, -5), 1000.0 * std::pow(kG, -5.0), 1e-9);
    // Even counts lie half a band off 1 kHz.
    EXPECT_NEAR(BandMidHz(6, 0), 1000.0 * std::pow(kG, 1.0 / 12.0), 1e-9);
    EXPECT_NEAR(BandMidHz(24, -1), 1000.0 * std::pow(kG, -1.0 / 48.0), 1e-9);

    const std::vector<OctaveBand> octaves = BandsOf(1, kRate);
    EXPECT_EQ(Names(octaves),
              (std::vector<std::string>{"31.5", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
    const std::vector<OctaveBand> thirds = BandsOf(3, kRate);
    EXPECT_EQ(Names(thirds),
              (std::vector<std::string>{"20",  "25",   "31.5",  "40",   "50",    "63",   "80",    "100",
                                        "125", "160",  "200",   "250",  "315",   "400",  "500",   "630",
                                        "800", "1k",   "1.25k", "1.6k", "2k",    "2.5k", "3.15k", "4k",
                                        "5k",  "6.3k", "8k",    "10k",  "12.5k", "16k",  "20k"}));
    for (const OctaveBand& b : thirds) {
        EXPECT_NEAR(b.LowHz, b.MidHz * std::pow(kG, -1.0 / 6.0), 1e-9);
        EXPECT_NEAR(b.HighHz, b.MidHz * std::pow(kG, 1.0 / 6.0), 1e-9);
    }
    // A band reaching over half the rate is left out.
    EXPECT_EQ(Names(BandsOf(3, 44100)).back(), "16k");
    EXPECT_EQ(Names(BandsOf(1, 44100)).back(), "8k");
    // Narrower bands: contiguous from 20 Hz to 20 kHz, named in three
    // digits, all apart.
    for (const int b : {6, 12, 24}) {
        const std::vector<OctaveBand> bands = BandsOf(b, kRate);
        EXPECT_NEAR(bands.front().MidHz, 20.0, 20.0 * (std::pow(kG, 1.0 / b) - 1.0));
        EXPECT_NEAR(bands.back().MidHz, 20000.0, 20000.0 * (std::pow(kG, 1.0 / b) - 1.0));
        for (size_t i = 1; i < bands.size(); ++i) {
            EXPECT_NEAR(bands[i].LowHz, bands[i - 1].HighHz, 1e-9);
            EXPECT_NE(bands[i].Nominal, bands[i - 1].Nominal) << b;
        }
    }
    EXPECT_EQ(Names(BandsOf(6, kRate))[0], "21.1");
    EXPECT_EQ(BandsOf(5, kRate).size(), 0u);
}

std::vector<double> Tone(double hz, double seconds)
{
    // Faded in and out over 0.1 s: an abrupt start would splash energy
    // into bands 70 dB down.
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    const auto fade = static_cast<size_t>(0.1 * kRate);
    for (size_t i = 0; i < x.size(); ++i) {
        double g = 1.0;
        if (i < fade)
            g = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / fade);
        if (x.size() - 1 - i < fade)
            g = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(x.size() - 1 - i) / fade);
        x[i] = g * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    }
    return x;
}

double MeanSquare(const std::vector<double>& x)
{
    double sum = 0.0;
    for (const double v : x)
        sum += v * v;
    return sum / static_cast<double>(x.size());
}

TEST(OctaveBands, ATonesLevelIsInItsOwnBand)
{
    for (const int b : {1, 3, 12}) {
        for (const OctaveBand& band : BandsOf(b, kRate)) {
            // A narrow band takes its time to ring up: a 2 s tone fills
            // only those 20 Hz wide or more within 0.02 dB.
            if (band.HighHz - band.LowHz < 20.0)
                continue;
            const std::vector<double> x = Tone(band.MidHz, 2.0);
            const std::vector<double> ms = BandMeanSquares(x, kRate, b, {band}, nullptr);
            EXPECT_NEAR(10.0 * std::log10(ms[0] / MeanSquare(x)), 0.0, 0.02) << b << " " << band.Nominal;
        }
    }
}

// Noise of an exact spectrum: every bin's magnitude set, phases random.
std::vector<double> Noise(double slope, size_t n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    Spectrum s(n / 2 + 1);
    for (size_t k = 1; k < n / 2; ++k)
        s[k] = std::polar(std::pow(static_cast<double>(k), slope / 2.0), phase(random));
    return Inverse(s, n);
}

// White noise rises 10 log10 G^(1/b) a band, pink noise stays flat.
TEST(OctaveBands, WhiteNoiseRisesPinkNoiseIsFlat)
{
    const size_t n = 1 << 19;
    const std::vector<double> white = Noise(0.0, n), pink = Noise(-1.0, n);
    for (const int b : {1, 3, 6}) {
        const std::vector<OctaveBand> bands = BandsOf(b, kRate);
        const std::vector<double> w = BandMeanSquares(white, kRate, b, bands, nullptr);
        const std::vector<double> p = BandMeanSquares(pink, kRate, b, bands, nullptr);
        const double step = 10.0 * std::log10(std::pow(kG, 1.0 / b));
        for (size_t i = 1; i < bands.size(); ++i) {
            // Bands under 20 Hz wide ring long enough for the noise's start
            // and end to stir their levels.
            if (bands[i - 1].HighHz - bands[i - 1].LowHz < 20.0)
                continue;
            EXPECT_NEAR(10.0 * std::log10(w[i] / w[i - 1]), step, 0.1) << b << " " << bands[i].Nominal;
            EXPECT_NEAR(10.0 * std::log10(p[i] / p[i - 1]), 0.0, 0.1) << b << " " << bands[i].Nominal;
        }
    }
}

struct Limit {
    double Exponent;  // the octave breakpoint G^Exponent
    double MinDb;
    double MaxDb;
};

// IEC 61260-1:2014 table 1, class 1: relative attenuation limits at the
// octave breakpoints; the band edge holds both rows.
constexpr Limit kClass1[] = {{0.0, -0.3, 0.3}, {0.125, -0.3, 0.4}, {0.25, -0.3, 0.6}, {0.375, -0.3, 1.3},
                             {0.5, 2.0, 5.0},  {1.0, 17.5, 1e9},   {2.0, 42.0, 1e9},  {3.0, 61.0, 1e9},
                             {4.0, 70.0, 1e9}, {5.0, 70.0, 1e9}};

// A fractional-octave filter's breakpoints are the octave's, mapped by the
// standard's formula.
double Breakpoint(double exponent, int b)
{
    const double octave = std::pow(kG, exponent);
    return 1.0 + (std::pow(kG, 1.0 / (2.0 * b)) - 1.0) / (std::pow(kG, 0.5) - 1.0) * (octave - 1.0);
}

TEST(OctaveBands, AttenuationIsWithinTheClass1Limits)
{
    for (const int b : {1, 3, 6, 12, 24}) {
        const std::vector<OctaveBand> bands = BandsOf(b, kRate);
        // A band near 1 kHz, so that tones 3 G^4 above and below it fit.
        size_t index = 0;
        while (bands[index].MidHz < 900.0)
            ++index;
        const OctaveBand& band = bands[index];
        const std::vector<OctaveBand> one{band};
        const double reference = BandMeanSquares(Tone(band.MidHz, 2.0), kRate, b, one, nullptr)[0];
        for (const Limit& l : kClass1) {
            for (const double side : {1.0, -1.0}) {
                const double hz = band.MidHz * std::pow(Breakpoint(l.Exponent, b), side);
                if (hz >= kRate / 2.0 || hz < 20.0)
                    continue;
                const double ms = BandMeanSquares(Tone(hz, 2.0), kRate, b, one, nullptr)[0];
                const double attenuation = -10.0 * std::log10(ms / reference);
                EXPECT_GE(attenuation, l.MinDb) << "1/" << b << " at G^" << side * l.Exponent;
                EXPECT_LE(attenuation, l.MaxDb) << "1/" << b << " at G^" << side * l.Exponent;
                // Where the skirts are steep, the tone's own spread of a
                // fraction of a hertz blurs them a little.
                if (attenuation < 20.0) {
                    EXPECT_NEAR(attenuation, -10.0 * std::log10(BandPower(band, b, hz)), 0.05)
                        << "1/" << b << " at G^" << side * l.Exponent;
                }
            }
        }
    }
}

// A long recording goes through in overlapping stretches: the band energy
// of a steady tone stays that of the tone.
TEST(OctaveBands, LongRecordingsAddUpAcrossStretches)
{
    const std::vector<OctaveBand> bands = BandsOf(1, 8000);
    std::vector<double> x(static_cast<size_t>(8000 * 100.0));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 8000.0);
    const std::vector<double> ms = BandMeanSquares(x, 8000, 1, bands, nullptr);
    for (size_t i = 0; i < bands.size(); ++i)
        if (bands[i].Nominal == "1k") {
            EXPECT_NEAR(10.0 * std::log10(2.0 * ms[i]), 0.0, 0.001);
        }
}

}  // namespace
}  // namespace orv::measure
