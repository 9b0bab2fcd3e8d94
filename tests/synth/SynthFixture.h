/*
 * Gives the synth tests a Generator fixture that holds a SynthState, its switches, a noise source
 * seeded 12345 and the frequency, duration and logarithmic inputs as the window would hold them. A
 * test edits those members, then calls Start, which recomputes the state through fEditChange and
 * resets the play position. Fill then renders a number of frames through AudioOut1FillBuffer and
 * returns its result with the bytes read back as 16-bit samples. Fields lays the state out as a
 * tuple, so two states compare field by field in one EXPECT_EQ.
 */
#pragma once
// A generator set up the way the window sets it up before a start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "generator/synth/FillBuffer.h"
#include "generator/synth/Recompute.h"
#include "generator/synth/Samples.h"
#include "generator/synth/SynthState.h"

namespace orv {

// The tuple compares element by element, and gtest prints both tuples on failure. FillBusy is
// included, so a fill that leaves the busy flag set differs from one that clears it.
inline auto Fields(const SynthState& s)
{
    return std::tuple(s.SampleRate, s.SweepLength, s.SampleIndex, s.Phase, s.PhaseStep, s.StartFreqNorm,
                      s.FinalFreqNorm, s.StepAdd, s.StepFactor, s.AmplitudeScale, s.ModGain, s.LeftModDepth,
                      s.RightModDepth, s.LeftModPeriod, s.RightModPeriod, s.LeftModPhase, s.RightModPhase,
                      s.ChannelPhase, s.LeftOn, s.RightOn, s.FillBusy);
}

struct Filled {
    FillResult result;
    std::vector<int16_t> samples;  // interleaved left, right in stereo
};

class Generator : public ::testing::Test {
protected:
    SynthState s;
    SynthSwitches sw;
    NoiseSource noise{12345};
    std::string f = "1000";
    std::string f0 = "100";
    std::string f1 = "1000";
    std::string duration = "1";
    bool logarithmic = false;

    // Each test runs at 22050 Hz unless it sets SampleRate itself before recomputing.
    void SetUp() override { s.SampleRate = 22050; }

    RecomputeResult Recompute()
    {
        // The texts go in as the edit boxes would hold them, with '.' as the decimal separator.
        return fEditChange(s, {f, f0, f1, duration, sw.SweepPage, logarithmic, '.'});
    }

    // The recomputation and reset that precede every start.
    void Start()
    {
        const RecomputeResult r = Recompute();
        // An ASSERT inside a void helper returns from Start only, not from the test. A failed
        // recomputation therefore skips the reset below, but the calling test goes on.
        ASSERT_FALSE(r.StopOutput);
        s.FillBusy = false;
        s.SampleIndex = 0;
        s.Phase = 0.0;
        s.ModGain = 1.0f;
    }

    Filled Fill(int32_t frames)
    {
        const int32_t frameBytes = sw.Mono ? 2 : 4;
        // The byte count is frames times 2 or 4, for mono or stereo 16-bit frames.
        std::vector<uint8_t> bytes(static_cast<size_t>(frames * frameBytes));
        Filled out{AudioOut1FillBuffer(s, sw, bytes.data(), frames * frameBytes, noise), {}};
        // Rebuilds each 16-bit sample from two little-endian bytes. In stereo the vector
        // alternates left and right.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return out;
    }
};

}  // namespace orv
