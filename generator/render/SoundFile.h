#pragma once
// The containers orv-render writes besides its own WAVE stream: FLAC, AIFF
// and CAF through libsndfile, onto the descriptor of the output file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generator/files/WaveFile.h"
#include "generator/synth/SampleFormat.h"

struct sf_private_tag;

namespace orv {

enum class Container { Wave, Flac, Aiff, Caf };

// By the output name's extension, in any case: .wav, .wave and a name
// without an extension are WAVE. Empty for an extension none of them has.
std::optional<Container> ContainerOf(const std::string& path);
// Whether the name ends in the extension of a container written here, as an
// output name would.
bool NamesSoundFile(const std::string& path);
// What the extensions name: "WAVE (.wav, .wave or none), FLAC (.flac), ...".
const char* WrittenExtensions();
const char* ContainerName(Container c);

// Why the container cannot hold samples of the format at the rate, if so.
std::optional<std::string> ContainerRefusal(Container c, SampleFormat format, int32_t rate);

// Takes the little-endian samples the render hands over (any split into
// calls) and writes them through libsndfile. The descriptor stays open and
// owned by the caller.
class SoundFileWriter {
public:
    SoundFileWriter() = default;
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;
    ~SoundFileWriter();

    [[nodiscard]] bool Open(int fd, Container c, SampleFormat format, int32_t rate, int channels);
    [[nodiscard]] ByteSink Sink();
    // Completes the file's headers. False with ErrorText set when that fails.
    [[nodiscard]] bool Close();
    const std::string& ErrorText() const { return error_; }

private:
    [[nodiscard]] bool Write(const uint8_t* data, size_t size);

    sf_private_tag* file_ = nullptr;
    SampleFormat format_ = SampleFormat::Int16;
    size_t channels_ = 1;
    std::vector<uint8_t> carry_;  // bytes not yet written: part of a frame
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
    std::string error_;
};

}  // namespace orv
