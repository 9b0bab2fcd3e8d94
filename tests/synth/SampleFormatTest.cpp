// The live fill in 24-bit and float against its 16-bit samples, and the
// quantizer's rounding and dither.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "SynthFixture.h"
#include "generator/synth/SampleFormat.h"
#include "scriptfile/WaveForms.h"

namespace orv {
namespace {

// Samples in 16-bit steps, from the bytes of a format.
std::vector<double> Steps(const std::vector<uint8_t>& bytes, SampleFormat f)
{
    // Maps each format onto the 16-bit scale: 24-bit full scale 8388607 becomes 32767, and float
    // 1.0 becomes 32767. A trailing partial sample is ignored.
    std::vector<double> out;
    for (size_t i = 0; i + BytesPerSample(f) <= bytes.size(); i += BytesPerSample(f)) {
        if (f == SampleFormat::Int16) {
            out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        } else if (f == SampleFormat::Int24) {
            // Places the three little-endian bytes in the top 24 bits, then shifts right
            // arithmetically to sign-extend. For example, FF FF FF gives 0xFFFFFF00, which shifts
            // to -1.
            const int32_t v =
                static_cast<int32_t>((uint32_t{bytes[i]} << 8) | (uint32_t{bytes[i + 1]} << 16) |
                                     (uint32_t{bytes[i + 2]} << 24)) >>
                8;
            out.push_back(v * (32767.0 / 8388607.0));
        } else {
            float v = 0;
            std::memcpy(&v, &bytes[i], 4);
            out.push_back(v * 32767.0);
        }
    }
    return out;
}

class Formats : public Generator {
protected:
    // Modulation is on with a left depth of 0.5. The noise is reseeded with 3 after Start and the
    // quantizer is seeded with 9, so repeated calls with the same arguments see the same inputs.
    std::vector<double> Live(SampleFormat f, int wave, bool mono, bool dither = false)
    {
        sw.WaveForm = wave;
        sw.Mono = mono;
        sw.ModulationOn = true;
        s.LeftModDepth = 0.5f;
        Start();
        noise = NoiseSource(3);
        Quantizer q(f, dither, 9);
        const int32_t frames = 3000;
        // Frames × channels × bytes per sample. The byte count, not the frame count, goes to the
        // fill.
        std::vector<uint8_t> bytes(static_cast<size_t>(frames) * (mono ? 1 : 2) * BytesPerSample(f));
        (void)AudioOut1FillBuffer(s, sw, bytes.data(), static_cast<int32_t>(bytes.size()), noise, &q);
        return Steps(bytes, f);
    }
};

TEST_F(Formats, FinerFormatsHoldTheSixteenBitSamplesWithinAStep)
{
    for (const int wave : {0, 1, 2, script::kWhiteNoise, script::kPinkNoise}) {
        for (const bool mono : {true, false}) {
            SCOPED_TRACE(testing::Message() << wave << (mono ? " mono" : " stereo"));
            const std::vector<double> ref = Live(SampleFormat::Int16, wave, mono);
            // A 16-bit quantizer without dither is the 16-bit path.
            sw.WaveForm = wave;
            Start();
            noise = NoiseSource(3);
            // Two bytes per 16-bit sample, the same sample count as ref.
            std::vector<uint8_t> plain(ref.size() * 2);
            (void)AudioOut1FillBuffer(s, sw, plain.data(), static_cast<int32_t>(plain.size()), noise);
            EXPECT_EQ(Steps(plain, SampleFormat::Int16), ref);
            for (const SampleFormat f : {SampleFormat::Int24, SampleFormat::Float32}) {
                const std::vector<double> got = Live(f, wave, mono);
                ASSERT_EQ(got.size(), ref.size());
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_LE(std::fabs(got[i] - ref[i]), 0.5 + 4e-3) << i;
            }
        }
    }
}

TEST_F(Formats, DitherIsSeededAndBoundedAndSilenceStaysSilent)
{
    // With the same seeds, dither must repeat exactly, move no sample by more than one step, and
    // change at least one sample.
    const std::vector<double> plain = Live(SampleFormat::Int16, 0, true);
    const std::vector<double> a = Live(SampleFormat::Int16, 0, true, true);
    EXPECT_EQ(Live(SampleFormat::Int16, 0, true, true), a);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(std::fabs(a[i] - plain[i]), 1.0);
    EXPECT_NE(a, plain);

    Quantizer q(SampleFormat::Int24, true, 1);
    const std::vector<double> zeros(1000, 0.0);
    // Prefilled with 0xFF, so any byte the quantizer left unwritten would show. Zero input must
    // give zero bytes, dither or not.
    std::vector<uint8_t> out(3000, 0xFF);
    q.Put(zeros.data(), zeros.size(), out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(3000, 0));
}

TEST(SampleFormatNames, RoundTripAndTags)
{
    for (const SampleFormat f : {SampleFormat::Int16, SampleFormat::Int24, SampleFormat::Float32}) {
        // Names, and format tag with bit depth, both lead back to the same format.
        EXPECT_EQ(SampleFormatNamed(SampleFormatName(f)), f);
        EXPECT_EQ(SampleFormatOf(FormatTagOf(f), BitsPerSample(f)), f);
    }
    EXPECT_EQ(FormatTagOf(SampleFormat::Float32), 3);
    // Tag 3 is float at 32 bits, so with 16 bits no format matches, and "32" is not a format name.
    EXPECT_FALSE(SampleFormatOf(3, 16));
    EXPECT_FALSE(SampleFormatNamed("32"));
}

}  // namespace
}  // namespace orv
