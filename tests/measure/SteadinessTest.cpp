// A steady stretch that lost or repeated a block, or that another sound
// joined, is found where it happened; noise, hum, distortion, drift and a
// room's decay from before are not taken for a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "measure/Steadiness.h"

namespace orv::measure {
namespace {

constexpr int32_t kRate = 48000;
// The amplitude of a -1 dBFS peak, about 0.891.
const double kTop = std::pow(10.0, -1.0 / 20.0);

// Sums one sine per pair, each starting at phase 0.3 rad; the length is seconds * kRate truncated,
// so 0.8 s gives 38400 samples.
std::vector<double> Tones(const std::vector<std::pair<double, double>>& tones, double seconds)
{
    std::vector<double> x(static_cast<size_t>(seconds * kRate), 0.0);
    for (const auto& [hz, amplitude] : tones)
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate + 0.3);
    return x;
}

// The samples after the cut move earlier, so the stretch is shorter and the fault sits at `at`;
// 0.0103 s removes 494 samples.
std::vector<double> Dropped(std::vector<double> x, double at, double seconds)
{
    const auto from = static_cast<std::ptrdiff_t>(at * kRate);
    x.erase(x.begin() + from, x.begin() + from + static_cast<std::ptrdiff_t>(seconds * kRate));
    return x;
}

// Plays the block just before `at` a second time, so `at` must be at least `seconds` in; 0.0073 s
// repeats 350 samples.
std::vector<double> Repeated(std::vector<double> x, double at, double seconds)
{
    const auto from = static_cast<std::ptrdiff_t>(at * kRate);
    const std::vector<double> block(x.begin() + from - static_cast<std::ptrdiff_t>(seconds * kRate),
                                    x.begin() + from);
    x.insert(x.begin() + from, block.begin(), block.end());
    return x;
}

// Silences the samples in place and keeps the length; 10 ms is about 480 samples.
std::vector<double> Zeroed(std::vector<double> x, double at, double seconds)
{
    for (auto i = static_cast<size_t>(at * kRate); i < static_cast<size_t>((at + seconds) * kRate); ++i)
        x[i] = 0.0;
    return x;
}

// The sound must fit inside x from sample at * kRate.
std::vector<double> Added(std::vector<double> x, const std::vector<double>& sound, double at)
{
    for (size_t i = 0; i < sound.size(); ++i)
        x[static_cast<size_t>(at * kRate) + i] += sound[i];
    return x;
}

// A part of the suite: a tone faded in and out over 10 ms.
std::vector<double> Part(double hz)
{
    std::vector<double> x = Tones({{hz, kTop}}, 1.0);
    // 10 ms, 480 samples.
    const size_t fade = kRate / 100;
    for (size_t i = 0; i < fade; ++i) {
        // A raised cosine from 0 at the first sample rising toward 1. Applying it to the mirrored
        // sample at the end as well gives the part no step at either edge.
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / fade);
        x[i] *= gain;
        x[x.size() - 1 - i] *= gain;
    }
    return x;
}

// Two parts through a room, 500 Hz and then 1 kHz, and the second's stretch
// from 100 ms after it starts: the first still decays in it.
std::vector<double> InARoom()
{
    std::vector<double> parts = Part(500.0);
    const std::vector<double> next = Part(1000.0);
    parts.insert(parts.end(), next.begin(), next.end());
    const std::vector<double> heard = test::Reverberant(parts, 0.5, -20.0, kRate, 7);
    // The 1 kHz part starts at 1.0 s, so this slice starts 100 ms into it and ends 100 ms before
    // its end. It is 38400 samples, the same 0.8 s as the other cases, and the 500 Hz part's tail
    // still sounds at its start.
    return {heard.begin() + static_cast<std::ptrdiff_t>(1.1 * kRate),
            heard.begin() + static_cast<std::ptrdiff_t>(1.9 * kRate)};
}

TEST(Steadiness, FindsWhereAStretchLostRepeatedOrGainedSound)
{
    // Every signal gets the same light noise, each with its own seed.
    const std::vector<double> tone = test::WithNoise(Tones({{1000.0, kTop}}, 0.8), 1e-5, 1);
    const std::vector<double> twin =
        test::WithNoise(Tones({{19000.0, kTop / 2}, {20000.0, kTop / 2}}, 0.8), 1e-5, 2);
    const std::vector<double> low = test::WithNoise(Tones({{50.0, kTop}}, 0.8), 1e-5, 3);
    const std::vector<double> distorted =
        test::WithNoise(test::Distorted(Tones({{1000.0, kTop}}, 0.8), kTop, {-20, -26, -30}), 1e-5, 4);
    // 0.8 s of noise alone.
    const std::vector<double> quiet = test::WithNoise(std::vector<double>(38400, 0.0), 1e-5, 5);
    // 2400 samples, 50 ms, of noise at 3e-3.
    const std::vector<double> burst = test::WithNoise(std::vector<double>(2400, 0.0), 3e-3, 6);
    const struct {
        const char* Name;
        std::vector<double> X;
        std::vector<double> Hz;
        // Where the fault should be found, in seconds of the faulty signal. For a gap or burst
        // this is its middle: 0.4 + 0.01 / 2 = 0.405, and 0.2 + 0.05 / 2 = 0.225. For a lost or
        // repeated block it is the join.
        double At;
    } cases[] = {
        {"a 10 ms gap of silence in a tone", Zeroed(tone, 0.4, 0.01), {1000.0}, 0.405},
        {"10 ms lost from a tone", Dropped(tone, 0.3, 0.0103), {1000.0}, 0.3},
        {"7.3 ms repeated in a tone", Repeated(tone, 0.5, 0.0073), {1000.0}, 0.5},
        {"a lost block near the stretch's end", Dropped(tone, 0.75, 0.0031), {1000.0}, 0.75},
        {"a burst of noise 50 dB under a tone", Added(tone, burst, 0.2), {1000.0}, 0.225},
        {"a gap in twin tones", Zeroed(twin, 0.6, 0.01), {19000.0, 20000.0}, 0.605},
        {"a block lost from a 50 Hz tone", Dropped(low, 0.4, 0.0071), {50.0}, 0.4},
        {"a gap in a tone with 10 % distortion", Zeroed(distorted, 0.3, 0.005), {1000.0}, 0.3025},
        {"a burst in silence", Added(quiet, burst, 0.5), {}, 0.525},
        {"a gap in a tone in a room, after the decay before it",
         Zeroed(InARoom(), 0.6, 0.01),
         {1000.0},
         0.605},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<Unexplained> found = FindUnexplained(c.X, kRate, c.Hz);
        ASSERT_TRUE(found);
        // The fault must be placed within 25 ms and must stand above the threshold the detector
        // itself uses.
        EXPECT_NEAR(found->AtSeconds, c.At, 0.025);
        EXPECT_GT(found->OverDb, kUnexplainedOverDb);
    }
}

TEST(Steadiness, TakesNothingSteadyForAFault)
{
    const std::vector<double> tone = Tones({{1000.0, kTop}}, 0.8);
    // Hum at 50 and 150 Hz, with no frequency given for it, must not read as a fault.
    const std::vector<double> hum = Tones({{50.0, 0.0056}, {150.0, 0.002}, {1000.0, kTop}}, 0.8);
    const struct {
        const char* Name;
        std::vector<double> X;
        std::vector<double> Hz;
    } cases[] = {
        {"a clean tone", tone, {1000.0}},
        {"a tone in noise", test::WithNoise(tone, 1e-3, 11), {1000.0}},
        {"a tone with hum", hum, {1000.0}},
        {"a tone with 10 % distortion", test::Distorted(tone, kTop, {-20, -26, -30}), {1000.0}},
        {"a tone on a clock 500 ppm fast", test::Resampled(tone, 500.0), {1000.0}},
        {"a 7.3 kHz tone the clock moved by 1000 ppm",
         test::Resampled(Tones({{7300.0, kTop}}, 0.8), 1000.0),
         {7300.0}},
        {"twin tones",
         test::WithNoise(Tones({{60.0, 0.8 * kTop}, {7000.0, 0.2 * kTop}}, 0.8), 1e-6, 12),
         {60.0, 7000.0}},
        {"white noise alone", test::WithNoise(std::vector<double>(38400, 0.0), 1e-2, 13), {}},
        {"digital silence", std::vector<double>(38400, 0.0), {1000.0}},
        {"a tone over the decay of the part before, in a room", InARoom(), {1000.0}},
        {"a tone under the noise", test::WithNoise(Tones({{1000.0, 1e-6}}, 0.8), 1e-4, 14), {1000.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<Unexplained> found = FindUnexplained(c.X, kRate, c.Hz);
        // gtest builds the message only on failure, when found holds a value, so the dereference
        // is reached only then.
        EXPECT_FALSE(found) << found->AtSeconds << " s, " << found->OverDb << " dB";
    }
}

}  // namespace
}  // namespace orv::measure
