// The live fill computes runs of frames through the block render: its
// buffers must hold the bits of the frame-by-frame loop, whatever the buffer
// sizes, across pass ends, turns and the end of a single pass.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SynthFixture.h"

namespace orv {
namespace {

// One scenario. setUp edits the switches, the duration text and the logarithmic flag before Start
// recomputes the state. afterStart changes fields after Start's reset, so values such as a
// SampleIndex or ModGain survive into the fill. The default afterStart does nothing, so cases may
// omit it.
struct LiveCase {
    const char* label;
    std::function<void(SynthSwitches&, std::string& duration, bool& logarithmic)> setUp;
    std::function<void(SynthState&)> afterStart = [](SynthState&) {};
};

// gtest finds this overload in the parameter's namespace and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LiveCase& c, std::ostream* os)
{
    *os << c.label;
}

// Runs the block fill and a one-frame-per-call reference from the same starting state and compares
// the two byte for byte.
class LiveFillIsExact : public Generator, public ::testing::WithParamInterface<LiveCase> {
protected:
    // One frame at a time, each sample checked against the sample functions
    // run on a copy of the state.
    std::vector<uint8_t> FrameByFrame(int32_t frames, std::vector<FillResult>& results)
    {
        // 16-bit samples: one per frame in mono, left then right in stereo.
        const int32_t frameBytes = sw.Mono ? 2 : 4;
        std::vector<uint8_t> bytes(static_cast<size_t>(frames) * frameBytes);
        for (int32_t i = 0; i < frames; ++i) {
            // The copies are taken before the fill, so the expected samples come from exactly the
            // state and noise the fill starts from, and the real s and noise are left for the fill
            // alone to advance.
            SynthState before = s;
            NoiseSource noiseBefore = noise;
            int16_t want[2] = {0, 0};
            // In a single pass the expected frame stays silent once SampleIndex has reached
            // SweepLength. With Loop on, the sample functions always give the expectation.
            if (before.SampleIndex < before.SweepLength || sw.Loop) {
                if (sw.Mono) {
                    want[0] = static_cast<int16_t>(MonoSample(before, sw, sw.WaveForm, noiseBefore));
                } else {
                    const int32_t left = StereoLeftSample(before, sw, sw.WaveForm, noiseBefore);
                    const int32_t right = StereoRightSample(before, sw, sw.WaveForm, noiseBefore);
                    // A channel whose flag is zero is expected to be silent, although its sample
                    // function is still called on the copy.
                    want[0] = static_cast<int16_t>(before.LeftOn != 0 ? left : 0);
                    want[1] = static_cast<int16_t>(before.RightOn != 0 ? right : 0);
                }
            }
            uint8_t* at = bytes.data() + static_cast<size_t>(i) * frameBytes;
            // Each call fills a single frame and advances s and noise. Every result is kept, so
            // the caller can tell whether the pass ended somewhere inside a buffer.
            results.push_back(AudioOut1FillBuffer(s, sw, at, frameBytes, noise));
            int16_t got[2] = {0, 0};
            // In mono only got[0] is written, so got[1] stays 0 and matches want[1].
            std::memcpy(got, at, static_cast<size_t>(frameBytes));
            EXPECT_EQ(got[0], want[0]) << "frame " << i;
            EXPECT_EQ(got[1], want[1]) << "frame " << i;
            // Phase and ModGain are compared exactly, not within a tolerance, so any difference in
            // how they advance shows up here.
            EXPECT_EQ(s.Phase, before.Phase) << "frame " << i;
            EXPECT_EQ(s.ModGain, before.ModGain) << "frame " << i;
            // Stops at the first failing frame so one divergence does not flood the log with every
            // later frame. HasFailure also counts earlier failures in the test, which is why the
            // caller asserts none after each buffer.
            if (::testing::Test::HasFailure())
                break;
        }
        return bytes;
    }
};

TEST_P(LiveFillIsExact, BufferAfterBufferAsFrameAfterFrame)
{
    // setUp runs before Start so its switches and texts take part in the recomputation.
    GetParam().setUp(sw, duration, logarithmic);
    Start();
    // Runs after the reset, so its fields are not overwritten: SampleIndex 5000 would otherwise go
    // back to 0.
    GetParam().afterStart(s);
    // Snapshot of the start, so the frame-by-frame pass can replay it.
    const SynthState start = s;
    const NoiseSource startNoise = noise;

    // 22050 Hz, 0.1 s passes of 2205 frames: the sizes cross the pass ends
    // at every offset.
    const int32_t sizes[] = {7, 2205, 4096, 1, 2204, 16384, 3, 9000};
    std::vector<uint8_t> whole;
    std::vector<SynthState> after;
    std::vector<FillResult> results;
    // One fill call per buffer, 33900 frames in all. The state after each buffer is saved for
    // comparison with the reference at the same frame count.
    for (const int32_t frames : sizes) {
        const int32_t frameBytes = sw.Mono ? 2 : 4;
        std::vector<uint8_t> bytes(static_cast<size_t>(frames) * frameBytes);
        results.push_back(AudioOut1FillBuffer(s, sw, bytes.data(), frames * frameBytes, noise));
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        after.push_back(s);
    }

    // Rewinds state and noise so the reference starts exactly where the block fill started.
    s = start;
    noise = startNoise;
    std::vector<uint8_t> reference;
    // The reference uses the same buffer boundaries, so after[k] and results[k] line up with it.
    for (size_t k = 0; k < std::size(sizes); ++k) {
        std::vector<FillResult> frameResults;
        const auto bytes = FrameByFrame(sizes[k], frameResults);
        // Stops the test, because later buffers would start from a state that has already
        // diverged.
        ASSERT_FALSE(HasFailure()) << "buffer " << k;
        reference.insert(reference.end(), bytes.begin(), bytes.end());
        // Every field listed in Fields, FillBusy included, must match after the same number of
        // frames.
        EXPECT_EQ(Fields(s), Fields(after[k])) << "buffer " << k;
        // The buffer's result is its last frame's, unless the pass ended
        // inside it.
        const bool endedInside =
            std::find(frameResults.begin(), frameResults.end(), FillResult::PassEnded) != frameResults.end();
        // For example, a buffer whose frames report PassEnded and then some other result must
        // still report PassEnded as a whole.
        EXPECT_EQ(results[k], endedInside ? FillResult::PassEnded : frameResults.back()) << "buffer " << k;
    }
    // Both byte vectors have the same length, because they come from the same sizes and frame
    // size. The message gives the byte offset of the first difference.
    const auto diff = std::mismatch(whole.begin(), whole.end(), reference.begin());
    EXPECT_TRUE(diff.first == whole.end()) << "first difference at byte " << (diff.first - whole.begin());
}

// The cases cover mono and stereo, waveform numbers 0 to 3, back-and-forth and logarithmic sweeps,
// modulation, looping and single passes, a silent channel, a waveform of -1 and an index past the
// pass. The last lambda names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Signals, LiveFillIsExact,
    ::testing::Values(LiveCase{"MonoSineLoop", [](SynthSwitches&, std::string& d, bool&) { d = "0.1"; }},
                      LiveCase{"StereoSquareBackAndForthLog",
                               [](SynthSwitches& sw, std::string& d, bool& log) {
                                   sw.Mono = false;
                                   sw.WaveForm = 1;
                                   // Together with Bidirectional, this makes each pass turn, so
                                   // the buffers cross turns as well as pass ends.
                                   sw.SweepPage = true;
                                   sw.Bidirectional = true;
                                   d = "0.1";
                                   log = true;
                               },
                               [](SynthState& s) { s.ChannelPhase = 1.5707964f; }},
                      LiveCase{"StereoTriangleBackAndForthModulated",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Mono = false;
                                   sw.WaveForm = 2;
                                   sw.SweepPage = true;
                                   sw.Bidirectional = true;
                                   sw.ModulationOn = true;
                                   sw.ModFunctionLeft = 3;
                                   sw.ModFunctionRight = 0;
                                   d = "0.1";
                               },
                               [](SynthState& s) {
                                   // The left and right periods differ, so the modulation of the
                                   // two channels does not line up with the buffer sizes in the
                                   // same way.
                                   s.LeftModPeriod = 0.03f;
                                   s.RightModPeriod = 0.07f;
                                   s.RightModDepth = 0.5f;
                               }},
                      LiveCase{"MonoSweepRestartsModulated",
                               [](SynthSwitches& sw, std::string& d, bool& log) {
                                   sw.SweepPage = true;
                                   sw.ModulationOn = true;
                                   sw.ModFunctionLeft = 2;
                                   d = "0.1";
                                   log = true;
                               },
                               [](SynthState& s) { s.LeftModPeriod = 0.01f; }},
                      LiveCase{"StereoNoiseLoop",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Mono = false;
                                   sw.WaveForm = 3;
                                   d = "0.1";
                               }},
                      LiveCase{"SinglePassStereoEndsInsideABuffer",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Mono = false;
                                   // With Loop off the pass ends once. 0.5 s at 22050 Hz is 11025
                                   // frames, which falls inside the 16384-frame buffer: the
                                   // buffers before it cover frames 0 to 8512, and it covers
                                   // frames 8513 to 24896.
                                   sw.Loop = false;
                                   d = "0.5";
                               },
                               [](SynthState& s) { s.ChannelPhase = -2.0f; }},
                      LiveCase{"SinglePassMonoSweep",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Loop = false;
                                   sw.SweepPage = true;
                                   sw.WaveForm = 2;
                                   // One second is 22050 frames, which also ends inside the
                                   // 16384-frame buffer.
                                   d = "1";
                               }},
                      LiveCase{"RightOnlyLeftoverGain",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Mono = false;
                                   d = "0.1";
                               },
                               [](SynthState& s) {
                                   // The left channel is off and ModGain is left at 0.75 after
                                   // Start's reset to 1, so the fill starts from a gain other than
                                   // 1.
                                   s.LeftOn = 0;
                                   s.ModGain = 0.75f;
                               }},
                      LiveCase{"NoWaveform",
                               [](SynthSwitches& sw, std::string& d, bool&) {
                                   sw.Mono = false;
                                   // A waveform number outside the 0 to 3 used by the other cases.
                                   sw.WaveForm = -1;
                                   d = "0.1";
                               }},
                      LiveCase{"IndexBeyondThePass", [](SynthSwitches&, std::string& d, bool&) { d = "0.1"; },
                               [](SynthState& s) { s.SampleIndex = 5000; }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orv
