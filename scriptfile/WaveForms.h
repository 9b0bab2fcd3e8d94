#pragma once
// The waveforms by their code, the item index of every waveform list: the
// generator's and the editor's lists, preset and script files, and the
// control message. A new waveform is added at the end, so every stored code
// keeps its meaning.
#include <array>
#include <cstdint>
#include <string_view>

namespace orv::script {

inline constexpr std::array<std::string_view, 5> kWaveFormNames = {"Sine", "Square", "Triangular",
                                                                   "White noise", "Pink noise"};

inline constexpr int32_t kWhiteNoise = 3;
inline constexpr int32_t kPinkNoise = 4;

inline constexpr bool IsWaveFormCode(int32_t code)
{
    return code >= 0 && code < static_cast<int32_t>(kWaveFormNames.size());
}

// Noise has no phase for a second channel to be ahead by.
inline constexpr bool IsNoise(int32_t code)
{
    return code == kWhiteNoise || code == kPinkNoise;
}

}  // namespace orv::script
