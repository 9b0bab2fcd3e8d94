/*
 * Turns a request for frames into one of two paths. Noise, silence and empty blocks go through the
 * per-frame sample functions. Tones go through the block path: phases are advanced in one pass,
 * then the FrameBlock loops compute the samples, either here in chunks of kOneLaneFrames or
 * through BlockLanes in pieces of at most kMaxFrames. Fill writes 16-bit bytes directly, or
 * collects unrounded doubles in values_ for a quantizer. After the block path, ModGain and
 * SampleIndex are set from the shape, so the state matches what the per-frame loop leaves.
 */
#include "generator/synth/BlockRender.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <thread>

#include "common/VectorState.h"
#include "generator/synth/BlockLanes.h"
#include "generator/synth/FrameBlock.h"
#include "generator/synth/SampleMath.h"

namespace orv {

namespace {

// Frames whose phases one lane keeps at a time: they stay in the cache
// between the phase pass and the samples.
constexpr int32_t kOneLaneFrames = 512;

// The place of the block's frame `frame`.
FrameOut At(FrameOut out, bool mono, int32_t frame)
{
    // Mono frames hold one sample and stereo frames two. With Values the offset counts doubles;
    // otherwise each sample takes two bytes, so stereo frame 3 starts at byte 12.
    const size_t samples = (mono ? 1 : 2) * static_cast<size_t>(frame);
    if (out.Values)
        return {nullptr, out.Values + samples};
    return {out.Bytes + 2 * samples, nullptr};
}

// What the block loops leave to the per-sample functions: noise, which
// draws its bits in frame order, and silence.
void FramesOneByOne(SynthState& s, const SynthSwitches& sw, NoiseSource& noise, int32_t frames, FrameOut out)
{
    ClearUpperVectorState();
    for (int32_t i = 0; i < frames; ++i) {
        if (sw.Mono) {
            if (out.Values)
                out.Values[i] = MonoValue(s, sw, sw.WaveForm, noise);
            else
                PutSample(out.Bytes + 2 * static_cast<size_t>(i), MonoSample(s, sw, sw.WaveForm, noise));
        } else if (out.Values) {
            const double left = StereoLeftValue(s, sw, sw.WaveForm, noise);
            const double right = StereoRightValue(s, sw, sw.WaveForm, noise);
            // Both channel values are computed whether or not their channel is on, so the calls
            // happen in the same order either way; only the written sample is zeroed.
            out.Values[2 * static_cast<size_t>(i)] = s.LeftOn != 0 ? left : 0.0;
            out.Values[2 * static_cast<size_t>(i) + 1] = s.RightOn != 0 ? right : 0.0;
        } else {
            // Left and right of the same waveform: with no waveform selected
            // both stay silent rather than the right one turning into noise.
            const int32_t left = StereoLeftSample(s, sw, sw.WaveForm, noise);
            const int32_t right = StereoRightSample(s, sw, sw.WaveForm, noise);
            uint8_t* at = out.Bytes + 4 * static_cast<size_t>(i);
            PutSample(at, s.LeftOn != 0 ? left : 0);
            PutSample(at + 2, s.RightOn != 0 ? right : 0);
        }
        // SampleIndex is counted between frames, not after the last one, and stops at the int32
        // maximum. For 3 frames from index 5, the frames see 5, 6 and 7, and 7 is left for the
        // caller to end.
        if (i + 1 < frames && s.SampleIndex < std::numeric_limits<int32_t>::max())
            ++s.SampleIndex;
    }
}

// The same shape from the block's frame `frame` on.
BlockShape From(const BlockShape& shape, int32_t frame)
{
    BlockShape part = shape;
    // IndexOf clamps, so a part starting past the top of the int32 range keeps the top index.
    part.FirstIndex = IndexOf(shape, frame);
    return part;
}

void OneLane(SynthState& s, bool sweep, const BlockShape& shape, int32_t frames, FrameOut out)
{
    // A stack buffer of 512 doubles (4 KiB), refilled per chunk, so 1300 frames take chunks of
    // 512, 512 and 276.
    double phases[kOneLaneFrames];
    for (int32_t at = 0; at < frames; at += kOneLaneFrames) {
        const int32_t n = std::min(kOneLaneFrames, frames - at);
        AdvancePhases(s, sweep, phases, n);
        // Each chunk's shape starts at its own frame index and writes to its own place in out. The
        // phases sit at the start of the local buffer, hence the range 0 to n.
        BlockSamples(From(shape, at), phases, 0, n, At(out, shape.Mono, at));
    }
}

}  // namespace

BlockRender::BlockRender(int64_t frames)
{
    // Lanes are made only for renders longer than one BlockLanes piece, on a machine reporting
    // more than one hardware thread; a count of 0 (unknown) keeps the single lane.
    if (frames > BlockLanes::kMaxFrames && std::thread::hardware_concurrency() > 1)
        lanes_ = std::make_unique<BlockLanes>(true);
}

BlockRender::~BlockRender() = default;

bool BlockRender::Fill(SynthState& s, const SynthSwitches& sw, NoiseSource& noise, int32_t frames,
                       uint8_t* out, const std::function<bool()>& meanwhile, Quantizer* quantizer)
{
    // With no quantizer, or one that gives plain undithered 16-bit, bytes are written directly;
    // any other format goes through unrounded doubles.
    if (!quantizer || (quantizer->Format() == SampleFormat::Int16 && !quantizer->Dithered()))
        return FillFrames(s, sw, noise, frames, {out, nullptr}, meanwhile);
    // A non-positive frame count gives 0 samples, so the size_t product cannot come from a
    // negative number.
    const size_t samples = frames > 0 ? static_cast<size_t>(frames) * (sw.Mono ? 1 : 2) : 0;
    if (values_.size() < samples)
        values_.resize(samples);
    const bool ok = FillFrames(s, sw, noise, frames, {nullptr, values_.data()}, meanwhile);
    // The quantizer runs after every value is written, even when meanwhile returned false; that
    // result is still returned.
    quantizer->Put(values_.data(), samples, out);
    return ok;
}

bool BlockRender::FillFrames(SynthState& s, const SynthSwitches& sw, NoiseSource& noise, int32_t frames,
                             FrameOut out, const std::function<bool()>& meanwhile)
{
    const auto runMeanwhile = [&meanwhile] { return !meanwhile || meanwhile(); };
    BlockShape shape;
    // Noise, silence, invalid waveforms and empty blocks take the per-frame path, with meanwhile
    // run before the frames.
    if (frames <= 0 || !ShapeOf(s, sw, shape)) {
        const bool ok = runMeanwhile();
        FramesOneByOne(s, sw, noise, frames, out);
        return ok;
    }
    bool ok = true;
    if (lanes_) {
        // Later pieces get an empty function, so meanwhile runs only alongside the first piece.
        static const std::function<bool()> kNothing;
        for (int32_t at = 0; at < frames; at += BlockLanes::kMaxFrames) {
            const int32_t n = std::min(BlockLanes::kMaxFrames, frames - at);
            // Render comes first in the && so it runs for every piece even after a false, and a
            // false from the first piece is kept.
            ok = lanes_->Render(s, sw.SweepPage, From(shape, at), n, At(out, sw.Mono, at),
                                at == 0 ? meanwhile : kNothing) &&
                 ok;
        }
    } else {
        ok = runMeanwhile();
        OneLane(s, sw.SweepPage, shape, frames, out);
    }
    // frames - 1 gives the last frame's gain and index, as the per-sample functions leave them.
    // The phase and step were already advanced by AdvancePhases.
    s.ModGain = GainAfter(shape, s.ModGain, frames - 1);
    s.SampleIndex = IndexOf(shape, frames - 1);
    return ok;
}

}  // namespace orv
