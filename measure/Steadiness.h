#pragma once
// Whether a stretch of a steady signal (tones held at one level, or
// silence) arrived whole. A block lost or repeated on the way, or another
// sound joining, leaves a short stretch whose spectrum away from the tones
// and their harmonics stands far above the rest of the stretch; noise, hum
// and distortion, however loud, stay the same from one block to the next.
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::measure {

// Blocks of 20 ms, a half apart: a lost or repeated block of a few
// milliseconds fills most of one.
inline constexpr double kSteadyBlockSeconds = 0.02;
// How far above the quietest block of the 100 ms before it a block must
// rise. Noise keeps its blocks within a few dB of each other, and a room's
// decay of what played before, though it fades in and out, within about
// 10 dB; a gap in a tone rises 40 dB and more above its distortion.
inline constexpr double kUnexplainedOverDb = 20.0;
// Below this RMS (-160 dBFS), or 80 dB under the stretch's loudest block,
// what the tones leave is rounding and leakage, whatever its rise.
inline constexpr double kSteadyFloorRms = 1e-8;

struct Unexplained {
    double AtSeconds = 0.0;  // the block's middle, from the stretch's start
    double OverDb = 0.0;     // above the quietest block of the 100 ms before it
};

// The block of x that rises furthest above the 100 ms before it in what
// the tones at toneHz (and their harmonics up to the tenth) do not explain,
// when it rises kUnexplainedOverDb or more; nothing when the stretch is
// steady. The first block has nothing before it to be held against.
std::optional<Unexplained> FindUnexplained(const std::vector<double>& x, int32_t rate,
                                           const std::vector<double>& toneHz);

}  // namespace orv::measure
