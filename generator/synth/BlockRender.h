#pragma once
// The one entry to the synthesis of 16-bit frames, shared by the live fill,
// the WAVE export and orv-render: a block of frames exactly as the
// per-sample functions give them one after another. A tone takes one pass
// over the phase and a frame loop made for its waveform, shared with a
// helper thread on a long render; noise and silence go frame by frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "generator/synth/FrameBlock.h"
#include "generator/synth/SampleFormat.h"
#include "generator/synth/Samples.h"
#include "generator/synth/SynthState.h"

namespace orv {

class BlockLanes;

class BlockRender {
public:
    // frames: all that the render will fill. A helper thread shares the
    // work when there is a second core and enough frames to pay for it.
    explicit BlockRender(int64_t frames = 0);
    BlockRender(const BlockRender&) = delete;
    BlockRender& operator=(const BlockRender&) = delete;
    ~BlockRender();

    // Fills `frames` frames at out, mono (2 bytes a frame) or stereo (4) as
    // sw.Mono says, with LeftOn and RightOn applied in stereo: the samples
    // MonoSample, or StereoLeftSample and StereoRightSample, give frame after
    // frame, with SampleIndex counted between two frames (it stops at the
    // top of its range). SampleIndex is left at the last frame's index, for
    // the caller to end that frame as its own loop does. meanwhile runs on
    // the calling thread while the samples are computed; Fill returns its
    // result, true without one. A quantizer turns the samples into its
    // format, in frame order; without one they are 16-bit.
    [[nodiscard]] bool Fill(SynthState& s, const SynthSwitches& sw, NoiseSource& noise, int32_t frames,
                            uint8_t* out, const std::function<bool()>& meanwhile = {},
                            Quantizer* quantizer = nullptr);

private:
    bool FillFrames(SynthState& s, const SynthSwitches& sw, NoiseSource& noise, int32_t frames, FrameOut out,
                    const std::function<bool()>& meanwhile);

    std::unique_ptr<BlockLanes> lanes_;
    std::vector<double> values_;
};

}  // namespace orv
