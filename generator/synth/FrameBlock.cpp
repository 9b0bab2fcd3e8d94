/*
 * Implements the block path. ShapeOf captures everything except the phase from the state and
 * switches. AdvancePhases runs the one sequential recurrence over phase and step. BlockSamples
 * then picks a Frames instantiation for the waveform, layout, modulation, shared phase and output
 * kind, and computes any frame range from those phases. Frames works in runs of kRunFrames:
 * waveform values for the whole run first, then gains and samples frame by frame. IndexOf and
 * GainAfter let the caller set SampleIndex and ModGain after the block.
 */
#include "generator/synth/FrameBlock.h"

#include <algorithm>
#include <limits>

#include "common/VectorState.h"
#include "generator/synth/SampleMath.h"

namespace orv {

int32_t IndexOf(const BlockShape& shape, int32_t frame)
{
    // Widened to 64 bits before adding, then clamped: a FirstIndex one below the int32 maximum
    // with frame 5 gives the maximum itself.
    const int64_t index = int64_t{shape.FirstIndex} + frame;
    return static_cast<int32_t>(std::min<int64_t>(index, std::numeric_limits<int32_t>::max()));
}

namespace {

float LeftGain(const BlockShape& b, int32_t frame)
{
    // The modulation gain comes from the frame's index, not from carried state, which is what lets
    // any frame be computed on its own.
    return ModulationGainAt(IndexOf(b, frame), b.SampleRate, b.LeftPeriod, b.LeftPhase, b.LeftDepth,
                            b.LeftFunction);
}

float RightGain(const BlockShape& b, int32_t frame)
{
    return ModulationGainAt(IndexOf(b, frame), b.SampleRate, b.RightPeriod, b.RightPhase, b.RightDepth,
                            b.RightFunction);
}

// Frames whose waveform values are computed together, before their samples.
constexpr int32_t kRunFrames = 128;

// ToneValue<W> of each of n phases. The triangle takes each of its steps
// over the whole run, so that the square roots and divisions run back to
// back instead of waiting on the libm calls around them.
template <int W>
void ToneValues(const double* phases, int32_t n, double* values)
{
    // The triangle is split into three passes over stack arrays of kRunFrames entries, so n must
    // not exceed kRunFrames.
    if constexpr (W == 2) {
        float sines[kRunFrames];
        double ratios[kRunFrames];
        for (int32_t i = 0; i < n; ++i)
            sines[i] = TriangleSine(static_cast<float>(phases[i]));
        for (int32_t i = 0; i < n; ++i)
            ratios[i] = TriangleRatio(sines[i]);
        for (int32_t i = 0; i < n; ++i)
            values[i] = TrianglePeak(sines[i]) ? sines[i] : TriangleAngle(ratios[i]);
    } else {
        for (int32_t i = 0; i < n; ++i)
            values[i] = ToneValue<W>(phases[i]);
    }
}

// One instance per waveform, layout and modulation, so that the frame loop
// holds only the arithmetic. SamePhase: the right channel has no phase
// offset, so it shares the left's waveform value (p + 0 is p, and a zero of
// either sign gives the sample 0).
template <int W, bool Mono, bool Modulated, bool SamePhase, bool Values>
void Frames(const BlockShape& b, const double* phases, int32_t from, int32_t to, FrameOut target)
{
    uint8_t* out = target.Bytes;
    double* values = target.Values;
    const double scale = b.Scale;
    const double channelPhase = b.ChannelPhase;
    double left[kRunFrames];
    double right[kRunFrames];
    for (int32_t at = from; at < to; at += kRunFrames) {
        const int32_t n = std::min(kRunFrames, to - at);
        // Left values are needed for mono, for a right channel that reuses them, or for an audible
        // left channel; otherwise they are skipped.
        if (Mono || SamePhase || b.LeftOn)
            ToneValues<W>(phases + at, n, left);
        // Only when the right channel has its own phase offset are shifted phases built and a
        // second set of values computed.
        if constexpr (!Mono && !SamePhase) {
            if (b.RightOn) {
                double shifted[kRunFrames];
                for (int32_t k = 0; k < n; ++k)
                    shifted[k] = phases[at + k] + channelPhase;
                ToneValues<W>(shifted, n, right);
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            const int32_t i = at + k;
            if constexpr (Mono && Values) {
                // A modulated block multiplies Scale by the frame's gain. An unmodulated one uses
                // Scale alone, which ShapeOf already multiplied by ModGain.
                values[i] = UnroundedOf(Modulated ? scale * LeftGain(b, i) : scale, left[k]);
            } else if constexpr (Mono) {
                const double g = Modulated ? scale * LeftGain(b, i) : scale;
                PutSample(out + 2 * static_cast<size_t>(i), SampleOf(g, left[k]));
            } else if constexpr (Values) {
                double* frame = values + 2 * static_cast<size_t>(i);
                // An off channel writes 0.0 without computing its gain or sample.
                frame[0] = b.LeftOn ? UnroundedOf(Modulated ? scale * LeftGain(b, i) : scale, left[k]) : 0.0;
                frame[1] = b.RightOn ? UnroundedOf(Modulated ? scale * RightGain(b, i) : scale,
                                                   SamePhase ? left[k] : right[k])
                                     : 0.0;
            } else {
                uint8_t* frame = out + 4 * static_cast<size_t>(i);
                // l and r start at 0, so an off channel writes a zero sample.
                int32_t l = 0;
                int32_t r = 0;
                if (b.LeftOn)
                    l = SampleOf(Modulated ? scale * LeftGain(b, i) : scale, left[k]);
                if (b.RightOn)
                    r = SampleOf(Modulated ? scale * RightGain(b, i) : scale, SamePhase ? left[k] : right[k]);
                PutSample(frame, l);
                PutSample(frame + 2, r);
            }
        }
    }
}

using FramesFn = void (*)(const BlockShape&, const double*, int32_t, int32_t, FrameOut);

// Mono never takes the samePhase instantiation, since it has no right channel.
template <int W, bool Values>
FramesFn FramesFor(bool mono, bool modulated, bool samePhase)
{
    if (mono)
        return modulated ? &Frames<W, true, true, false, Values> : &Frames<W, true, false, false, Values>;
    if (samePhase)
        return modulated ? &Frames<W, false, true, true, Values> : &Frames<W, false, false, true, Values>;
    return modulated ? &Frames<W, false, true, false, Values> : &Frames<W, false, false, false, Values>;
}

// ShapeOf admits only 0 to 2, so the default case serves waveform 2, the triangle.
template <bool Values>
FramesFn FramesFor(int wave, bool mono, bool modulated, bool samePhase)
{
    switch (wave) {
        case 0:
            return FramesFor<0, Values>(mono, modulated, samePhase);
        case 1:
            return FramesFor<1, Values>(mono, modulated, samePhase);
        default:
            return FramesFor<2, Values>(mono, modulated, samePhase);
    }
}

}  // namespace

bool ShapeOf(const SynthState& s, const SynthSwitches& sw, BlockShape& shape)
{
    // Any other waveform returns before shape is touched.
    if (sw.WaveForm < 0 || sw.WaveForm > 2)
        return false;
    shape.WaveForm = sw.WaveForm;
    shape.Mono = sw.Mono;
    shape.Modulated = sw.ModulationOn;
    shape.LeftOn = s.LeftOn != 0;
    shape.RightOn = s.RightOn != 0;
    // Ties frame 0 of the block to the state's current SampleIndex.
    shape.FirstIndex = s.SampleIndex;
    shape.SampleRate = s.SampleRate;
    // With modulation the gain is applied per frame in Frames; without it, the fixed ModGain is
    // folded into Scale once here.
    shape.Scale = sw.ModulationOn ? 32767.0 * s.AmplitudeScale : 32767.0 * s.AmplitudeScale * s.ModGain;
    shape.ChannelPhase = s.ChannelPhase;
    shape.LeftPeriod = s.LeftModPeriod;
    shape.LeftPhase = s.LeftModPhase;
    shape.LeftDepth = s.LeftModDepth;
    shape.RightPeriod = s.RightModPeriod;
    shape.RightPhase = s.RightModPhase;
    shape.RightDepth = s.RightModDepth;
    shape.LeftFunction = sw.ModFunctionLeft;
    shape.RightFunction = sw.ModFunctionRight;
    return true;
}

void AdvancePhases(SynthState& s, bool sweep, double* phases, int32_t frames)
{
    // Copied into locals for the loop and written back at the end, so the next block continues
    // from here. Each stored phase is the one after that frame's StepPhase.
    double phase = s.Phase;
    double step = s.PhaseStep;
    // sweep selects the StepPhase that also changes the step by factor and add; without it the
    // step stays fixed.
    if (sweep) {
        const double factor = s.StepFactor;
        const double add = s.StepAdd;
        for (int32_t i = 0; i < frames; ++i) {
            StepPhase<true>(phase, step, factor, add);
            phases[i] = phase;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            StepPhase<false>(phase, step, 0.0, 0.0);
            phases[i] = phase;
        }
    }
    s.Phase = phase;
    s.PhaseStep = step;
}

void BlockSamples(const BlockShape& shape, const double* phases, int32_t from, int32_t to, FrameOut out)
{
    ClearUpperVectorState();
    // ChannelPhase -0 adds as exactly as +0.
    const bool samePhase = shape.ChannelPhase == 0.0f;
    // The flags are resolved once per call into a function pointer, so the frame loop itself has
    // no branches on them.
    const FramesFn frames = out.Values
                                ? FramesFor<true>(shape.WaveForm, shape.Mono, shape.Modulated, samePhase)
                                : FramesFor<false>(shape.WaveForm, shape.Mono, shape.Modulated, samePhase);
    frames(shape, phases, from, to, out);
}

float GainAfter(const BlockShape& shape, float before, int32_t frame)
{
    // An unmodulated block leaves ModGain as it was. A modulated one takes the gain at the frame's
    // index: mono from the left settings, stereo from the right.
    if (!shape.Modulated)
        return before;
    return shape.Mono ? LeftGain(shape, frame) : RightGain(shape, frame);
}

}  // namespace orv
