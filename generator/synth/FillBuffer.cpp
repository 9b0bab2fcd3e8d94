#include "generator/synth/FillBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "generator/synth/BlockRender.h"
#include "generator/synth/SweepSteps.h"

namespace orv {

namespace {

bool Live(const SynthState& s, const SynthSwitches& sw)
{
    return s.SampleIndex < s.SweepLength || sw.Loop;
}

// The sweep runs back from where it is. A float reciprocal is not exact, so
// back at the start the first pass's steps are taken again: otherwise every
// round trip would shift the frequency range a little further.
void TurnAround(SynthState& s)
{
    const double startStep = PhaseStepOf(s.StartFreqNorm);
    const double finalStep = PhaseStepOf(s.FinalFreqNorm);
    s.StepAdd = -s.StepAdd;
    if (std::fabs(s.PhaseStep - startStep) < std::fabs(s.PhaseStep - finalStep)) {
        const auto outgoing = s.StepFactor != 1.0f
                                  ? LogStepFactor(s.StartFreqNorm, s.FinalFreqNorm, s.SweepLength)
                                  : std::nullopt;
        s.StepFactor = outgoing.value_or(static_cast<float>(1.0 / s.StepFactor));
        s.PhaseStep = startStep;
    } else {
        s.StepFactor = static_cast<float>(1.0 / s.StepFactor);
    }
}

// Counts the frame; a draining single pass stops counting at the top of the
// range instead of overflowing.
void EndFrame(SynthState& s, const SynthSwitches& sw)
{
    if (s.SampleIndex < std::numeric_limits<int32_t>::max())
        ++s.SampleIndex;
    if (!sw.Loop || s.SampleIndex < s.SweepLength)
        return;
    s.SampleIndex = 0;
    if (sw.Bidirectional)
        TurnAround(s);
    else
        s.PhaseStep = PhaseStepOf(s.StartFreqNorm);
}

// Frames up to and including the one that ends the pass, at least one:
// within them the frames follow each other without a turn.
int32_t FramesToPassEnd(const SynthState& s)
{
    const int64_t left = int64_t{s.SweepLength} - s.SampleIndex;
    return left > 0 ? static_cast<int32_t>(left) : 1;
}

}  // namespace

FillResult AudioOut1FillBuffer(SynthState& s, const SynthSwitches& sw, uint8_t* buffer, int32_t size,
                               NoiseSource& noise, Quantizer* quantizer)
{
    if (s.FillBusy) {
        s.FillBusy = false;
        return FillResult::Busy;
    }
    s.FillBusy = true;

    const int32_t frameBytes = (sw.Mono ? 1 : 2) * (quantizer ? quantizer->Bytes() : 2);
    const int32_t frames = size > 0 ? size / frameBytes : 0;
    const bool startedLive = Live(s, sw);
    BlockRender render;
    for (int32_t i = 0; i < frames;) {
        uint8_t* at = buffer + static_cast<size_t>(i) * frameBytes;
        if (!Live(s, sw)) {
            // A drained single pass: silence, with the count running on.
            const int32_t n = frames - i;
            std::memset(at, 0, static_cast<size_t>(n) * frameBytes);
            s.SampleIndex = static_cast<int32_t>(
                std::min<int64_t>(int64_t{s.SampleIndex} + n, std::numeric_limits<int32_t>::max()));
            break;
        }
        const int32_t n = std::min(frames - i, FramesToPassEnd(s));
        (void)render.Fill(s, sw, noise, n, at, {}, quantizer);
        EndFrame(s, sw);
        i += n;
    }
    if (size > 0)
        std::memset(buffer + static_cast<size_t>(frames) * frameBytes, 0,
                    static_cast<size_t>(size - frames * frameBytes));

    const FillResult result = Live(s, sw)   ? FillResult::More
                              : startedLive ? FillResult::PassEnded
                                            : FillResult::Silent;
    s.FillBusy = false;
    return result;
}

}  // namespace orv
