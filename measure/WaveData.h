#pragma once
// WAVE files of the measurement: the signal file, which names its settings in
// a chunk of its own so that the analysis can rebuild the exact sweep, and
// recordings in any common PCM or floating-point layout.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/TestSignal.h"

namespace orv::measure {

struct Audio {
    int32_t Rate = 0;
    int32_t Channels = 0;
    std::vector<float> Samples;  // interleaved, full scale is 1.0
    int64_t Frames() const { return Channels > 0 ? static_cast<int64_t>(Samples.size()) / Channels : 0; }
};

struct WaveRead {
    std::optional<Audio> Data;
    std::string Settings;  // the signal chunk's text, empty if there is none
    std::string Error;     // why the file cannot be read
};

// Larger files are refused rather than read into memory.
inline constexpr uint64_t kMaxWaveBytes = 1ull << 30;

WaveRead ReadWave(const std::string& path);

// The signal as a 32-bit floating-point WAVE file with its settings, put in
// place only when complete. Empty on success, else why it failed.
std::string WriteSignalFile(const std::string& path, const SweepSettings& s);
// Any such file: interleaved samples and the signal chunk's text.
std::string WriteMeasureWave(const std::string& path, int32_t rate, int32_t channels, const std::vector<float>& samples,
                             std::string settings);

struct SignalRead {
    std::optional<SweepSettings> Settings;
    std::string Error;
};

// The settings of a signal file; refuses any file this program did not
// write, or whose samples differ from the signal its settings make.
SignalRead ReadSignalFile(const std::string& path);

// The settings as the signal chunk holds them, and back.
std::string SettingsText(const SweepSettings& s);
std::optional<SweepSettings> ParseSettingsText(const std::string& text);

}  // namespace orv::measure
