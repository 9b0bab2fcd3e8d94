#pragma once
// The sample functions shared by live output and WAVE export.
#include <array>
#include <cstdint>
#include <random>

#include "generator/synth/PinkNoise.h"
#include "generator/synth/SampleMath.h"
#include "generator/synth/SynthState.h"

namespace orv {

// A seed that differs from run to run.
uint64_t ClockSeed();

// White noise, uniform in (-1, 1) and so without DC, and pink noise drawn
// from the same engine.
class NoiseSource {
public:
    NoiseSource();  // seeded from the clock
    explicit NoiseSource(uint64_t seed);
    double White();
    // Channel 0 (left or mono) or 1 (right): each has its own filter.
    double Pink(int channel, int32_t rate);

private:
    std::mt19937_64 engine_;
    std::array<PinkFilter, 2> pink_;
};

// The sample values are saturated to -32767..32767 (a NaN gives 0). A
// waveform w that is no waveform code gives silence; the phase still
// advances.

// Modulation gain first (left settings), then advances one sample and
// returns waveform w at Phase.
int32_t MonoSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);
// Advances one sample, then the left modulation gain, then waveform w at Phase.
int32_t StereoLeftSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);
// Right modulation gain, then waveform w at Phase + ChannelPhase; no advance.
int32_t StereoRightSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);

// The same samples before rounding (UnroundedOf), for the finer formats.
double MonoValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);
double StereoLeftValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);
double StereoRightValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise);

}  // namespace orv
