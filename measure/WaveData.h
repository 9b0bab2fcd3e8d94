#pragma once
// The files of the measurement: the signal file, a WAVE file which names its
// settings in a chunk of its own so that the analysis can rebuild the exact
// sweep, and recordings in the forms libsndfile reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/TestSignal.h"

namespace orv::measure {

struct Audio {
    int32_t Rate = 0;
    int32_t Channels = 0;
    std::vector<float> Samples;  // interleaved, full scale is 1.0
    int64_t Frames() const { return Channels > 0 ? static_cast<int64_t>(Samples.size()) / Channels : 0; }
};

struct AudioRead {
    std::optional<Audio> Data;
    std::string Settings;  // the signal chunk's text, empty if there is none
    std::string Error;     // why the file cannot be read
};

// Files with more samples are refused rather than read into memory.
inline constexpr uint64_t kMaxAudioBytes = 1ull << 30;

// A sound file in any form libsndfile reads (WAVE, FLAC, AIFF, CAF, W64 and
// more), as floats; only regular files are opened.
AudioRead ReadAudioFile(const std::string& path);
// The same from bytes in memory.
AudioRead ReadAudioBytes(std::string_view bytes);

// Interleaved samples as the bytes of a 32-bit floating-point WAVE file,
// with the signal's settings chunk when settings is not empty; nothing when
// they are too many for the format.
std::optional<std::string> FloatWaveBytes(int32_t rate, int32_t channels, const std::vector<float>& samples,
                                          const std::string& settings = {});

// The signal as a 32-bit floating-point WAVE file with its settings, put in
// place only when complete. Empty on success, else why it failed.
std::string WriteSignalFile(const std::string& path, const SweepSettings& s);
// The same file's bytes, for a writer of its own.
std::string SignalFileBytes(const SweepSettings& s, std::string& bytes);
// Any such file: interleaved samples and the signal chunk's text.
std::string WriteMeasureWave(const std::string& path, int32_t rate, int32_t channels,
                             const std::vector<float>& samples, const std::string& settings);

// A recording as a 32-bit floating-point WAVE file, put in place only when
// complete. Empty on success, else why it failed.
std::string WriteRecordingFile(const std::string& path, const Audio& audio);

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
