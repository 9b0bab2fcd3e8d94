/*
 * Maps WAVE format chunks and setting names to the three sample formats, and turns unrounded
 * values in 16-bit units into each format's bytes. A Quantizer owns its dither generator, seeded
 * at construction; each dithered Put advances it, so the same seed and the same sequence of calls
 * give the same bytes. Int16 rounds ties-to-even, Int24 rescales to 24-bit units before dither and
 * rounding, and Float32 divides by 32767 and copies the float's bytes unrounded.
 */
#include "generator/synth/SampleFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "generator/synth/SampleMath.h"

namespace orv {

namespace {

// Full scale of each integer format; a 24-bit value is the 16-bit value times kFull24/kFull16, so
// 32767 maps to 8388607.
constexpr double kFull16 = 32767.0;
constexpr double kFull24 = 8388607.0;

// A step of the split-mix sequence: 64 well-mixed bits per call.
uint64_t NextBits(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Low 24 bits of the two's complement value, little-endian: -1 gives FF FF FF and 8388607 gives FF
// FF 7F.
void Put24(uint8_t* at, int32_t v)
{
    const auto bits = static_cast<uint32_t>(v);
    at[0] = static_cast<uint8_t>(bits & 0xFFu);
    at[1] = static_cast<uint8_t>((bits >> 8) & 0xFFu);
    at[2] = static_cast<uint8_t>((bits >> 16) & 0xFFu);
}

}  // namespace

// A pair that none of the three formats matches, such as tag 1 with 32 bits, gives nullopt.
std::optional<SampleFormat> SampleFormatOf(uint16_t formatTag, uint16_t bitsPerSample)
{
    for (const SampleFormat f : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32})
        if (FormatTagOf(f) == formatTag && BitsPerSample(f) == bitsPerSample)
            return f;
    return std::nullopt;
}

std::string_view SampleFormatName(SampleFormat f)
{
    switch (f) {
        case SampleFormat::Int16:
            return "16";
        case SampleFormat::Int24:
            return "24";
        case SampleFormat::Float32:
            return "32f";
    }
    // Reached only for a value outside the enumerators, which falls back to the 16-bit name.
    return "16";
}

// The comparison is exact, so "32F" or " 16" give nullopt.
std::optional<SampleFormat> SampleFormatNamed(std::string_view name)
{
    for (const SampleFormat f : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32})
        if (SampleFormatName(f) == name)
            return f;
    return std::nullopt;
}

// Dither is dropped for Float32 whatever the argument, so Dithered() reports what Put actually
// does.
Quantizer::Quantizer(SampleFormat format, bool dither, uint64_t seed)
    : format_(format), dither_(dither && CanDither(format)), state_(seed)
{
}

double Quantizer::Triangular()
{
    const uint64_t bits = NextBits(state_);
    // Two uniform values from one draw: 32 bits each are plenty for dither.
    const double a = static_cast<double>(bits >> 32) * 0x1p-32;
    const double b = static_cast<double>(bits & 0xFFFFFFFFu) * 0x1p-32;
    // a and b each lie in [0, 1), so the difference lies in (-1, 1) with the triangular density of
    // two uniforms.
    return a - b;
}

void Quantizer::Put(const double* values, size_t count, uint8_t* out)
{
    switch (format_) {
        case SampleFormat::Int16:
            for (size_t i = 0; i < count; ++i) {
                // The clamp matters because 32767 + 0.6 would round to 32768 and wrap to -32768 in
                // PutSample's 16-bit cast.
                const double x = dither_ && values[i] != 0.0
                                     ? std::clamp(values[i] + Triangular(), -kFull16, kFull16)
                                     : values[i];
                PutSample(out + 2 * i, static_cast<int32_t>(RoundHalfEven(x)));
            }
            break;
        case SampleFormat::Int24:
            for (size_t i = 0; i < count; ++i) {
                // Scaling comes first so the dither is one 24-bit step, not one 16-bit step; 1.0
                // becomes about 256.008.
                double x = values[i] * (kFull24 / kFull16);
                if (dither_ && x != 0.0)
                    x += Triangular();
                Put24(out + 3 * i, static_cast<int32_t>(RoundHalfEven(std::clamp(x, -kFull24, kFull24))));
            }
            break;
        case SampleFormat::Float32:
            for (size_t i = 0; i < count; ++i) {
                // Float32 gets neither dither nor rounding; 32767 becomes 1.0f.
                const auto f = static_cast<float>(values[i] / kFull16);
                static_assert(std::endian::native == std::endian::little);
                std::memcpy(out + 4 * i, &f, 4);
            }
            break;
    }
}

}  // namespace orv
