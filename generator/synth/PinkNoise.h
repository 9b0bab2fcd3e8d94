#pragma once
// Pink noise: uniform white noise through a filter whose response falls by
// 3 dB per octave (within 0.1 dB from 20 Hz up to 20 kHz or 0.45 of the
// rate), scaled to a fixed RMS and limited to the peak of the other
// waveforms.
#include <array>
#include <cstdint>

namespace orv {

// RMS of the values Next gives, relative to their limit of 1 (-14 dB). Four
// or more standard deviations of headroom: the limit is practically never
// reached.
inline constexpr double kPinkNoiseRms = 0.2;

// The filter of one channel; its coefficients follow the rate.
class PinkFilter {
public:
    // The next value, in [-1, 1], from a white value uniform in [-1, 1).
    // A rate below 1 gives 0. A change of rate starts the filter afresh.
    double Next(double white, int32_t rate);

private:
    static constexpr int kMaxSections = 16;
    struct Memory {
        std::array<double, kMaxSections> In{};   // each section's previous input
        std::array<double, kMaxSections> Out{};  // and previous output
        double White = 0.0;                      // the previous white value
    };
    void Design(int32_t rate);
    // The filter's next output for one input, unscaled.
    double Filter(Memory& m, double white) const;

    int32_t rate_ = 0;
    int sections_ = 0;
    double scale_ = 0.0;
    std::array<double, kMaxSections> pole_{};  // y[n] = pole y[n-1] + x[n] - zero x[n-1]
    std::array<double, kMaxSections> zero_{};
    Memory memory_;
};

}  // namespace orv
