// Pink noise: its spectrum against the -3 dB/octave line, its level against
// a sine's, its peaks and its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "generator/synth/PinkNoise.h"
#include "SynthFixture.h"
#include "scriptfile/WaveForms.h"

namespace orv {
namespace {

// In-place iterative radix-2 forward FFT. The size must be a power of two; the 16384 and 32768
// used here are. The first loop permutes the elements into bit-reversed order, and the second
// applies butterflies of doubling length.
void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        // Steps j as a bit-reversed counter: clear the set bits from the top down, then set the
        // first clear one.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j exchanges each pair once.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The negative angle gives the forward transform, with twiddle e^(-2πi/len).
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Welch: Hann-windowed periodograms with half overlap, averaged.
std::vector<double> PowerSpectrum(const std::vector<int16_t>& x, size_t n)
{
    // Periodic Hann window, which divides by n rather than n - 1.
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i)
        window[i] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    std::vector<double> power(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> a(n);
    // Segments advance by n/2, giving half overlap. A tail shorter than n is dropped. Power is
    // summed without normalising, which is enough because the caller compares band shapes only.
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (size_t i = 0; i < n; ++i)
            a[i] = window[i] * x[start + i];
        Fft(a);
        // Only bins 0 to n/2 are kept: for real input the upper half mirrors them.
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(a[k]);
    }
    return power;
}

double Rms(const std::vector<int16_t>& x)
{
    double sum = 0.0;
    for (const int16_t v : x)
        sum += static_cast<double>(v) * v;
    // Root mean square over every sample of x.
    return std::sqrt(sum / static_cast<double>(x.size()));
}

class PinkNoise : public Generator {
protected:
    // Renders at the given rate with looping on and a one-second pass. It fills seconds × rate
    // frames, so in stereo the result holds twice as many samples.
    std::vector<int16_t> Render(int32_t rate, int wave, double seconds)
    {
        s.SampleRate = rate;
        sw.WaveForm = wave;
        sw.Loop = true;
        duration = "1";
        Start();
        return Fill(static_cast<int32_t>(seconds * rate)).samples;
    }
};

TEST_F(PinkNoise, FallsByThreeDecibelsPerOctaveFrom20HzTo20kHz)
{
    struct Case {
        int32_t rate;
        size_t fft;
    };
    for (const Case c : {Case{44100, 16384}, Case{96000, 32768}}) {
        SCOPED_TRACE(c.rate);
        std::vector<int16_t> x = Render(c.rate, script::kPinkNoise, 41.0);
        x.erase(x.begin(), x.begin() + c.rate);  // the filter settles
        const std::vector<double> power = PowerSpectrum(x, c.fft);
        // The width of one FFT bin. For example, 44100 / 16384 ≈ 2.69 Hz.
        const double binHz = static_cast<double>(c.rate) / static_cast<double>(c.fft);
        // 0.45 × rate keeps the bands below half the sample rate: 19845 Hz at 44100, and the 20
        // kHz cap at 96000.
        const double top = std::min(20000.0, 0.45 * c.rate);

        // Half-octave bands: measured power against the power of 1/f over
        // the same bins; one constant offset for all.
        std::vector<double> deviation;
        // Bands grow by √2 each: 20, 28.3, 40 and so on, with the last one clipped at top.
        for (double low = 20.0; low < top; low *= std::sqrt(2.0)) {
            const double high = std::min(low * std::sqrt(2.0), top);
            double measured = 0.0;
            double line = 0.0;
            // The loop starts at the first bin at or above low. At 2.69 Hz per bin that is k = 8,
            // so k is never 0 in the 1/f sum. line is the power a pure 1/f spectrum would put in
            // the same bins.
            for (auto k = static_cast<size_t>(std::ceil(low / binHz)); k * binHz < high; ++k) {
                measured += power[k];
                line += 1.0 / (static_cast<double>(k) * binHz);
            }
            // Measured power over 1/f power, in dB. Subtracting the mean below removes the unknown
            // constant, leaving only the slope.
            deviation.push_back(10.0 * std::log10(measured / line));
        }
        double mean = 0.0;
        for (const double d : deviation)
            mean += d / static_cast<double>(deviation.size());
        for (size_t band = 0; band < deviation.size(); ++band)
            EXPECT_NEAR(deviation[band], mean, 0.5)
                << "band " << band << " from " << 20.0 * std::pow(std::sqrt(2.0), band) << " Hz";
    }
}

TEST_F(PinkNoise, RmsIs14DecibelsBelowTheLevelAndPeaksStayWithinIt)
{
    for (const int32_t rate : {11025, 22050, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        // -6 dB is 10^(-0.3) ≈ 0.501. Render does not reset it, so the sine and the pink noise
        // share the level.
        s.AmplitudeScale = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        const std::vector<int16_t> sine = Render(rate, 0, 10.0);
        std::vector<int16_t> pink = Render(rate, script::kPinkNoise, 11.0);
        pink.erase(pink.begin(), pink.begin() + rate);
        // A sine's RMS lies 3 dB below its peak.
        const double relative = 20.0 * std::log10(Rms(pink) / (Rms(sine) * std::sqrt(2.0)));
        EXPECT_NEAR(relative, 20.0 * std::log10(kPinkNoiseRms), 0.2);
        // The level in 16-bit steps: round(32767 × 0.501) = 16422. No pink sample may exceed it.
        const int32_t level = static_cast<int32_t>(std::lround(32767 * s.AmplitudeScale));
        for (const int16_t v : pink)
            ASSERT_LE(std::abs(int32_t{v}), level);
    }
}

TEST_F(PinkNoise, SameSeedSameSamplesChannelsIndependent)
{
    // Stereo output, so the samples alternate left and right.
    sw.Mono = false;
    const std::vector<int16_t> first = Render(44100, script::kPinkNoise, 1.0);
    // Start leaves the noise source alone, so reseeding with the fixture's own seed, 12345, must
    // repeat the first render exactly.
    noise = NoiseSource(12345);
    EXPECT_EQ(Render(44100, script::kPinkNoise, 1.0), first);
    noise = NoiseSource(54321);
    EXPECT_NE(Render(44100, script::kPinkNoise, 1.0), first);

    double lr = 0.0;
    double ll = 0.0;
    // lr sums left times right and ll sums left squared. Their ratio is the normalised correlation
    // of the two channels, which must stay under 0.2.
    for (size_t i = 0; i + 1 < first.size(); i += 2) {
        lr += static_cast<double>(first[i]) * first[i + 1];
        ll += static_cast<double>(first[i]) * first[i];
    }
    EXPECT_LT(std::fabs(lr / ll), 0.2);
}

}  // namespace
}  // namespace orv
