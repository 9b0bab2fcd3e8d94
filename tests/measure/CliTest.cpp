// orv-measure as a program: its files, results, messages and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "DeviceModels.h"
#include <sndfile.h>

#include "measure/Suite.h"
#include "measure/SavedMeasurement.h"
#include "measure/TestSignal.h"
#include "measure/WaveData.h"
#include "tests/ShellText.h"
#include "MeasureProcess.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;

using orv::test::ReadText;

// Appends v as `bytes` little-endian bytes, low byte first: Put(b, 0x0102, 2) appends 0x02 and
// then 0x01. This is the byte order a RIFF file needs.
void Put(std::string& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// A recording as a recorder would write it: 16- or 24-bit PCM, or float.
void WriteWave(const fs::path& path, int32_t rate, int32_t channels, const std::vector<float>& samples,
               int bits, bool floating = false)
{
    // Bytes per sample: 16 bits give 2, 24 give 3, float gives 4.
    const uint32_t bytes = static_cast<uint32_t>(bits / 8);
    std::string b = "RIFF";
    // The RIFF size counts what follows it: "WAVE" (4 bytes), the fmt chunk (8 + 16) and the data
    // header (8), 36 bytes in all, plus the samples.
    Put(b, static_cast<uint32_t>(36 + samples.size() * bytes), 4);
    b += "WAVEfmt ";
    // A 16-byte fmt chunk, the plain form with no extension.
    Put(b, 16, 4);
    // Format tag 3 is IEEE float and 1 is integer PCM.
    Put(b, floating ? 3 : 1, 2);
    Put(b, static_cast<uint32_t>(channels), 2);
    Put(b, static_cast<uint32_t>(rate), 4);
    // Byte rate = rate · channels · bytes: 48000 Hz, stereo, 24-bit gives 288000.
    Put(b, static_cast<uint32_t>(rate * channels) * bytes, 4);
    Put(b, static_cast<uint32_t>(channels) * bytes, 2);
    Put(b, static_cast<uint32_t>(bits), 2);
    b += "data";
    // The samples are already interleaved, so the data size is the count of all samples times the
    // bytes per sample.
    Put(b, static_cast<uint32_t>(samples.size() * bytes), 4);
    for (float f : samples) {
        if (floating) {
            uint32_t v;
            // A float is stored bit for bit through memcpy, with no conversion.
            std::memcpy(&v, &f, 4);
            Put(b, v, 4);
        } else {
            // full is 2^(bits-1), 32768 for 16 bits. Clamping to [-full, full-1] turns 1.0 into
            // 32767 instead of overflowing.
            const double full = std::ldexp(1.0, bits - 1);
            const double v = std::clamp(std::round(f * full), -full, full - 1);
            // Casting through int32_t keeps the two's complement, so Put's low bytes carry the
            // sign: -1 at 24 bits becomes FF FF FF.
            Put(b, static_cast<uint32_t>(static_cast<int32_t>(v)), static_cast<int>(bytes));
        }
    }
    // Binary mode keeps newline bytes in the samples unchanged.
    std::ofstream(path, std::ios::binary) << b;
}

using test::Outcome;

// Runs orv-measure in the fixture's folder `dir` and writes the recordings and signal files the
// commands read there.
class MeasureCli : public test::MeasureProcess {
protected:
    // The signal file written by the program, with its settings.
    SweepSettings Signal(const std::vector<std::string>& options)
    {
        // The program itself writes signal.wav into dir with the given options.
        std::vector<std::string> args{"signal", "signal.wav"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome o = Run(args);
        EXPECT_EQ(o.Exit, 0) << o.Err;
        // The settings are read back from the file, so tests build recordings from what the
        // program stored.
        const SignalRead read = ReadSignalFile((dir / "signal.wav").string());
        EXPECT_TRUE(read.Settings) << read.Error;
        // After a failure is recorded the test still gets default settings and goes on.
        return read.Settings.value_or(SweepSettings{});
    }
};

using Device = std::function<std::vector<double>(const std::vector<double>&)>;

// Each channel of a signal through the device, with `lead` zeros before.
std::vector<float> ChannelsThrough(const std::vector<float>& signal, int32_t count, const Device& device,
                                   size_t lead)
{
    const auto channels = static_cast<size_t>(count);
    // The output is `lead` frames longer than the signal, and those frames stay zero: a recorder
    // started early.
    std::vector<float> out(signal.size() + lead * channels, 0.0f);
    for (size_t c = 0; c < channels; ++c) {
        // De-interleaves channel c: frame i of channel c sits at index i·channels + c.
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
    // Plays the test signal the settings describe through the device, one channel at a time.
    return ChannelsThrough(MakeSignal(s), s.Channels, device, lead);
}

std::vector<float> SuiteThrough(const SuiteSettings& s, const Device& device, size_t lead = 0)
{
    // The same for the suite, the signal of several tests written by "signal --suite".
    return ChannelsThrough(MakeSuite(s), s.Channels, device, lead);
}

double JsonValue(const std::string& json, const std::string& key, size_t from = 0)
{
    // Finds the first `"key": ` at or after `from`; the key plus 4 (two quotes, the colon and the
    // space) skips to the number.
    const size_t at = json.find("\"" + key + "\": ", from);
    EXPECT_NE(at, std::string::npos) << key;
    // A missing key fails the expectation and yields NaN, so numeric checks on it fail too.
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

TEST_F(MeasureCli, AnalysesARecordingThatStartsEarlyAsJson)
{
    // 1 s at 44100 Hz; later checks use the rate read back from the file.
    const SweepSettings s = Signal({"--length", "1", "--rate", "44100"});
    // A recorder started 1.2 s before the player, 24-bit, through a device
    // that delays by 30.5 samples, halves and inverts.
    WriteWave(dir / "rec.wav", s.Rate, 1,
              Through(
                  s,
                  [](const std::vector<double>& x) {
                      // A fractional delay of 30.5 samples tests latency below one sample.
                      std::vector<double> y = test::Delayed(x, 30.5);
                      for (double& v : y)
                          v *= -0.5;
                      return y;
                  },
                  52920),
              24);
    const Outcome o = Run({"analyse", "signal.wav", "rec.wav", "--json"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    EXPECT_EQ(o.Err, "");
    // The latency is the 52920 lead frames plus the device's 30.5, that is 52950.5 samples, or
    // 52950.5 / 44.1 ≈ 1200.7 ms.
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples"), 52950.5, 0.1);
    EXPECT_NEAR(JsonValue(o.Out, "latency_ms"), 52950.5 / 44.1, 0.01);
    // Halving is 20·log10(0.5) ≈ -6.02 dB. The inversion is reported apart from the gain, as the
    // polarity.
    EXPECT_NEAR(JsonValue(o.Out, "gain_db"), -6.02, 0.05);
    EXPECT_NE(o.Out.find("\"polarity\": \"inverted\""), std::string::npos);
    EXPECT_NE(o.Out.find("\"response\": [[20, "), std::string::npos);
    EXPECT_NE(o.Out.find("\"harmonics_db\": {\"2\": "), std::string::npos);
    // Each of these figures must be present as a number.
    for (const char* key : {"thd_percent", "noise_dbfs", "drift_ppm"})
        EXPECT_FALSE(std::isnan(JsonValue(o.Out, key))) << key;
    // The JSON output ends with a newline.
    EXPECT_EQ(o.Out.back(), '\n');

    // The same analysis as text must show the same latency and polarity.
    const Outcome text = Run({"analyse", "signal.wav", "rec.wav"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    EXPECT_NE(text.Out.find("latency      52950.50 samples"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("polarity inverted"), std::string::npos) << text.Out;
}

TEST_F(MeasureCli, StereoResultsSitInChannelsWithBalanceAndPhase)
{
    const SweepSettings s = Signal({"--channels", "2", "--length", "1"});
    // 32-bit float, so the recording is exact apart from the 5-sample delay, in both channels
    // alike.
    WriteWave(dir / "rec.wav", s.Rate, 2,
              Through(s, [](const std::vector<double>& x) { return test::Delayed(x, 5); }), 32, true);
    // --smooth 3 is reported as 1/3 octave smoothing, and --a-weighting as "A" noise weighting.
    const Outcome o = Run({"analyse", "signal.wav", "rec.wav", "--json", "--smooth", "3", "--a-weighting"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    // Each channel has its own object in "channels". JsonValue from each object's start reads that
    // channel's latency.
    const size_t channels = o.Out.find("\"channels\": [{");
    ASSERT_NE(channels, std::string::npos) << o.Out;
    const size_t second = o.Out.find("}, {", channels);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples", channels), 5.0, 0.1);
    EXPECT_NEAR(JsonValue(o.Out, "latency_samples", second), 5.0, 0.1);
    // Identical channels give no level difference and no phase difference between them.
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
    // Good samples, but the header gives 44100 Hz against the signal's rate.
    WriteWave(dir / "rate.wav", 44100, 1, good, 16);
    // Only the first half of the samples.
    WriteWave(dir / "short.wav", s.Rate, 1, std::vector<float>(good.begin(), good.begin() + good.size() / 2),
              16);
    WriteWave(dir / "silent.wav", s.Rate, 1, std::vector<float>(good.size(), 0.0f), 16);
    // Gain 8 then clamping drives the sweep into full scale.
    WriteWave(dir / "clipped.wav", s.Rate, 1,
              Through(s,
                      [](const std::vector<double>& x) {
                          std::vector<double> y(x);
                          for (double& v : y)
                              v = std::clamp(v * 8.0, -1.0, 1.0);
                          return y;
                      }),
              16);
    // The mono recording doubled into two identical channels, against a mono signal.
    std::vector<float> stereo;
    for (float v : good)
        stereo.insert(stereo.end(), {v, v});
    WriteWave(dir / "stereo.wav", s.Rate, 2, stereo, 16);
    // Only noise, none of the sweep.
    WriteWave(dir / "noise.wav", s.Rate, 1,
              Through(s,
                      [](const std::vector<double>& x) {
                          return test::WithNoise(std::vector<double>(x.size(), 0.0), 0.1, 3);
                      }),
              16);
    // A steady 1000 Hz tone at 0.25 amplitude in place of a response to the sweep.
    std::vector<float> tone(good.size());
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / s.Rate));
    WriteWave(dir / "tone.wav", s.Rate, 1, tone, 16);
    // A block lost within the sweep and one repeated later: the clocks seem
    // to run in step.
    WriteWave(dir / "glitched.wav", s.Rate, 1,
              Through(s,
                      [&](const std::vector<double>& x) {
                          const SignalLayout l = LayoutOf(s);
                          std::vector<double> y(x);
                          // Removes 480 samples two fifths into the first sweep.
                          const auto lost = y.begin() + l.SweepAt[0] + l.SweepFrames * 2 / 5;
                          y.erase(lost, lost + 480);
                          // After the removal, repeats the 480 samples that end three fifths into
                          // the sweep. The length is back as it was, so the clocks seem to agree,
                          // yet the impulse response smears.
                          const auto again = y.begin() + l.SweepAt[0] + l.SweepFrames * 3 / 5;
                          const std::vector<double> block(again - 480, again);
                          y.insert(again, block.begin(), block.end());
                          return y;
                      }),
              32, true);
    // The same samples without the settings chunk, and the signal changed.
    WriteWave(dir / "plain.wav", s.Rate, 1, good, 32, true);
    std::string changed = ReadText(dir / "signal.wav");
    // XOR with 0x40 flips one bit in each of 16 bytes two fifths into the file; the expected
    // message shows this is read as changed samples.
    for (size_t i = changed.size() * 2 / 5; i < changed.size() * 2 / 5 + 16; ++i)
        changed[i] ^= 0x40;
    std::ofstream(dir / "changed.wav", std::ios::binary) << changed;
    // Text with a .wav name, which no sound library reads.
    std::ofstream(dir / "text.wav") << "not a wave";

    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    // Each case must end with exit status 1 and its message as the only line on standard error. A
    // "signal" case refused here must not leave x.wav behind.
    const Case cases[] = {
        {{"analyse", "signal.wav", "rate.wav"},
         "rate.wav: the recording's rate is 44100 Hz, the signal's 48000 Hz"},
        {{"analyse", "signal.wav", "short.wav"}, "short.wav: the recording is too short: "},
        {{"analyse", "signal.wav", "silent.wav"}, "silent.wav: the recording is silent"},
        {{"analyse", "signal.wav", "clipped.wav"},
         "clipped.wav: the recording is clipped (it reaches full scale)"},
        {{"analyse", "signal.wav", "stereo.wav"}, "stereo.wav: the recording has 2 channels, the signal 1"},
        {{"analyse", "signal.wav", "noise.wav"},
         "noise.wav: the recording holds no response to the sweep (20 to 20000 Hz)"},
        {{"analyse", "signal.wav", "tone.wav"}, "tone.wav: the recording holds no response to the sweep"},
        {{"analyse", "signal.wav", "glitched.wav"},
         "glitched.wav: the result cannot be right: the impulse response of the recording is smeared"},
        {{"analyse", "signal.wav", "text.wav"},
         "text.wav: not a sound file that can be read (WAVE, FLAC, AIFF, CAF or W64)"},
        {{"analyse", "signal.wav", "missing.wav"}, "missing.wav: No such file or directory"},
        {{"analyse", "plain.wav", "signal.wav"}, "plain.wav: not a test signal of orv-measure"},
        {{"analyse", "changed.wav", "signal.wav"},
         "changed.wav: a test signal of orv-measure whose samples were changed"},
        {{"analyse", "signal.wav"}, "analyse takes the signal file and the recording"},
        {{"analyse", "signal.wav", "signal.wav", "--smooth", "0"},
         "--smooth 0 is not a whole number from 1 to 48"},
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
        {{"run", "--output", "No such device"},
         "no output device is named \"No such device\" (see orv-measure devices)"},
        {{"run", "--input", "No such device"}, "no input device is named \"No such device\""},
        {{"devices", "x"}, "devices takes no file"},
        {{"devices", "--json"}, "--json does not apply to devices"},
        {{"measure"}, "unknown command measure"},
        {{"--loud"}, "unknown option --loud"},
        {{}, "no command"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.Args, c.Message);
    // No refused "signal" command left a file behind.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

// A recording in another form, written through libsndfile.
void WriteSound(const fs::path& path, int format, int32_t rate, int32_t channels,
                const std::vector<float>& samples)
{
    // SF_INFO starts zeroed; writing needs only the rate, the channels and the format.
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // sf_strerror(nullptr) reports the last error of sf_open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // sf_writef_float counts frames, so the interleaved sample count is divided by the channels.
    EXPECT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels),
              static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

TEST_F(MeasureCli, RecordingsInTheCommonFormsMeasureAlike)
{
    // The "--name=value" form of each option must give the same settings as two arguments.
    const SweepSettings s = Signal({"--length=1", "--rate=44100", "--channels=2"});
    EXPECT_EQ(s.Rate, 44100);
    EXPECT_EQ(s.Length, 1.0);
    EXPECT_EQ(s.Channels, 2);
    // A 12.25-sample delay, half gain, and a 4410-frame lead, 0.1 s at 44100 Hz.
    const std::vector<float> recording = Through(
        s,
        [](const std::vector<double>& x) {
            std::vector<double> y = test::Delayed(x, 12.25);
            for (double& v : y)
                v *= 0.5;
            return y;
        },
        4410);
    const struct {
        const char* Name;
        int Format;
    } forms[] = {{"rec.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                 {"rec.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                 {"rec.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
                 {"rec.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_32},
                 {"rec.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8}};
    for (const auto& form : forms) {
        WriteSound(dir / form.Name, form.Format, s.Rate, 2, recording);
        const Outcome o = Run({"analyse", "signal.wav", form.Name, "--json"});
        ASSERT_EQ(o.Exit, 0) << form.Name << "\n" << o.Err;
        // 8 bits leave a noisy recording; the others are exact.
        const double tolerance = form.Format == (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) ? 0.3 : 0.05;
        // The latency is 4410 + 12.25 = 4422.25 samples in every format.
        EXPECT_NEAR(JsonValue(o.Out, "latency_samples"), 4422.25, tolerance) << form.Name;
        EXPECT_NEAR(JsonValue(o.Out, "gain_db"), -6.02, tolerance) << form.Name;
        EXPECT_NEAR(JsonValue(o.Out, "balance_db"), 0.0, tolerance) << form.Name;
    }
}

TEST_F(MeasureCli, AFailedWriteOfAResultIsAnError)
{
    Signal({"--length", "1"});
    // Each command writes its result, its summary or the signal itself to standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyse", "signal.wav", "signal.wav"},
          std::vector<std::string>{"analyse", "signal.wav", "signal.wav", "--json"},
          std::vector<std::string>{"signal", "x.wav", "--length", "1"},
          std::vector<std::string>{"signal", "-", "--length", "1"}}) {
        // Run with "/dev/full": every write there fails with ENOSPC, and the program must report
        // it and exit 1 instead of claiming success.
        const Outcome o = Run(args, "/dev/full");
        EXPECT_EQ(o.Exit, 1) << args.back();
        EXPECT_NE(o.Err.find("No space left on device"), std::string::npos) << args.back() << "\n" << o.Err;
    }
}

TEST_F(MeasureCli, SignalToStandardOutput)
{
    // signal.wav, written to a file, for comparison with the bytes sent to standard output.
    Signal({"--length", "1", "--channels", "2"});
    const Outcome o = Run({"signal", "-", "--length", "1", "--channels", "2"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    // Standard output carries exactly the bytes of the file.
    EXPECT_EQ(o.Out, ReadText(dir / "signal.wav"));
    // The summary goes to standard error, since standard output holds the wave.
    EXPECT_EQ(o.Err.rfind("standard output: 48000 Hz, 2 channels, ", 0), 0u) << o.Err;
}

TEST_F(MeasureCli, ResultsSayWhatTheyMean)
{
    const SweepSettings s = Signal({"--length", "1"});
    // A flat device 6 dB down reads flat against its gain; a pure delay's
    // phase, with the latency taken out, is nothing at every point.
    WriteWave(dir / "rec.wav", s.Rate, 1,
              Through(s,
                      [](const std::vector<double>& x) {
                          std::vector<double> y = test::Delayed(x, 100.0);
                          for (double& v : y)
                              v *= 0.5;
                          return y;
                      }),
              32, true);
    const Outcome text = Run({"analyse", "signal.wav", "rec.wav"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    // The 6 dB loss is taken out as the gain, so the response reads flat.
    EXPECT_NE(text.Out.find("  response     +0.00 to +0.00 dB from 20 Hz to 20000 Hz, against the gain\n"),
              std::string::npos)
        << text.Out;
    // An exact float recording with no noise is reported as below -150 dBFS rather than as a
    // number.
    EXPECT_NE(text.Out.find("  noise floor  below -150 dBFS RMS\n"), std::string::npos) << text.Out;
    const Outcome json = Run({"analyse", "signal.wav", "rec.wav", "--json"});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    // Walks the "phase" pairs [Hz, degrees]. phase + 11 lies just past `"phase": [[`, and the
    // value follows the ", " inside each pair.
    const size_t phase = json.Out.find("\"phase\": [[");
    ASSERT_NE(phase, std::string::npos);
    int points = 0;
    for (size_t at = json.Out.find(", ", phase + 11); at < json.Out.find("]]", phase);
         at = json.Out.find(", ", json.Out.find("[", at))) {
        EXPECT_NEAR(std::strtod(json.Out.c_str() + at + 2, nullptr), 0.0, 0.1)
            << json.Out.substr(at - 20, 40);
        ++points;
    }
    // More than 200 points, each within 0.1° of zero.
    EXPECT_GT(points, 200);
}

TEST_F(MeasureCli, MessagesNameTheCause)
{
    const SweepSettings mono = Signal({"--length", "1"});
    const std::vector<float> good = Through(mono, [](const std::vector<double>& x) { return x; });
    // Started 1.2 s early and stopped 1.2 s short: the end of the signal is missing.
    std::vector<float> early(good.size(), 0.0f);
    // Copies the signal shifted 52920 samples late, dropping its last 52920, so the recording ends
    // before the signal does.
    std::copy(good.begin(), good.end() - 52920, early.begin() + 52920);
    WriteWave(dir / "early.wav", mono.Rate, 1, early, 16);
    // Nothing but noise, some 80 dB below the signal's level.
    WriteWave(dir / "quiet.wav", mono.Rate, 1,
              Through(mono,
                      [](const std::vector<double>& x) {
                          // Noise alone, far below the signal's level.
                          return test::WithNoise(std::vector<double>(x.size(), 0.0), 1e-5, 9);
                      }),
              32, true);
    // signal.wav is now stereo for the "left.wav" case.
    Signal({"--length", "1", "--channels", "2"});
    WriteWave(dir / "one.wav", mono.Rate, 2,
              Through({mono.Rate, mono.From, mono.To, 1.0, mono.LevelDb, 2},
                      [](const std::vector<double>& x) { return x; }),
              16);
    // In interleaved stereo the odd indices are channel 2; zeroing them leaves channel 2 silent.
    std::vector<float> left = ReadAudioFile((dir / "one.wav").string()).Data->Samples;
    for (size_t i = 1; i < left.size(); i += 2)
        left[i] = 0.0f;
    WriteWave(dir / "left.wav", mono.Rate, 2, left, 16);
    // Escape and BEL bytes in a name are shown as "\e" and "\x07", not sent to the terminal. The
    // prefix check allows text after each message.
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } cases[] = {
        {{"analyse", "signal.wav", "left.wav"}, "left.wav: channel 2 of the recording stays silent"},
        {{"analyse", "signal.wav", "missing\x1b[31m\x07.wav"},
         "missing\\e[31m\\x07.wav: No such file or directory"},
        {{"run", "--output", "x\x1b[31m\x07"}, "no output device is named \"x\\e[31m\\x07\""},
        {{"signal", "x.wav", "--from", "1", "--to", "2", "--rate", "8000"},
         "the sweep must span at least 100 Hz"},
    };
    // Pairs of {recording} and {message}, analysed against a mono signal.wav.
    const std::vector<std::string> monoCases[][2] = {
        {{"early.wav"},
         {"early.wav: the recording is too short: 3.68 s from the start of the signal, which needs 4.41 s"}},
        {{"quiet.wav"}, {"quiet.wav: the recording peaks at -8"}}};
    for (const auto& c : cases) {
        const Outcome o = Run(c.Args);
        EXPECT_EQ(o.Exit, 1) << c.Args.back();
        EXPECT_EQ(o.Err.rfind("orv-measure: " + c.Message, 0), 0u) << o.Err;
    }
    // signal.wav is rewritten mono, since the cases above left it stereo.
    Signal({"--length", "1"});
    for (const auto& c : monoCases) {
        const Outcome o = Run({"analyse", "signal.wav", c[0][0]});
        EXPECT_EQ(o.Exit, 1) << c[0][0];
        EXPECT_EQ(o.Err.rfind("orv-measure: " + c[1][0], 0), 0u) << o.Err;
        // These messages must not add the hint asking whether the file is a recording.
        EXPECT_EQ(o.Err.find("is it a recording"), std::string::npos) << o.Err;
    }
    // The longest sweep from the default start is written.
    EXPECT_EQ(Run({"signal", "long.wav", "--length", "60"}).Exit, 0);
}

TEST_F(MeasureCli, HelpVersionAndManualPage)
{
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* word : {"signal OUT.wav", "analyse SIGNAL.wav RECORDING.wav",
                             "run [--output DEVICE] [--input DEVICE]", "orv-measure devices", "--json",
                             "--smooth", "--reference HZ", "--save FILE", "--average N", "Exit status"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    const Outcome version = Run({"-V"});
    EXPECT_EQ(version.Exit, 0);
    // ORV_VERSION is a string macro joined to the literal at compile time.
    EXPECT_EQ(version.Out, "orv-measure (Orvana) " ORV_VERSION "\n");
    const std::string manual = ReadText(ORV_MEASURE_MANUAL);
    // The manual page source writes "--" as "\-\-" for roff, so the searched words are spelled
    // that way.
    for (const char* word :
         {".SH \"EXIT STATUS\"", "analyse", "\\-\\-smooth", "drift_ppm", ".B orv-measure run", "\\-\\-output",
          ".B orv-measure devices", "\\-\\-average", "\\-\\-save", "distortion_bound_db"})
        EXPECT_NE(manual.find(word), std::string::npos) << word;
}

TEST_F(MeasureCli, TheSuiteIsWrittenAndItsRecordingAnalysedWithEveryFigureByName)
{
    struct Case {
        int32_t Rate;
        int32_t Channels;
        bool Ccif;
    };
    // Two rates with the CCIF test and one, 22050 Hz, for which it is null.
    for (const Case c : {Case{44100, 1, true}, Case{48000, 2, true}, Case{22050, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels);
        const Outcome made = Run({"signal", "--suite", "suite.wav", "--rate", std::to_string(c.Rate),
                                  "--channels", std::to_string(c.Channels)});
        ASSERT_EQ(made.Exit, 0) << made.Err;
        // The summary names the file first.
        EXPECT_EQ(made.Out.rfind("suite.wav: the suite, " + std::to_string(c.Rate) + " Hz", 0), 0u)
            << made.Out;
        const SuiteRead read = ReadSuiteFile((dir / "suite.wav").string());
        ASSERT_TRUE(read.IsSuite && read.Settings) << read.Error;
        EXPECT_EQ(read.Settings->Rate, c.Rate);
        EXPECT_EQ(read.Settings->Channels, c.Channels);
        // Through a -6 dB level control, recorded at 24 bits starting 0.7 s early.
        WriteWave(dir / "rec.wav", c.Rate, c.Channels,
                  SuiteThrough(*read.Settings, test::Gain(-6), static_cast<size_t>(0.7 * c.Rate)), 24);
        const Outcome o = Run({"analyse", "suite.wav", "rec.wav", "--json"});
        ASSERT_EQ(o.Exit, 0) << o.Err;
        // With stereo the first channel's object is read; with mono the first "{" of the output.
        const size_t first = o.Out.find(c.Channels == 2 ? "\"channels\": [{" : "{");
        for (const char* key : {"thd_db", "thd_n_db", "thd_n_percent", "noise_dbfs", "noise_dbfs_a",
                                "dynamic_range_db", "snr_db", "imd_smpte_percent", "frequency_error_ppm"})
            EXPECT_FALSE(std::isnan(JsonValue(o.Out, key, first))) << key;
        EXPECT_NEAR(JsonValue(o.Out, "gain_db", first), -6.0, 0.01);
        // The clocks of player and recorder are the same, so the frequency error is 0 ppm.
        EXPECT_NEAR(JsonValue(o.Out, "frequency_error_ppm", first), 0.0, 0.01);
        EXPECT_LT(JsonValue(o.Out, "thd_n_db", first), -100.0);
        EXPECT_NE(o.Out.find("\"linearity_db\": [[0, "), std::string::npos);
        // The CCIF figure is present only where Case.Ccif says so, and null otherwise.
        EXPECT_EQ(o.Out.find("\"imd_ccif_db\": null") == std::string::npos, c.Ccif) << o.Out.substr(0, 200);
        // Crosstalk is null for one channel and present for two.
        EXPECT_EQ(o.Out.find("\"crosstalk_db\": null") != std::string::npos, c.Channels == 1);
        if (c.Channels == 2) {
            // Through a device with no leak between channels, the crosstalk lies below -140 dB.
            EXPECT_LT(JsonValue(o.Out, "left_to_right"), -140.0);
        }
        EXPECT_NE(o.Out.find("\"level_change\": true"), std::string::npos);
        EXPECT_NE(o.Out.find("\"clipping\": false, "), std::string::npos);
        // The level control shows as a warning: the -1 dBFS tone arrives 6 dB lower, at -7.00
        // dBFS.
        EXPECT_NE(
            o.Out.find(
                "\"warnings\": [\"A level control lies in the path: the -1 dBFS tone arrives at -7.00 dBFS"),
            std::string::npos);
        // The whole JSON result is a single line.
        EXPECT_EQ(std::count(o.Out.begin(), o.Out.end(), '\n'), 1);

        const Outcome text = Run({"analyse", "suite.wav", "rec.wav"});
        ASSERT_EQ(text.Exit, 0) << text.Err;
        // The text output shows the same figures and the warning.
        for (const char* word : {"THD+N", "dynamic range", "linearity", "Warning: A level control"})
            EXPECT_NE(text.Out.find(word), std::string::npos) << word;
    }
}

// A figure the recording cannot give is withheld in both outputs, with its
// reason, and the analysis still succeeds.
TEST_F(MeasureCli, TheSuitesWithheldFiguresAreNullWithTheReason)
{
    ASSERT_EQ(Run({"signal", "--suite", "suite.wav", "--channels", "1"}).Exit, 0);
    // A 16 kHz low-pass removes the 20000 Hz tone, so the figures that need it are withheld.
    WriteWave(dir / "rec.wav", 48000, 1,
              SuiteThrough(SuiteSettings{48000, 1},
                           [](const std::vector<double>& x) { return test::LowPassed(x, 16000, 48000); }),
              24);
    const Outcome o = Run({"analyse", "suite.wav", "rec.wav", "--json"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    // Each withheld figure is null and is listed with a null bound and its reason.
    for (const char* part :
         {"\"imd_ccif_db\": null", "[20000, null, null]",
          "\"withheld\": [{\"figure\": \"imd_ccif_db\", \"bound_db\": null, \"reason\": \"a tone of the CCIF "
          "signal does not arrive",
          "{\"figure\": \"tone_distortion\", \"hz\": 20000, \"bound_db\": null, \"reason\": \"the 20000 Hz "
          "tone",
          "\"linearity_uncertainty_db\": [[0, "})
        EXPECT_NE(o.Out.find(part), std::string::npos) << part;
    const Outcome text = Run({"analyse", "suite.wav", "rec.wav"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    // The text output names the withheld figure and its reason in place of a value.
    EXPECT_NE(text.Out.find("IMD CCIF         withheld: a tone of the CCIF signal does not arrive"),
              std::string::npos)
        << text.Out;
}

TEST_F(MeasureCli, RecordingsTheSuiteCannotMeasureAreRefusedAndNothingHalfWrittenIsLeft)
{
    ASSERT_EQ(Run({"signal", "--suite", "suite.wav"}).Exit, 0);
    ASSERT_EQ(Run({"signal", "--suite", "mono.wav", "--channels", "1"}).Exit, 0);
    // The settings of suite.wav, written with defaults, here 48000 Hz and two channels.
    const SuiteSettings s{48000, 2};
    const std::vector<float> good = SuiteThrough(s, test::Gain(0));
    // Half the suite: the recording ends early.
    WriteWave(dir / "cut.wav", 48000, 2, std::vector<float>(good.begin(), good.begin() + good.size() / 2),
              16);
    // A one-channel recording against the two-channel suite.
    WriteWave(dir / "mono-rec.wav", 48000, 1, SuiteThrough(SuiteSettings{48000, 1}, test::Gain(0)), 16);
    WriteWave(dir / "rate.wav", 44100, 2, good, 16);
    WriteWave(dir / "clipped.wav", 48000, 2,
              SuiteThrough(s,
                           [](const std::vector<double>& x) {
                               std::vector<double> y(x);
                               for (double& v : y)
                                   v = std::clamp(v * 1.5, -1.0, 1.0);
                               return y;
                           }),
              16);
    SweepSettings plain;
    plain.Channels = 2;
    // A plain sweep recording, not a recording of the suite.
    WriteWave(dir / "sweep-rec.wav", 48000, 2, MakeSignal(plain), 16);
    std::string changed = ReadText(dir / "suite.wav");
    // Flips one bit in each of 16 bytes from the middle of the suite file, so its samples no
    // longer match.
    for (size_t i = changed.size() / 2; i < changed.size() / 2 + 16; ++i)
        changed[i] ^= 0x40;
    std::ofstream(dir / "changed.wav", std::ios::binary) << changed;
    struct Case {
        std::vector<std::string> Args;
        std::string Message;
    };
    const Case cases[] = {
        {{"analyse", "suite.wav", "cut.wav"}, "cut.wav: the recording ends "},
        {{"analyse", "suite.wav", "mono-rec.wav"},
         "mono-rec.wav: the recording has 1 channel, the suite 2; is it a recording of another suite?"},
        {{"analyse", "mono.wav", "cut.wav"},
         "cut.wav: the recording has 2 channels, the suite 1; is it a recording of another suite?"},
        {{"analyse", "suite.wav", "rate.wav"},
         "rate.wav: the recording's rate is 44100 Hz, the suite's 48000 Hz"},
        {{"analyse", "suite.wav", "sweep-rec.wav"}, "sweep-rec.wav: the suite's sweep: "},
        {{"analyse", "suite.wav", "clipped.wav"}, "clipped.wav: the suite's sweep: the recording is clipped"},
        {{"analyse", "changed.wav", "suite.wav"},
         "changed.wav: a suite of orv-measure whose samples were changed"},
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
        {{"report", "--output", "No such device", "-o", "x.wav"},
         "no output device is named \"No such device\""},
        {{"run", "-o", "x.wav"}, "-o does not apply to run"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.Args, c.Message);
    // None of the refused commands created x.wav or the folder "missing".
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(MeasureCli, ReadsAtTheChosenReferenceAndSavesTheWholeMeasurement)
{
    const SweepSettings s = Signal({"--length", "1"});
    // A 1 kHz low-pass with Q 0.707 makes the gain depend on the reference frequency.
    const test::Biquad filter = test::Biquad::LowPass(1000, 0.707, s.Rate);
    WriteWave(dir / "rec.wav", s.Rate, 1,
              Through(s, [&](const std::vector<double>& x) { return filter.Apply(x); }), 32, true);
    const Outcome o =
        Run({"analyse", "signal.wav", "rec.wav", "--json", "--reference=3000", "--save", "kept.json"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    EXPECT_NEAR(JsonValue(o.Out, "reference_hz"), 3000.0, 1e-9);
    // At --reference 3000 the gain is the filter's magnitude at 3000 Hz, not at the default.
    EXPECT_NEAR(JsonValue(o.Out, "gain_db"), 20 * std::log10(std::abs(filter.At(3000, s.Rate))), 0.05);
    EXPECT_NE(o.Out.find("\"distortion\": [[20.0,"), std::string::npos);
    const SavedRead kept = ReadSaved((dir / "kept.json").string());
    ASSERT_TRUE(kept.Measurement) << kept.Error;
    // The saved name is the file's stem: kept.json gives "kept".
    EXPECT_EQ(kept.Measurement->Name, "kept");
    EXPECT_EQ(kept.Measurement->Program, ORV_VERSION);
    EXPECT_EQ(kept.Measurement->Options.ReferenceHz, 3000.0);
    // The saved gain matches the printed one to 1e-8.
    EXPECT_NEAR(kept.Measurement->Result.Channels.at(0).GainDb, JsonValue(o.Out, "gain_db"), 1e-8);
    // The saved date is 20 characters long.
    EXPECT_EQ(kept.Measurement->Date.size(), 20u);

    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } refused[] = {
        {{"analyse", "signal.wav", "rec.wav", "--reference", "30000"},
         "orv-measure: rec.wav: the reference frequency 30000.0 Hz lies outside the sweep, 20.0 Hz to "
         "20000.0 Hz\n"},
        {{"analyse", "signal.wav", "rec.wav", "--reference", "loud"},
         "orv-measure: --reference loud is not a frequency in Hz\n"},
        {{"analyse", "signal.wav", "rec.wav", "--average", "2"},
         "orv-measure: --average does not apply to analyse (see orv-measure --help)\n"},
        {{"analyse", "signal.wav", "rec.wav", "--save", "no/such/folder/m.json"},
         "orv-measure: cannot write no/such/folder/m.json: No such file or directory\n"},
        {{"run", "--average", "0"}, "orv-measure: --average 0 is not a whole number from 1 to 100\n"},
        {{"run", "--to", "5000", "--reference", "8000"},
         "orv-measure: the reference frequency 8000.0 Hz lies outside the sweep, 20.0 Hz to 5000.0 Hz\n"},
        {{"run", "--average", "2.5"}, "orv-measure: --average 2.5 is not a whole number from 1 to 100\n"},
        {{"signal", "x.wav", "--save", "m.json"},
         "orv-measure: --save does not apply to signal (see orv-measure --help)\n"}};
    // Each refusal prints exactly its line on standard error and nothing on standard output.
    for (const auto& c : refused) {
        const Outcome r = Run(c.Args);
        EXPECT_EQ(r.Exit, 1) << c.Args.back();
        EXPECT_EQ(r.Err, c.Error);
        EXPECT_EQ(r.Out, "");
    }
}

// "--name=value" splits at its first "=": the rest, "=" and all, is the value.
TEST_F(MeasureCli, AValueGivenAfterEqualsKeepsTheEqualsSignsItHolds)
{
    const SweepSettings s = Signal({"--length", "1"});
    WriteWave(dir / "rec.wav", s.Rate, 1, Through(s, test::Gain(-6)), 32, true);
    // Split at the first "=", the value is "a=b.json", and the saved name is its stem, "a=b".
    const Outcome o = Run({"analyse", "signal.wav", "rec.wav", "--save=a=b.json"});
    ASSERT_EQ(o.Exit, 0) << o.Err;
    const SavedRead kept = ReadSaved((dir / "a=b.json").string());
    ASSERT_TRUE(kept.Measurement) << kept.Error;
    EXPECT_EQ(kept.Measurement->Name, "a=b");
    // "--reference=3=0" keeps "3=0" as its value, which is not a frequency.
    ExpectRefused({"analyse", "signal.wav", "rec.wav", "--reference=3=0"},
                  "--reference 3=0 is not a frequency in Hz");
}

}  // namespace
}  // namespace orv::measure
