// orv-measure transfer as a program: its JSON and summary for recordings
// whose delay and response are known, and its refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "DeviceModels.h"
#include "measure/Fft.h"
#include "measure/WaveData.h"
#include "tests/ShellText.h"
#include "MeasureProcess.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;

// Every file is written at this rate unless Write is given another.
constexpr int32_t kRate = 48000;

using test::Outcome;

class TransferCli : public test::MeasureProcess {
protected:
    // Puts the transfer subcommand ahead of the arguments. out goes on to MeasureProcess::Run,
    // which the /dev/full case uses.
    Outcome Run(const std::vector<std::string>& args, const std::string& out = "")
    {
        std::vector<std::string> transfer{"transfer"};
        transfer.insert(transfer.end(), args.begin(), args.end());
        return MeasureProcess::Run(transfer, out);
    }

    // Parsing with exceptions off returns a discarded value on bad output. ExpectFlat's is_object
    // check then fails instead of the test throwing.
    nlohmann::json Json(const std::vector<std::string>& args)
    {
        std::vector<std::string> withJson = args;
        withJson.push_back("--json");
        const Outcome o = Run(withJson);
        EXPECT_EQ(o.Exit, 0) << o.Err;
        EXPECT_EQ(o.Err, "");
        return nlohmann::json::parse(o.Out, nullptr, false);
    }

    // The channels as a float WAVE file.
    void Write(const std::string& name, const std::vector<std::vector<double>>& channels,
               int32_t rate = kRate)
    {
        // Samples are interleaved frame by frame, so every channel must be at least as long as the
        // first. The file goes into the fixture's dir.
        Audio a;
        a.Rate = rate;
        a.Channels = static_cast<int32_t>(channels.size());
        for (size_t i = 0; i < channels[0].size(); ++i)
            for (const auto& c : channels)
                a.Samples.push_back(static_cast<float>(c[i]));
        ASSERT_EQ(WriteRecordingFile((dir / name).string(), a), "");
    }
};

std::vector<double> Noise(double seconds, uint32_t seed)
{
    // Truncates seconds × kRate and adds noise of RMS 0.1 with the given seed.
    return test::WithNoise(std::vector<double>(static_cast<size_t>(seconds * kRate), 0.0), 0.1, seed);
}

std::vector<double> Scaled(std::vector<double> x, double gain)
{
    for (double& v : x)
        v *= gain;
    return x;
}

// Every point a trusted one at `db` with no phase left once the delay is out.
void ExpectFlat(const nlohmann::json& j, double db)
{
    ASSERT_TRUE(j.is_object());
    const auto& points = j["points"];
    // The marks array runs parallel to points, one entry per point.
    ASSERT_GT(points.size(), 230u);
    ASSERT_EQ(j["marks"].size(), points.size());
    // On the 1/24-octave grid through 1 kHz, from 20 Hz.
    EXPECT_NEAR(points.front()[0].get<double>(), 1000.0 * std::pow(2.0, -135.0 / 24), 0.001);
    EXPECT_LE(points.back()[0].get<double>(), 20000.0);
    for (size_t i = 0; i < points.size(); ++i) {
        // Each point has four fields: frequency, level in dB, phase, and a fourth that is expected
        // above 0.999.
        ASSERT_EQ(points[i].size(), 4u);
        EXPECT_TRUE(j["marks"][i].is_null()) << points[i];
        EXPECT_NEAR(points[i][1].get<double>(), db, 0.02) << points[i];
        EXPECT_NEAR(points[i][2].get<double>(), 0.0, 0.2) << points[i];
        EXPECT_GT(points[i][3].get<double>(), 0.999) << points[i];
    }
}

TEST_F(TransferCli, APureDelayReadsItsDelayAndAFlatResponse)
{
    const std::vector<double> x = Noise(5.0, 1);
    Write("ref.wav", {x});
    Write("meas.wav", {test::Delayed(x, 123.5)});
    const nlohmann::json j = Json({"ref.wav", "meas.wav"});
    EXPECT_NEAR(j["delay_samples"].get<double>(), 123.5, 0.02);
    EXPECT_NEAR(j["delay_ms"].get<double>(), 123.5 / 48.0, 0.001);
    ASSERT_TRUE(j["drift_ppm"].is_number());
    EXPECT_NEAR(j["drift_ppm"].get<double>(), 0.0, 0.5);
    EXPECT_EQ(j["drift_followed"], false);
    EXPECT_EQ(j["rate"], kRate);
    EXPECT_EQ(j["fft_size"], 16384);
    // 5 s less the delay, in blocks of 16384 every 8192.
    EXPECT_EQ(j["averages"], (240000 - 124 - 16384) / 8192 + 1);
    ExpectFlat(j, 0.0);

    const Outcome text = Run({"ref.wav", "meas.wav", "--average", "8", "--fft", "4096"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    // 123.5/48 = 2.573 ms, and 48000/4096 = 11.72 Hz a bin.
    EXPECT_NE(text.Out.find("delay        123.50 samples (2.573 ms)\n"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("averages     8 blocks of 4096 (11.72 Hz a bin)\n"), std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("coherent     24.1 Hz to "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("   1000.0      0.00      0.0      1.000\n"), std::string::npos) << text.Out;
}

TEST_F(TransferCli, TwoChannelsOfOneFileAndAReferenceThatLeavesABandOut)
{
    // The reference without 3 to 5 kHz; the measurement half of it.
    const std::vector<double> white = Noise(4.0, 2);
    // Bin k lies at k·rate/n. The transform is padded to FastSize, so the inverse is cut back to
    // the noise's own length.
    const size_t n = FastSize(white.size());
    Spectrum s = Forward(white, n);
    for (size_t k = 0; k < s.size(); ++k) {
        const double hz = static_cast<double>(k) * kRate / static_cast<double>(n);
        if (hz > 3000 && hz < 5000)
            s[k] = 0.0;
    }
    std::vector<double> x = Inverse(s, n);
    x.resize(white.size());
    // Channel 1 holds the delayed half, which is 20·log10 0.5 = -6.02 dB, and channel 2 the
    // reference. One file serves as both inputs.
    Write("both.wav", {Scaled(test::Delayed(x, 10.25), 0.5), x});
    const nlohmann::json j = Json({"both.wav", "both.wav", "--reference-channel", "2", "--channel", "1"});
    EXPECT_NEAR(j["delay_samples"].get<double>(), 10.25, 0.02);
    EXPECT_EQ(j["reference_channel"], 2);
    EXPECT_EQ(j["channel"], 1);
    int gap = 0;
    for (size_t i = 0; i < j["points"].size(); ++i) {
        const auto& p = j["points"][i];
        const double hz = p[0].get<double>();
        // The points near the gap's edges, 2800 to 3200 and 4800 to 5400 Hz, go unchecked. Inside
        // the gap, each point keeps its frequency and has nulls for every figure.
        if (hz > 3200 && hz < 4800) {
            EXPECT_EQ(j["marks"][i], "low_reference") << p;
            EXPECT_EQ(p, nlohmann::json::array({p[0], nullptr, nullptr, nullptr}));
            ++gap;
        } else if (hz < 2800 || hz > 5400) {
            EXPECT_TRUE(j["marks"][i].is_null()) << p;
            EXPECT_NEAR(p[1].get<double>(), -6.02, 0.02) << p;
        }
    }
    // From 3200 to 4800 Hz is log2(1.5)·24 ≈ 14 twenty-fourth-octave steps.
    EXPECT_GE(gap, 12);
    EXPECT_EQ(j["coherent_band_hz"][0], j["points"][0][0]);
    // The coherent band starts at the first point and ends below the empty band.
    EXPECT_LT(j["coherent_band_hz"][1].get<double>(), 3100.0);
}

TEST_F(TransferCli, BadInputGetsOneClearLineAndNoResult)
{
    const std::vector<double> x = Noise(3.0, 3);
    Write("ref.wav", {x});
    Write("meas.wav", {test::Delayed(x, 5.0)});
    Write("other.wav", {Noise(3.0, 4)});
    // These are the same samples, labelled 44100, to test the rate mismatch.
    Write("slow.wav", {x}, 44100);
    Write("silent.wav", {std::vector<double>(x.size(), 0.0)});
    std::vector<double> bad = x;
    // A single NaN is enough for the file to be refused.
    bad[7] = NAN;
    Write("nan.wav", {bad});
    // The FFT case needs (8+1)·131072 samples for 8 blocks with a hop of half of 262144, which is
    // 24.58 s at 48000. The range of 256 to 262144 is 2^8 to 2^18.
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{"ref.wav"}, "transfer takes the reference and the measured file (see orv-measure --help)"},
        {{"ref.wav", "meas.wav", "x.wav"}, "transfer takes the reference and the measured file"},
        {{"ref.wav", "slow.wav"},
         "ref.wav is at 48000 Hz and slow.wav at 44100 Hz: the rates must be the same"},
        {{"ref.wav", "meas.wav", "--channel", "2"}, "--channel 2: meas.wav has 1 channel"},
        {{"ref.wav", "meas.wav", "--reference-channel", "0"},
         "--reference-channel 0 is not a channel, counted from 1"},
        {{"ref.wav", "meas.wav", "--fft", "262144"},
         "meas.wav against ref.wav: the files hold 3.00 s in common once aligned; an FFT of 262144 needs "
         "24.58 s "
         "(8 blocks, half overlapped)"},
        {{"ref.wav", "meas.wav", "--fft", "1000"}, "--fft 1000 is not a power of two from 256 to 262144"},
        {{"ref.wav", "meas.wav", "--fft", "128"}, "--fft 128 is not a power of two from 256 to 262144"},
        {{"ref.wav", "meas.wav", "--fft", "524288"}, "--fft 524288 is not a power of two from 256 to 262144"},
        {{"ref.wav", "meas.wav", "--fft", "-1024"}, "--fft -1024 is not a power of two from 256 to 262144"},
        {{"ref.wav", "meas.wav", "--average", "4"},
         "--average 4 is not 0 (every block) or a whole number of at least 8"},
        {{"ref.wav", "meas.wav", "--average", "x"},
         "--average x is not 0 (every block) or a whole number of at least 8"},
        {{"ref.wav", "meas.wav", "--smooth", "3"},
         "--smooth does not apply to transfer (see orv-measure --help)"},
        {{"ref.wav", "meas.wav", "--a-weighting"}, "--a-weighting does not apply to transfer"},
        {{"silent.wav", "meas.wav"}, "silent.wav: channel 1 is silent"},
        {{"ref.wav", "nan.wav"}, "nan.wav: channel 1 holds samples that are not numbers"},
        {{"ref.wav", "missing.wav"}, "missing.wav: No such file or directory"},
        {{"ref.wav", "other.wav"},
         "other.wav against ref.wav: no delay within 2.00 s stands out: the measurement does not follow the "
         "reference"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"transfer"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        ExpectRefused(args, c.Message);
    }
    // Writes to /dev/full fail with ENOSPC. The test expects exit code 1 and that system message
    // on stderr.
    const Outcome full = Run({"ref.wav", "meas.wav", "--json"}, "/dev/full");
    EXPECT_EQ(full.Exit, 1);
    EXPECT_NE(full.Err.find("No space left on device"), std::string::npos) << full.Err;
}

TEST_F(TransferCli, HelpAndManualPageTellOfIt)
{
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* word : {"orv-measure transfer REFERENCE MEASURED [--fft N] [--average N]",
                             "--reference-channel N", "low_coherence", "drift_ppm"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    const std::string manual = orv::test::ReadText(ORV_MEASURE_MANUAL);
    // The words are in roff form: .B and .BI are font macros, and \- is a literal hyphen.
    for (const char* word : {".B orv-measure transfer", ".BI \\-\\-fft \" N\"", ".BI \\-\\-channel \" N\"",
                             "drift_followed", "low_reference", "coherent_band_hz"})
        EXPECT_NE(manual.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace orv::measure
