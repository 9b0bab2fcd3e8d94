/*
 * Chooses an output container from the file name and writes the render's little-endian sample
 * bytes through libsndfile. ContainerOf picks the container from the lower-cased extension.
 * ContainerRefusal asks sf_format_check whether that container can hold the sample format at the
 * rate. A SoundFileWriter is used in a fixed order: Open on the caller's descriptor, then any
 * number of Sink calls, then Close. Between calls it keeps an incomplete frame in carry_, and it
 * converts each batch of whole frames to libsndfile's ints or floats.
 */
#include "generator/render/SoundFile.h"

#include <sndfile.h>

#include <cctype>
#include <cstddef>
#include <cstring>

namespace orv {

namespace {

// The text after the last dot, and only if that dot comes after the last '/'. "dir.v2/out" gives
// "", and "Out.WAV" gives "wav". "out." also gives "", which ContainerOf takes as WAVE and
// NamesSoundFile does not count as naming a sound file.
std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int MajorOf(Container c)
{
    switch (c) {
        case Container::Wave:
            return SF_FORMAT_WAV;
        case Container::Flac:
            return SF_FORMAT_FLAC;
        case Container::Aiff:
            return SF_FORMAT_AIFF;
        case Container::Caf:
            return SF_FORMAT_CAF;
    }
    return SF_FORMAT_WAV;
}

int SubtypeOf(SampleFormat f)
{
    switch (f) {
        case SampleFormat::Int16:
            return SF_FORMAT_PCM_16;
        case SampleFormat::Int24:
            return SF_FORMAT_PCM_24;
        case SampleFormat::Float32:
            return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_16;
}

SF_INFO InfoOf(Container c, SampleFormat format, int32_t rate, int channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // libsndfile's format field is a major type ORed with a subtype, for example SF_FORMAT_FLAC |
    // SF_FORMAT_PCM_24.
    info.format = MajorOf(c) | SubtypeOf(format);
    return info;
}

}  // namespace

std::optional<Container> ContainerOf(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext.empty() || ext == "wav" || ext == "wave")
        return Container::Wave;
    if (ext == "flac")
        return Container::Flac;
    if (ext == "aiff" || ext == "aif")
        return Container::Aiff;
    if (ext == "caf")
        return Container::Caf;
    return std::nullopt;
}

bool NamesSoundFile(const std::string& path)
{
    // Unlike ContainerOf, a name without an extension does not count here, so only an explicit
    // .wav, .flac and so on names a sound file.
    return !LowerExtension(path).empty() && ContainerOf(path);
}

const char* WrittenExtensions()
{
    return "WAVE (.wav, .wave or no extension), FLAC (.flac), AIFF (.aiff, .aif) and CAF (.caf)";
}

const char* ContainerName(Container c)
{
    switch (c) {
        case Container::Wave:
            return "WAVE";
        case Container::Flac:
            return "FLAC";
        case Container::Aiff:
            return "AIFF";
        case Container::Caf:
            return "CAF";
    }
    return "WAVE";
}

std::optional<std::string> ContainerRefusal(Container c, SampleFormat format, int32_t rate)
{
    // The check uses two channels, the most a plan asks for, so a format that passes here also
    // fits a mono plan.
    SF_INFO info = InfoOf(c, format, rate, 2);
    if (sf_format_check(&info))
        return std::nullopt;
    const char* what = format == SampleFormat::Float32 ? "32-bit float"
                       : format == SampleFormat::Int24 ? "24-bit"
                                                       : "16-bit";
    // The --bits hint is added only for float samples. For example, a refused FLAC at 32f reads
    // "FLAC cannot hold 32-bit float samples; give --bits 16 or 24, or another container".
    return std::string(ContainerName(c)) + " cannot hold " + what + " samples" +
           (format == SampleFormat::Float32 ? "; give --bits 16 or 24, or another container" : "");
}

// Closes the file if Close never ran. Because Open passed SF_FALSE, the descriptor stays open
// either way.
SoundFileWriter::~SoundFileWriter()
{
    if (file_)
        sf_close(file_);
}

bool SoundFileWriter::Open(int fd, Container c, SampleFormat format, int32_t rate, int channels)
{
    SF_INFO info = InfoOf(c, format, rate, channels);
    // SF_FALSE tells libsndfile not to close fd on sf_close; the caller's OutputFile keeps that
    // job. On failure, sf_strerror(nullptr) reports why the open failed.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error_ = sf_strerror(nullptr);
        return false;
    }
    format_ = format;
    channels_ = static_cast<size_t>(channels);
    return true;
}

ByteSink SoundFileWriter::Sink()
{
    // The sink holds `this`, so the writer must outlive every call made through the returned sink.
    return [this](const uint8_t* data, size_t size) { return Write(data, size); };
}

bool SoundFileWriter::Write(const uint8_t* data, size_t size)
{
    if (!file_)
        return false;
    const auto width = static_cast<size_t>(BytesPerSample(format_));
    // libsndfile takes whole frames, and a frame may be split between two
    // calls: the rest waits for the next.
    carry_.insert(carry_.end(), data, data + size);
    // Counts whole samples in whole frames only. With 16-bit stereo (width 2, two channels), 10
    // buffered bytes make 2 frames: 4 samples, or 8 bytes written, with 2 bytes left in carry_.
    const size_t count = carry_.size() / (width * channels_) * channels_;
    const uint8_t* whole = carry_.data();

    sf_count_t written = 0;
    if (format_ == SampleFormat::Float32) {
        floats_.resize(count);
        // The 4-byte little-endian floats are copied into floats_ byte for byte.
        std::memcpy(floats_.data(), whole, count * 4);
        written = sf_write_float(file_, floats_.data(), static_cast<sf_count_t>(count));
    } else {
        // libsndfile's ints are left-justified 32-bit values.
        ints_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* s = whole + i * width;
            // Each sample is shifted into the top bits of a 32-bit value. The 16-bit bytes 0x34
            // 0x12 become 0x12340000, and 24-bit samples take bits 8 to 31. The sign lands in bit
            // 31, so the cast to int32_t keeps it.
            const uint32_t v = width == 2
                                   ? (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 24)
                                   : (uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 24);
            ints_[i] = static_cast<int32_t>(v);
        }
        written = sf_write_int(file_, ints_.data(), static_cast<sf_count_t>(count));
    }
    // The consumed bytes are dropped whether or not libsndfile wrote them all. Only the partial
    // frame stays buffered.
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(count * width));
    if (written != static_cast<sf_count_t>(count)) {
        error_ = sf_strerror(file_);
        return false;
    }
    return true;
}

bool SoundFileWriter::Close()
{
    if (!file_)
        return false;
    // Leftover bytes mean the render stopped in the middle of a frame. The file stays open, and
    // the destructor closes it.
    if (!carry_.empty()) {
        error_ = "a frame was cut short";
        return false;
    }
    const int result = sf_close(file_);
    // Cleared right away so that the destructor does not close the file a second time, and so that
    // a later Write or Close returns false.
    file_ = nullptr;
    if (result != 0) {
        error_ = sf_error_number(result);
        return false;
    }
    return true;
}

}  // namespace orv
