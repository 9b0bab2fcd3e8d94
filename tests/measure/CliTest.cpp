// orv-measure as a program: its files, results, messages and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DeviceModels.h"
#include "measure/Suite.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"
#include "tests/ShellText.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;

using orv::test::Quote;
using orv::test::ReadText;

void Put(std::string& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// A recording as a recorder would write it: 16- or 24-bit PCM, or float.
void WriteWave(const fs::path& path, int32_t rate, int32_t channels, const std::vector<float>& samples, int bits,
               bool floating = false)
{
    const uint32_t bytes = static_cast<uint32_t>(bits / 8);
    std::string b = "RIFF";
    Put(b, static_cast<uint32_t>(36 + samples.size() * bytes), 4);
    b += "WAVEfmt ";
    Put(b, 16, 4);
    Put(b, floating ? 3 : 1, 2);
    Put(b, static_cast<uint32_t>(channels), 2);
    Put(b, static_cast<uint32_t>(rate), 4);
    Put(b, static_cast<uint32_t>(rate * channels) * bytes, 4);
    Put(b, static_cast<uint32_t>(channels) * bytes, 2);
    Put(b, static_cast<uint32_t>(bits), 2);
    b += "data";
    Put(b, static_cast<uint32_t>(samples.size() * bytes), 4);
    for (float f : samples) {
        if (floating) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            Put(b, v, 4);
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            const double v = std::clamp(std::round(f * full), -full, full - 1);
            Put(b, static_cast<uint32_t>(static_cast<int32_t>(v)), static_cast<int>(bytes));
        }
    }
    std::ofstream(path, std::ios::binary) << b;
}

struct Outcome {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

class MeasureCli : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = orv::test::ScratchFolder("orv-measure-test");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome Run(const std::vector<std::string>& args)
    {
        std::string cmd = "cd " + Quote(dir) + " && " + Quote(ORV_MEASURE);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " </dev/null >" + Quote(dir / "out.txt") + " 2>" + Quote(dir / "err.txt");
        const int status = std::system(cmd.c_str());
        Outcome r;
        r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out = ReadText(dir / "out.txt");
        r.Err = ReadText(dir / "err.txt");
        return r;
    }

    // Exit status 1, the message as one line on standard error, nothing on
    // standard output.
    void ExpectRefused(const std::vector<std::string>& args, const std::string& message)
    {
        const Outcome o = Run(args);
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        EXPECT_EQ(o.Exit, 1) << shown;
        EXPECT_EQ(o.Err.rfind("orv-measure: " + message, 0), 0u) << shown << "\n" << o.Err;
        EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << shown << "\n" << o.Err;
        EXPECT_EQ(o.Out, "") << shown;
    }

    // The signal file written by the program, with its settings.
    SweepSettings Signal(const std::vector<std::string>& options)
    {
        std::vector<std::string> args{"signal", "signal.wav"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome o = Run(args);
        EXPECT_EQ(o.Exit, 0) << o.Err;
        const SignalRead read = ReadSignalFile((dir / "signal.wav").string());
        EXPECT_TRUE(read.Settings) << read.Error;
        return read.Settings.value_or(SweepSettings{});
    }
};

using Device = std::function<std::vector<double>(const std::vector<double>&)>;

// Each channel of a signal through the device, with `lead` zeros before.
std::vector<float> ChannelsThrough(const std::vector<float>& signal, int32_t count, const Device& device, size_t lead)
{
    const auto channels = static_cast<size_t>(count);
    std::vector<float> out(signal.size() + lead * channels, 0.0f);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<double> x(signal.size() / channels);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = signal[i * channels + c];
        const std::vector<double> y = device(x);
        for (size_t i = 0; i < y.size(); ++i)
            out[(lead + i) * channels + c] = static_cast<float>(y[i]);
    }
    return out;
}

std::vector<float> Through(const SweepSettings& s, const Device& device, size_t lead = 0)
{
    return ChannelsThrough(MakeSignal(s), s.Channels, device, lead);
}

std::vector<float> SuiteThrough(const SuiteSettings& s, const Device& device, size_t lead = 0)
{
    return ChannelsThrough(MakeSuite(s), s.Channels, device, lead);
}

double JsonValue(const std::string& json, const std::string& key, size_t from = 0)
{
    const size_t at = json.find("\"" + key + "\": ", from);
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

TEST_F(MeasureCli, AnalysesARecordingThatStartsEarlyAsJson)
{
    const SweepSettings s = Signal({"--length", "1", "--rate", "44100"});
    // A recorder started 1.2 s before the player, 24-bit, through a device
    // that delays by 30.5 samples, halves and inverts.
    WriteWave(dir / "rec.wav", s.Rate, 1, Through(s, [](const std::vector<double>& x) {
        std::vector<double> y = test::Delayed(x, 30.5);
        for (double& v : y)
            v *= -0.5;
        return y;
    }, 52920), 24);
    const Outcome o = Run({"analyse", "signal.wav", "rec.wav", "--json"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    EXPECT_EQ(o.Err, "");
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples"), 52950.5, 0.1);
    EXPECT_NEAR(JsonValue(o.Out, "latency_ms"), 52950.5 / 44.1, 0.01);
    EXPECT_NEAR(JsonValue(o.Out, "gain_db"), -6.02, 0.05);
    EXPECT_NE(o.Out.find("\"polarity\": \"inverted\""), std::string::npos);
    EXPECT_NE(o.Out.find("\"response\": [[20, "), std::string::npos);
    EXPECT_NE(o.Out.find("\"harmonics_db\": {\"2\": "), std::string::npos);
    for (const char* key : {"thd_percent", "noise_dbfs", "drift_ppm"})
        EXPECT_FALSE(std::isnan(JsonValue(o.Out, key))) << key;
    EXPECT_EQ(o.Out.back(), '\n');

    const Outcome text = Run({"analyse", "signal.wav", "rec.wav"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    EXPECT_NE(text.Out.find("latency      52950.50 samples"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("polarity inverted"), std::string::npos) << text.Out;
}

TEST_F(MeasureCli, StereoResultsSitInChannelsWithBalanceAndPhase)
{
    const SweepSettings s = Signal({"--channels", "2", "--length", "1"});
    WriteWave(dir / "rec.wav", s.Rate, 2, Through(s, [](const std::vector<double>& x) { return test::Delayed(x, 5); }), 32,
              true);
    const Outcome o = Run({"analyse", "signal.wav", "rec.wav", "--json", "--smooth", "3", "--a-weighting"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    const size_t channels = o.Out.find("\"channels\": [{");
    ASSERT_NE(channels, std::string::npos) << o.Out;
    const size_t second = o.Out.find("}, {", channels);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples", channels), 5.0, 0.1);
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples", second), 5.0, 0.1);
    EXPECT_NEAR(JsonValue(o.Out, "balance_db"), 0.0, 0.05);
    EXPECT_NEAR(JsonValue(o.Out, "phase_deg"), 0.0, 0.5);
    EXPECT_NE(o.Out.find("\"noise_weighting\": \"A\""), std::string::npos);
    EXPECT_NE(o.Out.find("\"smoothing\": \"1/3 octave\""), std::string::npos);
}

TEST_F(MeasureCli, BadInputGetsAClearMessageAndNoResult)
{
    const SweepSettings s = Signal({"--length", "1"});
    const auto same = [](const std::vector<double>& x) { return x; };
    const std::vector<float> good = Through(s, same);
    WriteWave(dir / "rate.wav", 44100, 1, good, 16);
    WriteWave(dir / "short.wav", s.Rate, 1, std::vector<float>(good.begin(), good.begin() + good.size() / 2), 16);
    WriteWave(dir / "silent.wav", s.Rate, 1, std::vector<float>(good.size(), 0.0f), 16);
    WriteWave(dir / "clipped.wav", s.Rate, 1, Through(s, [](const std::vector<double>& x) {
        std::vector<double> y(x);
        for (double& v : y)
            v = std::clamp(v * 8.0, -1.0, 1.0);
        return y;
    }), 16);
    std::vector<float> stereo;
    for (float v : good)
        stereo.insert(stereo.end(), {v, v});
    WriteWave(dir / "stereo.wav", s.Rate, 2, stereo, 16);
    WriteWave(dir / "noise.wav", s.Rate, 1, Through(s, [](const std::vector<double>& x) {
        return test::WithNoise(std::vector<double>(x.size(), 0.0), 0.1, 3);
    }), 16);
    std::vector<float> tone(good.size());
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / s.Rate));
    WriteWave(dir / "tone.wav", s.Rate, 1, tone, 16);
    // The same samples without the settings chunk, and the signal changed.
    WriteWave(dir / "plain.wav", s.Rate, 1, good, 32, true);
    std::string changed = ReadText(dir / "signal.wav");
    for (size_t i = changed.size() * 2 / 5; i < changed.size() * 2 / 5 + 16; ++i)
        changed[i] ^= 0x40;
    std::ofstream(dir / "changed.wav", std::ios::binary) << changed;
    std::ofstream(dir / "text.wav") << "not a wave";

    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"analyse", "signal.wav", "rate.wav"}, "rate.wav: the recording's rate is 44100 Hz, the signal's 48000 Hz"},
        {{"analyse", "signal.wav", "short.wav"}, "short.wav: the recording is too short: "},
        {{"analyse", "signal.wav", "silent.wav"}, "silent.wav: the recording is silent"},
        {{"analyse", "signal.wav", "clipped.wav"}, "clipped.wav: the recording is clipped (it reaches full scale)"},
        {{"analyse", "signal.wav", "stereo.wav"}, "stereo.wav: the recording has 2 channels, the signal 1"},
        {{"analyse", "signal.wav", "noise.wav"}, "noise.wav: the recording holds no timing marker of the signal"},
        {{"analyse", "signal.wav", "tone.wav"}, "tone.wav: the recording holds no response to the sweep"},
        {{"analyse", "signal.wav", "text.wav"}, "text.wav: not a WAVE file"},
        {{"analyse", "signal.wav", "missing.wav"}, "missing.wav: No such file or directory"},
        {{"analyse", "plain.wav", "signal.wav"}, "plain.wav: not a test signal of orv-measure"},
        {{"analyse", "changed.wav", "signal.wav"}, "changed.wav: a test signal of orv-measure whose samples were changed"},
        {{"analyse", "signal.wav"}, "analyse takes the signal file and the recording"},
        {{"analyse", "signal.wav", "signal.wav", "--smooth", "0"}, "--smooth 0 is not a whole number from 1 to 48"},
        {{"analyse", "signal.wav", "signal.wav", "--rate", "48000"}, "--rate does not apply to analyse"},
        {{"signal", "x.wav", "--to", "30000"}, "the sweep must end below half the rate (24000 Hz)"},
        {{"signal", "x.wav", "--from", "15000"}, "the sweep must span at least an octave"},
        {{"signal", "x.wav", "--level", "3"}, "the level must lie between -60 and 0 dBFS"},
        {{"signal", "x.wav", "--channels", "3"}, "the channels must be 1 or 2"},
        {{"signal", "x.wav", "--rate", "48k"}, "--rate 48k is not a whole number"},
        {{"signal", "x.wav", "--length", "0.1"}, "the length must lie between 0.5 and 60 seconds"},
        {{"signal", "x.wav", "--json"}, "--json does not apply to signal"},
        {{"signal", "missing/x.wav"}, "cannot write missing/x.wav: "},
        {{"signal", "x.wav", "--rate", "8000", "--rate", "8000"}, "--rate is given twice"},
        {{"analyse", "signal.wav", "signal.wav", "--output", "x"}, "--output does not apply to analyse"},
        {{"run", "rec.wav"}, "run takes no file"},
        {{"run", "--level", "3"}, "the level must lie between -60 and 0 dBFS"},
        {{"run", "--smooth", "49"}, "--smooth 49 is not a whole number from 1 to 48"},
        {{"run", "--output", "No such device"}, "no output device is named \"No such device\" (see orv-measure devices)"},
        {{"run", "--input", "No such device"}, "no input device is named \"No such device\""},
        {{"devices", "x"}, "devices takes no file"},
        {{"devices", "--json"}, "--json does not apply to devices"},
        {{"measure"}, "unknown command measure"},
        {{"--loud"}, "unknown option --loud"},
        {{}, "no command"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.Args, c.Message);
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST_F(MeasureCli, HelpVersionAndManualPage)
{
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* word : {"signal OUT.wav", "analyse SIGNAL.wav RECORDING.wav", "run [--output DEVICE] [--input DEVICE]",
                             "orv-measure devices", "--json", "--smooth", "Exit status"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    const Outcome version = Run({"-V"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, "orv-measure (Orvana) " ORV_VERSION "\n");
    const std::string manual = ReadText(ORV_MEASURE_MANUAL);
    for (const char* word : {".SH \"EXIT STATUS\"", "analyse", "\\-\\-smooth", "drift_ppm", ".B orv-measure run",
                             "\\-\\-output", ".B orv-measure devices"})
        EXPECT_NE(manual.find(word), std::string::npos) << word;
}

TEST_F(MeasureCli, TheSuiteIsWrittenAndItsRecordingAnalysedWithEveryFigureByName)
{
    struct Case { int32_t Rate; int32_t Channels; bool Ccif; };
    for (const Case c : {Case{44100, 1, true}, Case{48000, 2, true}, Case{22050, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels);
        const Outcome made = Run({"signal", "--suite", "suite.wav", "--rate", std::to_string(c.Rate), "--channels",
                                  std::to_string(c.Channels)});
        ASSERT_EQ(made.Exit, 0) << made.Err;
        EXPECT_EQ(made.Out.rfind("suite.wav: the suite, " + std::to_string(c.Rate) + " Hz", 0), 0u) << made.Out;
        const SuiteRead read = ReadSuiteFile((dir / "suite.wav").string());
        ASSERT_TRUE(read.IsSuite && read.Settings) << read.Error;
        EXPECT_EQ(read.Settings->Rate, c.Rate);
        EXPECT_EQ(read.Settings->Channels, c.Channels);
        // Through a -6 dB level control, recorded at 24 bits starting 0.7 s early.
        WriteWave(dir / "rec.wav", c.Rate, c.Channels,
                  SuiteThrough(*read.Settings, test::Gain(-6), static_cast<size_t>(0.7 * c.Rate)), 24);
        const Outcome o = Run({"analyse", "suite.wav", "rec.wav", "--json"});
        ASSERT_EQ(o.Exit, 0) << o.Err;
        const size_t first = o.Out.find(c.Channels == 2 ? "\"channels\": [{" : "{");
        for (const char* key : {"thd_db", "thd_n_db", "thd_n_percent", "noise_dbfs", "noise_dbfs_a", "dynamic_range_db",
                                "snr_db", "imd_smpte_percent", "frequency_error_ppm"})
            EXPECT_FALSE(std::isnan(JsonValue(o.Out, key, first))) << key;
        EXPECT_NEAR(JsonValue(o.Out, "gain_db", first), -6.0, 0.01);
        EXPECT_NEAR(JsonValue(o.Out, "frequency_error_ppm", first), 0.0, 0.01);
        EXPECT_LT(JsonValue(o.Out, "thd_n_db", first), -100.0);
        EXPECT_NE(o.Out.find("\"linearity_db\": [[0, "), std::string::npos);
        EXPECT_EQ(o.Out.find("\"imd_ccif_db\": null") == std::string::npos, c.Ccif) << o.Out.substr(0, 200);
        EXPECT_EQ(o.Out.find("\"crosstalk_db\": null") != std::string::npos, c.Channels == 1);
        if (c.Channels == 2) {
            EXPECT_LT(JsonValue(o.Out, "left_to_right"), -140.0);
        }
        EXPECT_NE(o.Out.find("\"level_change\": true"), std::string::npos);
        EXPECT_NE(o.Out.find("\"clipping\": false, "), std::string::npos);
        EXPECT_NE(o.Out.find("\"warnings\": [\"A level control lies in the path: the -1 dBFS tone arrives at -7.00 dBFS"),
                  std::string::npos);
        EXPECT_EQ(std::count(o.Out.begin(), o.Out.end(), '\n'), 1);

        const Outcome text = Run({"analyse", "suite.wav", "rec.wav"});
        ASSERT_EQ(text.Exit, 0) << text.Err;
        for (const char* word : {"THD+N", "dynamic range", "linearity", "Warning: A level control"})
            EXPECT_NE(text.Out.find(word), std::string::npos) << word;
    }
}

TEST_F(MeasureCli, RecordingsTheSuiteCannotMeasureAreRefusedAndNothingHalfWrittenIsLeft)
{
    ASSERT_EQ(Run({"signal", "--suite", "suite.wav"}).Exit, 0);
    ASSERT_EQ(Run({"signal", "--suite", "mono.wav", "--channels", "1"}).Exit, 0);
    const SuiteSettings s{48000, 2};
    const std::vector<float> good = SuiteThrough(s, test::Gain(0));
    WriteWave(dir / "cut.wav", 48000, 2, std::vector<float>(good.begin(), good.begin() + good.size() / 2), 16);
    WriteWave(dir / "mono-rec.wav", 48000, 1, SuiteThrough(SuiteSettings{48000, 1}, test::Gain(0)), 16);
    WriteWave(dir / "rate.wav", 44100, 2, good, 16);
    WriteWave(dir / "clipped.wav", 48000, 2, SuiteThrough(s, [](const std::vector<double>& x) {
        std::vector<double> y(x);
        for (double& v : y)
            v = std::clamp(v * 1.5, -1.0, 1.0);
        return y;
    }), 16);
    SweepSettings plain;
    plain.Channels = 2;
    WriteWave(dir / "sweep-rec.wav", 48000, 2, MakeSignal(plain), 16);
    std::string changed = ReadText(dir / "suite.wav");
    for (size_t i = changed.size() / 2; i < changed.size() / 2 + 16; ++i)
        changed[i] ^= 0x40;
    std::ofstream(dir / "changed.wav", std::ios::binary) << changed;
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"analyse", "suite.wav", "cut.wav"}, "cut.wav: the recording ends "},
        {{"analyse", "suite.wav", "mono-rec.wav"}, "mono-rec.wav: the recording has 1 channel, the suite 2; is it a recording of another suite?"},
        {{"analyse", "mono.wav", "cut.wav"}, "cut.wav: the recording has 2 channels, the suite 1; is it a recording of another suite?"},
        {{"analyse", "suite.wav", "rate.wav"}, "rate.wav: the recording's rate is 44100 Hz, the suite's 48000 Hz"},
        {{"analyse", "suite.wav", "sweep-rec.wav"}, "sweep-rec.wav: the suite's sweep: "},
        {{"analyse", "suite.wav", "clipped.wav"}, "clipped.wav: the suite's sweep: the recording is clipped"},
        {{"analyse", "changed.wav", "suite.wav"}, "changed.wav: a suite of orv-measure whose samples were changed"},
        {{"signal", "--suite", "x.wav", "--from", "30"}, "--from does not apply to signal --suite"},
        {{"signal", "--suite", "x.wav", "--rate", "4000"}, "the rate must lie between 8000 and 384000 Hz"},
        {{"signal", "--suite", "x.wav", "--channels", "3"}, "the channels must be 1 or 2"},
        {{"signal", "--suite", "missing/x.wav"}, "cannot write missing/x.wav: "},
        {{"analyse", "suite.wav", "suite.wav", "--suite"}, "--suite does not apply to analyse"},
        {{"report", "card.html"}, "report takes no file; name the report with -o"},
        {{"report", "--repeat", "0"}, "--repeat 0 is not a whole number from 1 to 100"},
        {{"report", "--repeat", "2.5"}, "--repeat 2.5 is not a whole number from 1 to 100"},
        {{"report", "--from", "30"}, "--from does not apply to report"},
        {{"report", "--channels", "3"}, "the channels must be 1 or 2"},
        {{"report", "-o", ""}, "-o needs a file name"},
        {{"report", "--output", "No such device", "-o", "x.wav"}, "no output device is named \"No such device\""},
        {{"run", "-o", "x.wav"}, "-o does not apply to run"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.Args, c.Message);
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace orv::measure
