/*
 * Computes each output sample from the shared SynthState: modulation gain, phase advance, waveform
 * value and scaling, with rounding as a last step. For a stereo frame StereoLeft* must run before
 * StereoRight*, because only the left call advances the phase and the right one reads that
 * advanced phase. The rounded *Sample functions are the *Value functions passed through
 * RoundHalfEven, so 16-bit output and the finer formats share one arithmetic. Each NoiseSource
 * holds its own engine and two pink filters, so a fixed seed repeats the same noise.
 */
#include "generator/synth/Samples.h"

#include <chrono>

#include "generator/synth/SampleMath.h"

namespace orv {

namespace {

// The gain goes into the shared state, not a return value; with modulation off, ModGain keeps
// whatever was last stored there.
void LeftGain(SynthState& s, const SynthSwitches& sw)
{
    if (sw.ModulationOn)
        s.ModGain = ModulationGainAt(s.SampleIndex, s.SampleRate, s.LeftModPeriod, s.LeftModPhase,
                                     s.LeftModDepth, sw.ModFunctionLeft);
}

void RightGain(SynthState& s, const SynthSwitches& sw)
{
    if (sw.ModulationOn)
        s.ModGain = ModulationGainAt(s.SampleIndex, s.SampleRate, s.RightModPeriod, s.RightModPhase,
                                     s.RightModDepth, sw.ModFunctionRight);
}

// On the Sweep page the step itself moves each sample, to step*StepFactor + StepAdd; otherwise
// PhaseStep stays fixed.
void Advance(SynthState& s, const SynthSwitches& sw)
{
    if (sw.SweepPage)
        StepPhase<true>(s.Phase, s.PhaseStep, s.StepFactor, s.StepAdd);
    else
        StepPhase<false>(s.Phase, s.PhaseStep, s.StepFactor, s.StepAdd);
}

// channel: 0 left or mono, 1 right.
double WaveValue(int w, double p, NoiseSource& noise, int channel, int32_t rate)
{
    switch (w) {
        case 0:
            return ToneValue<0>(p);
        case 1:
            return ToneValue<1>(p);
        case 2:
            return ToneValue<2>(p);
        case 3:
            // Noise ignores the phase, yet the callers still advance it.
            return noise.White();
        case 4:
            return noise.Pink(channel, rate);
        default:
            return 0.0;
    }
}

// The scale is multiplied as 32767, then AmplitudeScale, then ModGain, the order UnroundedOf
// requires so that live output and export give the same bits.
double SampleValue(const SynthState& s, double v)
{
    return UnroundedOf(32767.0 * s.AmplitudeScale * s.ModGain, v);
}

}  // namespace

uint64_t ClockSeed()
{
    // The count is in the clock's own tick unit, which depends on the library.
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

NoiseSource::NoiseSource() : NoiseSource(ClockSeed()) {}

NoiseSource::NoiseSource(uint64_t seed) : engine_(seed) {}

double NoiseSource::White()
{
    // 53 random bits, centred in their steps so that the values lie
    // symmetrically about 0.
    return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-52 - 1.0;
}

double NoiseSource::Pink(int channel, int32_t rate)
{
    // 53 random bits, uniform in [-1, 1).
    const double white = static_cast<double>(engine_() >> 11) * 0x1p-52 - 1.0;
    // Any channel other than 0 uses the second filter, so the index never leaves the array.
    return pink_[channel == 0 ? 0 : 1].Next(white, rate);
}

double MonoValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    LeftGain(s, sw);
    Advance(s, sw);
    return SampleValue(s, WaveValue(w, s.Phase, noise, 0, s.SampleRate));
}

double StereoLeftValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    Advance(s, sw);
    LeftGain(s, sw);
    return SampleValue(s, WaveValue(w, s.Phase, noise, 0, s.SampleRate));
}

double StereoRightValue(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    RightGain(s, sw);
    // Phase + ChannelPhase is not wrapped back below 2π.
    return SampleValue(s, WaveValue(w, s.Phase + s.ChannelPhase, noise, 1, s.SampleRate));
}

int32_t MonoSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    // The value is already saturated to ±32767, so the rounded sample stays in range.
    return static_cast<int32_t>(RoundHalfEven(MonoValue(s, sw, w, noise)));
}

int32_t StereoLeftSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    return static_cast<int32_t>(RoundHalfEven(StereoLeftValue(s, sw, w, noise)));
}

int32_t StereoRightSample(SynthState& s, const SynthSwitches& sw, int w, NoiseSource& noise)
{
    return static_cast<int32_t>(RoundHalfEven(StereoRightValue(s, sw, w, noise)));
}

}  // namespace orv
