#pragma once
// The sample formats of the live output and the files, and the last step of
// every sample: from the unrounded value (16-bit units, full scale 32767) to
// the format's bytes, little-endian, with optional TPDF dither.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

enum class SampleFormat { Int16, Int24, Float32 };

inline constexpr int BytesPerSample(SampleFormat f)
{
    return f == SampleFormat::Int16 ? 2 : f == SampleFormat::Int24 ? 3 : 4;
}
inline constexpr uint16_t BitsPerSample(SampleFormat f)
{
    return static_cast<uint16_t>(8 * BytesPerSample(f));
}
// The WAVE format tag: 1 integer PCM, 3 IEEE float.
inline constexpr uint16_t FormatTagOf(SampleFormat f)
{
    return f == SampleFormat::Float32 ? 3 : 1;
}
// Dither makes sense where the samples are rounded to integers.
inline constexpr bool CanDither(SampleFormat f)
{
    return f != SampleFormat::Float32;
}

// The format a WAVE format chunk's tag and bit count describe.
std::optional<SampleFormat> SampleFormatOf(uint16_t formatTag, uint16_t bitsPerSample);

// "16", "24" or "32f", as the settings and orv-render name them.
std::string_view SampleFormatName(SampleFormat f);
std::optional<SampleFormat> SampleFormatNamed(std::string_view name);

// Turns unrounded values into samples. Without dither a 16-bit sample is
// the value rounded to the nearest integer, ties to even, exactly as the
// 16-bit path always rounded. With dither, TPDF noise of one step peak on
// either side is added before rounding, from its own generator, so the same
// seed dithers the same way. Digital silence (an exact 0) stays silent.
class Quantizer {
public:
    explicit Quantizer(SampleFormat format = SampleFormat::Int16, bool dither = false, uint64_t seed = 0);

    SampleFormat Format() const { return format_; }
    bool Dithered() const { return dither_; }
    int Bytes() const { return BytesPerSample(format_); }

    // count values (each within -32767..32767) to count samples at out.
    void Put(const double* values, size_t count, uint8_t* out);

private:
    double Triangular();  // in (-1, 1), triangular density

    SampleFormat format_;
    bool dither_;
    uint64_t state_;
};

}  // namespace orv
