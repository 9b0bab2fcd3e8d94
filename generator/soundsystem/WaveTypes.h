#pragma once
// What output and capture hand each other and their callers: the sample
// format of a stream, the buffers that travel between a caller and a
// device, the results of the calls, and the pairing of a stream's frames
// with the machine's clock.
#include <cerrno>
#include <cstdint>

namespace orv {

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatFloat = 3;

struct WaveFormat {
    uint16_t FormatTag = kFormatPcm;
    uint16_t Channels = 1;
    uint32_t SamplesPerSec = 22050;
    uint32_t AvgBytesPerSec = 44100;
    uint16_t BlockAlign = 2;
    uint16_t BitsPerSample = 16;
    uint16_t ExtraSize = 0;
};

struct WaveHeader {
    uint8_t* Data = nullptr;
    uint32_t BufferLength = 0;
    uint32_t BytesRecorded = 0;
    uintptr_t User = 0;
    uint32_t Flags = 0;
    uint32_t Loops = 0;
    WaveHeader* Next = nullptr;
    uintptr_t Reserved = 0;
};

inline constexpr uint32_t kHeaderDone = 1;
inline constexpr uint32_t kHeaderPrepared = 2;

// 0 is success; a failure is the sound system's own code (a negative errno
// value, or ALSA's) or one of SoundErrors.h.
using WaveResult = int;
inline constexpr WaveResult kWaveOk = 0;
// A device without a clock shared with other processes refuses timed calls.
inline constexpr WaveResult kWaveUntimed = -EOPNOTSUPP;

// A frame of a stream paired with the moment it passes the converter, on
// CLOCK_MONOTONIC: what lines a playback up with a recording made at the
// same time. Frames count from the stream's first frame.
struct StreamClock {
    uint64_t Frame = 0;
    int64_t Nanoseconds = 0;
};

}  // namespace orv
