// orv-render's sample formats and containers, read back through libsndfile.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/ShellText.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The outcome of one orv-render run. Exit stays -1 when the shell did not end by a normal exit,
// and Err holds whatever the run wrote to standard error.
struct Ran {
    int Exit = -1;
    std::string Err;
};

using orv::test::Quote;
using orv::test::ReadText;

// One file as libsndfile reports it. Info holds the format, rate, channel count and frame count,
// and Samples holds every value interleaved by channel.
struct Sound {
    SF_INFO Info{};
    std::vector<double> Samples;  // in 16-bit steps: full scale 32767
};

// The file's samples through libsndfile, scaled to 16-bit steps.
bool ReadSound(const fs::path& p, Sound& sound)
{
    // sf_open fills Info before anything is read. A file it cannot open gives false with Samples
    // left as it was.
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &sound.Info);
    if (!f)
        return false;
    // Interleaved values, frames times channels: the 0.9 s stereo reference at 44100 Hz has 39690
    // frames and so 79380 values.
    const auto count = static_cast<size_t>(sound.Info.frames * sound.Info.channels);
    sound.Samples.resize(count);
    sf_count_t got = 0;
    // Float files come back in the range -1 to 1, so multiplying by 32767 puts them on the same
    // 16-bit scale as the integer formats.
    if ((sound.Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> v(count);
        got = sf_read_float(f, v.data(), static_cast<sf_count_t>(count));
        for (size_t i = 0; i < count; ++i)
            sound.Samples[i] = v[i] * 32767.0;
    } else {
        // Left-justified: 24-bit full scale 8388607 is 16-bit 32767.
        const double scale = (sound.Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24
                                 ? 32767.0 / 8388607.0 / 256.0
                                 : 1.0 / 65536.0;
        // sf_read_int returns integers left-justified in 32 bits, so a 16-bit value of 1000
        // arrives as 65536000 and scales back to 1000.
        std::vector<int> v(count);
        got = sf_read_int(f, v.data(), static_cast<sf_count_t>(count));
        for (size_t i = 0; i < count; ++i)
            sound.Samples[i] = v[i] * scale;
    }
    sf_close(f);
    // A short read counts as failure even though Samples was already sized for the full count.
    return got == static_cast<sf_count_t>(count);
}

// Each test runs in a fresh scratch folder that holds an empty config folder, and TearDown removes
// the folder with everything the renders wrote.
class Formats : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = orv::test::ScratchFolder("orv-formats-test");
        ASSERT_FALSE(dir.empty());
        // The command built in Render changes into dir first, so XDG_CONFIG_HOME=config points
        // orv-render at this empty folder for its configuration.
        fs::create_directory(dir / "config");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds one shell line: change into the scratch folder, set the configuration folder, then
    // the quoted program and each quoted argument, with standard error sent to err.txt and
    // standard input read from /dev/null. The tail is appended unquoted so that a caller can add a
    // redirection such as " >piped.wav".
    Ran Render(const std::vector<std::string>& args, const std::string& tail = "")
    {
        std::string cmd = "cd " + Quote(dir) + " && XDG_CONFIG_HOME=config " + Quote(ORV_RENDER);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " 2>err.txt </dev/null" + tail;
        const int status = std::system(cmd.c_str());
        // WEXITSTATUS is read only after WIFEXITED confirms a normal exit. err.txt is read back so
        // that tests can match refusal messages.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir / "err.txt")};
    }
};

// A sweep on both channels and a mono triangle, a pink noise and a delay.
const std::vector<std::string> kSignal = {"--seed", "7",
                                          "-r",     "44100",
                                          "-e",     "sweep 20 15000 0.4 -3 0 LR 90 LOG 0",
                                          "-e",     "tone 997 0.2 0 2 M 0 0",
                                          "-e",     "delay 0.1",
                                          "-e",     "tone 1000 0.2 -6 4 LR 0 0"};

// Takes args by value, so kSignal itself is never extended.
std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more)
{
    args.insert(args.end(), more);
    return args;
}

// The reference is written without --bits and the checks below expect it to be 16-bit WAVE. Every
// other format is compared with it in 16-bit steps, so a difference under 1.0 stays within one
// 16-bit rounding step.
TEST_F(Formats, EveryFormatReadsBackWithinTheSixteenBitStep)
{
    ASSERT_EQ(Render(With(kSignal, {"-o", "ref.wav"})).Exit, 0);
    Sound ref;
    ASSERT_TRUE(ReadSound(dir / "ref.wav", ref));
    EXPECT_EQ(ref.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(ref.Info.channels, 2);
    // The four lines last 0.4 + 0.2 + 0.1 + 0.2 = 0.9 s, and 44100 * 9 / 10 = 39690 frames.
    EXPECT_EQ(ref.Info.frames, 44100 * 9 / 10);

    struct Case {
        const char* Bits;
        const char* Name;
        int Format;
    };
    // Every case renders the same kSignal arguments and changes only --bits and the output name,
    // so the container and sample format are the only things that change.
    for (const Case c : {Case{"16", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                         Case{"24", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                         Case{"16", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                         Case{"24", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                         Case{"32f", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                         Case{"16", "a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                         Case{"24", "a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
                         Case{"32f", "a.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
                         Case{"24", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                         Case{"32f", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
        SCOPED_TRACE(std::string(c.Bits) + " " + c.Name);
        const Ran r = Render(With(kSignal, {"--bits", c.Bits, "-o", c.Name}));
        ASSERT_EQ(r.Exit, 0) << r.Err;
        Sound got;
        ASSERT_TRUE(ReadSound(dir / c.Name, got));
        EXPECT_EQ(got.Info.format, c.Format);
        EXPECT_EQ(got.Info.samplerate, 44100);
        EXPECT_EQ(got.Info.channels, 2);
        // The sizes must match first so that the loop below can index got by ref's positions.
        ASSERT_EQ(got.Samples.size(), ref.Samples.size());
        double worst = 0.0;
        for (size_t i = 0; i < ref.Samples.size(); ++i)
            worst = std::max(worst, std::fabs(got.Samples[i] - ref.Samples[i]));
        EXPECT_LT(worst, 1.0);
        // A 16-bit file holds the same integer samples as the 16-bit reference, so its values must
        // match exactly, not just within a step.
        if (std::string(c.Bits) == "16") {
            EXPECT_EQ(got.Samples, ref.Samples);
        }
    }
}

TEST_F(Formats, SixteenBitWaveStaysTheHeldFile)
{
    // With the seed, rate and bit depth fixed, the output must equal the held WAVE file as
    // ReadText returns both files.
    const std::string held = std::string(ORV_SOURCE_DIR) + "/tests/render/held/every-line.ovs";
    ASSERT_EQ(Render({held, "--seed", "7", "-r", "22050", "--bits", "16", "-o", "a.wav"}).Exit, 0);
    EXPECT_EQ(ReadText(dir / "a.wav"),
              ReadText(std::string(ORV_SOURCE_DIR) + "/tests/render/held/every-line-22050.wav"));
}

// For each depth this renders the signal plain and dithered, using both spellings of the option.
// It then checks that dither moves each sample by at most one step of that depth and leaves the
// delay's zeros untouched.
TEST_F(Formats, DitherIsTriangularWithinOneStepAndSeeded)
{
    for (const char* bits : {"16", "24"}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(Render(With(kSignal, {"--bits", bits, "-o", "plain.wav"})).Exit, 0);
        ASSERT_EQ(Render(With(kSignal, {"--bits", bits, "--dither", "tpdf", "-o", "d1.wav"})).Exit, 0);
        ASSERT_EQ(Render(With(kSignal, {"--bits", bits, "--dither=tpdf", "-o", "d2.wav"})).Exit, 0);
        // The two spellings, --dither tpdf and --dither=tpdf, with the same seed must give
        // identical bytes.
        EXPECT_EQ(ReadText(dir / "d1.wav"), ReadText(dir / "d2.wav"));
        Sound plain;
        Sound dithered;
        ASSERT_TRUE(ReadSound(dir / "plain.wav", plain));
        ASSERT_TRUE(ReadSound(dir / "d1.wav", dithered));
        ASSERT_EQ(plain.Samples.size(), dithered.Samples.size());
        // One step of the output depth measured in 16-bit steps: 1 for 16 bits, and 32767 /
        // 8388607 (about 0.0039) for 24 bits. The factor 1.0001 only absorbs the rounding of that
        // scaling.
        const double step = std::string(bits) == "16" ? 1.0 : 32767.0 / 8388607.0;
        size_t changed = 0;
        for (size_t i = 0; i < plain.Samples.size(); ++i) {
            const double d = std::fabs(dithered.Samples[i] - plain.Samples[i]);
            ASSERT_LE(d, step * 1.0001) << i;
            changed += d > 0 ? 1 : 0;
            // Stereo values are interleaved, so i / 2 is the frame. Frames 26460 to 30869 are 0.6
            // to 0.7 s, the delay that follows the 0.4 s sweep and the 0.2 s triangle.
            if (plain.Samples[i] == 0.0 && i / 2 >= 44100 * 6 / 10 && i / 2 < 44100 * 7 / 10) {
                ASSERT_EQ(dithered.Samples[i], 0.0) << "the delay stays digital silence";
            }
        }
        // TPDF of one step each way changes the rounding of a third of the
        // samples (the mean of |d|); the delay's silence stays as it was.
        EXPECT_GT(changed, plain.Samples.size() / 5);
        // The bounds of one fifth and two fifths bracket the expected third with room for the
        // signal's own statistics.
        EXPECT_LT(changed, plain.Samples.size() * 2 / 5);
    }
}

TEST_F(Formats, StandardOutputIsWaveInEveryFormat)
{
    // For 24-bit and float output, "-o -" writes to standard output, which the tail redirects into
    // piped.wav. That file must match the same render written directly to file.wav.
    for (const char* bits : {"24", "32f"}) {
        const Ran r = Render(With(kSignal, {"--bits", bits, "-o", "-"}), " >piped.wav");
        ASSERT_EQ(r.Exit, 0) << r.Err;
        ASSERT_EQ(Render(With(kSignal, {"--bits", bits, "-o", "file.wav"})).Exit, 0);
        EXPECT_EQ(ReadText(dir / "piped.wav"), ReadText(dir / "file.wav"));
    }
}

TEST_F(Formats, HighRatesAndPinkNoiseRender)
{
    // At 192000 Hz a 0.1 s tone is 19200 frames. The test also checks that a 24-bit FLAC keeps
    // that rate.
    const Ran r = Render({"-r", "192000", "--bits", "24", "-e", "tone 1000 0.1 0 4 LR 0 0", "-o", "hi.flac"});
    ASSERT_EQ(r.Exit, 0) << r.Err;
    Sound got;
    ASSERT_TRUE(ReadSound(dir / "hi.flac", got));
    EXPECT_EQ(got.Info.samplerate, 192000);
    EXPECT_EQ(got.Info.frames, 19200);
}

// Each bad option combination must exit with 1, name the problem on standard error, and leave no
// output file.
TEST_F(Formats, RefusalsNameTheProblemAndLeaveNoFile)
{
    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    const std::string line = "tone 1000 0.1 0 0 M 0 0";
    for (const Case& c :
         {Case{{"-e", line, "--bits", "32f", "-o", "x.flac"},
               "x.flac: FLAC cannot hold 32-bit float samples"},
          Case{{"-e", line, "--bits", "8", "-o", "x.wav"}, "the sample format 8 is not 16, 24 or 32f"},
          Case{{"-e", line, "--dither", "rect", "-o", "x.wav"}, "the dither rect is not tpdf"},
          Case{{"-e", line, "--bits", "32f", "--dither", "tpdf", "-o", "x.wav"},
               "--dither tpdf needs --bits 16 or 24"},
          Case{{"-e", line, "-r", "200000", "-o", "x.wav"}, "the rate 200000 is not one of"}}) {
        SCOPED_TRACE(c.Message);
        const Ran r = Render(c.Args);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        // Both names are checked after every case, so a file left behind by any earlier case also
        // fails the later ones.
        EXPECT_FALSE(fs::exists(dir / "x.flac") || fs::exists(dir / "x.wav"));
    }
}

}  // namespace
}  // namespace orv
