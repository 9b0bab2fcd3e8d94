// A saved measurement gives back what was saved, and a file that holds no
// measurement is refused with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "DeviceModels.h"
#include "measure/Exports.h"
#include "measure/Report.h"
#include "measure/SavedMeasurement.h"
#include "measure/WaveData.h"

namespace orv::measure {
namespace {

// Builds a two-channel measurement by running Analyse on a made-up recording, then sets the fields
// the analysis leaves at their defaults to other values. That way a round trip must carry each
// one. Channel 0 comes through test::Distorted after a 3.3-sample delay; channel 1 comes through
// test::WithNoise after a 7-sample delay.
SavedMeasurement Made()
{
    SavedMeasurement m;
    m.Name = "Left speaker \"before\"";
    m.OutputDevice = "Built-in Audio Analog Stereo";
    m.InputDevice = "Monitor of Built-in Audio";
    m.Date = "2026-12-13T22:40:00Z";
    m.Program = "9.8.7";
    m.Settings.Length = 1.0;
    m.Settings.Channels = 2;
    m.Settings.To = 12000;
    m.Options.Smoothing = 6;
    m.Options.AWeighting = true;
    m.Options.ReferenceHz = 500.0;
    // The signal's peak from its level in dB. A level of -12 dB, as the caption later shows, gives
    // 10^(-0.6) ≈ 0.251.
    const double amplitude = std::pow(10.0, m.Settings.LevelDb / 20);
    const AnalysisOutcome out = Analyse(
        m.Settings,
        test::Recorded(m.Settings, {[&](const std::vector<double>& x) {
                                        return test::Distorted(test::Delayed(x, 3.3), amplitude, {-40, -50});
                                    },
                                    [](const std::vector<double>& x) {
                                        return test::WithNoise(test::Delayed(x, 7.0), 1e-4, 3);
                                    }}),
        m.Options);
    // EXPECT and not ASSERT: gtest's ASSERT macros only work in functions returning void, and Made
    // returns a value.
    EXPECT_TRUE(out.Result) << out.Error;
    if (out.Result)
        m.Result = *out.Result;
    // An analysis of one recording would give one sweep; 3 makes the saved count differ from what
    // a re-analysis would give.
    m.Result.Sweeps = 3;
    m.Result.Channels[0].Spread = {{20.0, -0.5, 0.25}};
    // One spread entry per response point, each at that point's frequency, so the saved spread
    // lines up with the response.
    m.Result.Channels[0].Spread.resize(m.Result.Channels[0].Response.size());
    for (size_t i = 0; i < m.Result.Channels[0].Spread.size(); ++i)
        m.Result.Channels[0].Spread[i] = {m.Result.Channels[0].Response[i].Hz, -0.5, 0.25};
    m.Result.Channels[0].LatencySpreadSamples = 0.75;
    // A nonzero offset on channel 1 makes dc_offset appear in the saved text, which later tests
    // strip or edit.
    m.Result.Channels[1].DcOffset = 0.0125;
    // false is the opposite of what an old file reads as, so the round trip shows the flag is
    // really kept.
    m.Result.Channels[1].DriftMeasured = false;
    m.Result.Devices = Analysis::DeviceChannels{2, 1, true};
    return m;
}

TEST(SavedMeasurement, GivesBackEverythingItHolds)
{
    const SavedMeasurement m = Made();
    // The process id keeps the file names of test runs going on at the same time apart.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("saved-" + std::to_string(::getpid()) + ".json");
    // WriteSaved returns an empty text on success, and otherwise the reason.
    ASSERT_EQ(WriteSaved(path.string(), m), "");
    const SavedRead read = ReadSaved(path.string());
    // The file is removed before the assertion, so it is gone even when the read failed.
    std::filesystem::remove(path);
    ASSERT_TRUE(read.Measurement) << read.Error;
    const SavedMeasurement& r = *read.Measurement;
    EXPECT_EQ(r.Name, m.Name);
    EXPECT_EQ(r.OutputDevice, m.OutputDevice);
    EXPECT_EQ(r.InputDevice, m.InputDevice);
    EXPECT_EQ(r.Date, m.Date);
    EXPECT_EQ(r.Program, m.Program);
    // Settings are compared through their text form, so every setting counts without comparing
    // fields one by one.
    EXPECT_EQ(SettingsText(r.Settings), SettingsText(m.Settings));
    EXPECT_EQ(r.Options.Smoothing, 6);
    EXPECT_TRUE(r.Options.AWeighting);
    EXPECT_EQ(r.Options.ReferenceHz, 500.0);
    const Analysis& a = r.Result;
    EXPECT_EQ(a.Rate, m.Result.Rate);
    EXPECT_EQ(a.ReferenceHz, 500.0);
    EXPECT_EQ(a.Sweeps, 3);
    EXPECT_EQ(a.BalanceDb, m.Result.BalanceDb);
    EXPECT_EQ(a.PhaseDeg, m.Result.PhaseDeg);
    ASSERT_EQ(a.Channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
        const ChannelResult& x = a.Channels[c];
        const ChannelResult& y = m.Result.Channels[c];
        EXPECT_EQ(x.LatencySamples, y.LatencySamples);
        EXPECT_EQ(x.LatencyMs, y.LatencyMs);
        EXPECT_EQ(x.LatencySpreadSamples, y.LatencySpreadSamples);
        EXPECT_EQ(x.GainDb, y.GainDb);
        EXPECT_EQ(x.Inverted, y.Inverted);
        ASSERT_EQ(x.Response.size(), y.Response.size());
        for (size_t i = 0; i < x.Response.size(); ++i) {
            EXPECT_EQ(x.Response[i].Hz, y.Response[i].Hz);
            EXPECT_EQ(x.Response[i].Db, y.Response[i].Db);
            EXPECT_EQ(x.Response[i].Degrees, y.Response[i].Degrees);
        }
        ASSERT_EQ(x.Spread.size(), y.Spread.size());
        for (size_t i = 0; i < x.Spread.size(); ++i)
            EXPECT_EQ(x.Spread[i].LowDb, y.Spread[i].LowDb);
        EXPECT_EQ(x.HarmonicsDb, y.HarmonicsDb);
        EXPECT_EQ(x.HarmonicsBoundDb, y.HarmonicsBoundDb);
        EXPECT_EQ(x.ThdPercent, y.ThdPercent);
        EXPECT_EQ(x.NoiseDbfs, y.NoiseDbfs);
        EXPECT_EQ(x.DcOffset, y.DcOffset);
        EXPECT_EQ(x.DriftPpm, y.DriftPpm);
        EXPECT_EQ(x.DriftMeasured, y.DriftMeasured);
        EXPECT_EQ(x.ImpulseStartMs, y.ImpulseStartMs);
        EXPECT_EQ(x.Impulse, y.Impulse);
        ASSERT_EQ(x.Distortion.size(), y.Distortion.size());
        // A nonempty distortion list makes sure the loop below actually compares something.
        ASSERT_FALSE(x.Distortion.empty());
        for (size_t i = 0; i < x.Distortion.size(); ++i) {
            EXPECT_EQ(x.Distortion[i].Hz, y.Distortion[i].Hz);
            EXPECT_EQ(x.Distortion[i].HarmonicsDb, y.Distortion[i].HarmonicsDb);
            EXPECT_EQ(x.Distortion[i].BoundsDb, y.Distortion[i].BoundsDb);
            EXPECT_EQ(x.Distortion[i].ThdPercent, y.Distortion[i].ThdPercent);
        }
    }
    // The noisy channel bounds the harmonics it cannot measure.
    EXPECT_NE(m.Result.Channels[1].HarmonicsBoundDb, decltype(ChannelResult::HarmonicsBoundDb){});
    EXPECT_EQ(m.Result.Channels[1].DcOffset, 0.0125);
    ASSERT_TRUE(a.Devices);
    EXPECT_EQ(a.Devices->Output, 2);
    EXPECT_EQ(a.Devices->Input, 1);
    EXPECT_TRUE(a.Devices->Remixed);
    // What is read saves to the same text and reports as it did.
    EXPECT_EQ(SavedText(r), SavedText(m));
    EXPECT_EQ(JsonText(a, r.Options), JsonText(m.Result, m.Options));
    EXPECT_EQ(SummaryText(a, r.Options), SummaryText(m.Result, m.Options));
}

// A file saved before the bounds, the offset, whether the drift was
// measured and the devices were kept reads without them.
TEST(SavedMeasurement, FilesSavedBeforeReadTheLaterFieldsAsAbsent)
{
    std::string text = SavedText(Made());
    // Each pattern removes a field together with one neighbouring comma, so the JSON stays valid.
    // devices has two patterns because it may be followed by a comma or preceded by one.
    for (const char* later :
         {R"("dc_offset":[^,]*,)", R"("drift_measured":[a-z]*,)", R"("harmonics_bound_db":\[[^\]]*\],)",
          R"(,"devices":\{[^}]*\})", R"("devices":\{[^}]*\},)"})
        text = std::regex_replace(text, std::regex(later), "");
    for (const char* gone : {"dc_offset", "drift_measured", "harmonics_bound_db", "devices"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    const SavedRead read = ParseSaved(text);
    ASSERT_TRUE(read.Measurement) << read.Error;
    const Analysis& a = read.Measurement->Result;
    // Absent fields read as no devices, empty bounds, no DC offset and a measured drift.
    EXPECT_FALSE(a.Devices);
    for (const ChannelResult& r : a.Channels) {
        EXPECT_EQ(r.HarmonicsBoundDb, decltype(ChannelResult::HarmonicsBoundDb){});
        EXPECT_EQ(r.DcOffset, 0.0);
        EXPECT_TRUE(r.DriftMeasured);
    }
}

// The saved text with one piece replaced.
std::string Edited(const std::string& from, const std::string& to)
{
    // Static, so the saved text is built only once: Made runs a full analysis.
    static const std::string saved = SavedText(Made());
    std::string text = saved;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // When from is not found, the failed EXPECT_NE reports it and the text comes back unedited.
    // The case using it then fails on its own check.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(SavedMeasurement, FilesThatHoldNoMeasurementAreRefusedWithTheReason)
{
    // Each text is refused with an error that begins with the given words. Positions in JSON
    // errors count from 1, and the end of input counts as the byte after the last one. The 33-byte
    // opening text therefore goes wrong at byte 34.
    const struct {
        std::string Text;
        std::string Error;
    } cases[] = {
        {"", "it is not JSON (it goes wrong at byte 1)"},
        {"{\"format\": \"orvana-measurement\", ", "it is not JSON (it goes wrong at byte 34)"},
        {"[1, 2]", "it is no measurement saved by Orvana"},
        {Edited("\"gain_db\":", "\"gain_db\":-5.4e97137,\"x\":"),
         "it holds a number too large for any measurement"},
        {"{\"rate\": 48000, \"response\": []}", "it is no measurement saved by Orvana"},
        {Edited("\"format_version\":1", "\"format_version\":2"),
         "it was saved in format 2 by a newer version of Orvana; this one reads format 1"},
        {Edited("\"format_version\":1", "\"format_version\":\"1\""), "format_version is not a number"},
        {Edited("\"name\":", "\"nom\":"), "name is missing"},
        {Edited("\"rate\":48000", "\"rate\":47.5"),
         "settings.rate is not a whole number from 8000 to 384000"},
        {Edited("\"to_hz\":12000.0", "\"to_hz\":30000.0"), "its settings make no test signal: "},
        {Edited("\"polarity\":\"normal\"", "\"polarity\":\"upside down\""),
         "result.channels[0].polarity is neither normal nor inverted"},
        {Edited("\"response\":[[20.0,", "\"response\":[[2000000.0,"),
         "result.channels[0].response[1] does not lie above the frequency before it"},
        {Edited("\"gain_db\":", "\"gain_db\":null,\"x\":"), "result.channels[0].gain_db is not a number"},
        {Edited("\"channels\":2", "\"channels\":1"), "result.channels holds 2 results for 1 channel"},
        {Edited("\"harmonics_db\":[", "\"harmonics_db\":[1,"),
         "result.channels[0].harmonics_db does not hold the 2nd to 5th harmonics"},
        {Edited("\"harmonics_bound_db\":[", "\"harmonics_bound_db\":[1,"),
         "result.channels[0].harmonics_bound_db does not hold the 2nd to 5th harmonics"},
        {Edited("\"harmonics_bound_db\":[null", "\"harmonics_bound_db\":[-3.5"),
         "result.channels[0].harmonics_bound_db bounds harmonic 2, which harmonics_db measures"},
        {Edited("\"dc_offset\":", "\"dc_offset\":\"none\",\"x\":"),
         "result.channels[0].dc_offset is not a number"},
        {Edited("\"drift_measured\":true", "\"drift_measured\":1"),
         "result.channels[0].drift_measured is neither true nor false"},
        {Edited("\"output_channels\":2", "\"output_channels\":0"),
         "result.devices.output_channels is not a whole number from 1 to 1024"},
        {Edited("\"remixed\":true", "\"remix\":true"), "result.devices.remixed is missing"},
        // Values no measurement holds, which no plot could place.
        {Edited("\"response\":[[20.0,", "\"response\":[[19.0,-1e18,0.0],[20.0,"),
         "result.channels[0].response[0] is -1e+18 dB, beyond any measurement (levels lie within 1000 dB "
         "either way)"},
        {Edited("\"gain_db\":", "\"gain_db\":1001,\"x\":"),
         "result.channels[0].gain_db is 1001 dB, beyond any measurement (levels lie within 1000 dB either "
         "way)"},
        {Edited("\"reference_hz\":500.0", "\"reference_hz\":2e7"),
         "analysis.reference_hz is 2e+07 Hz, beyond any measurement (frequencies lie below 10 MHz)"},
        {Edited("\"latency_samples\":", "\"latency_samples\":1e18,\"x\":"),
         "result.channels[0].latency_samples is 1e+18 samples, beyond any measurement (times lie within an "
         "hour either way)"},
        {Edited("\"impulse_start_ms\":", "\"impulse_start_ms\":-4e6,\"x\":"),
         "result.channels[0].impulse_start_ms is -4e+06 ms, beyond any measurement (times lie within an hour "
         "either way)"},
        {Edited("\"impulse\":[", "\"impulse\":[1e300,"),
         "result.channels[0].impulse is 1e+300, beyond any measurement (values lie within 1e50 (1000 dB) "
         "either way)"},
        {Edited("\"phase_deg\":", "\"phase_deg\":400,\"x\":"),
         "result.phase_deg is 400 degrees, beyond any measurement (phases lie within 360 degrees either "
         "way)"},
    };
    for (const auto& c : cases) {
        const SavedRead read = ParseSaved(c.Text);
        EXPECT_FALSE(read.Measurement) << c.Text.substr(0, 80);
        // Only the start of the error is compared, so an error may carry more detail after it, as
        // the test-signal case does after its colon.
        EXPECT_EQ(read.Error.substr(0, c.Error.size()), c.Error) << read.Error;
        // Every case names an expected start, so the prefix comparison can never pass on an empty
        // expectation.
        EXPECT_FALSE(c.Error.empty());
    }
    // A folder is not a file, and reading it must fail with some reason.
    const SavedRead folder = ReadSaved(std::filesystem::temp_directory_path().string());
    EXPECT_FALSE(folder.Measurement);
    EXPECT_FALSE(folder.Error.empty());
}

TEST(MeasureExports, TheImpulseResponseAsAWaveFileAndTheCaptionOfAPicture)
{
    const SavedMeasurement m = Made();
    // The wave holds the impulse of every channel, interleaved frame by frame.
    const std::optional<std::string> wave = ImpulseWave(m.Result);
    ASSERT_TRUE(wave);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("impulse-" + std::to_string(::getpid()) + ".wav");
    std::ofstream(path, std::ios::binary) << *wave;
    const AudioRead read = ReadAudioFile(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(read.Data) << read.Error;
    EXPECT_EQ(read.Data->Rate, 48000);
    ASSERT_EQ(read.Data->Channels, 2);
    for (size_t c = 0; c < 2; ++c) {
        const std::vector<double>& impulse = m.Result.Channels[c].Impulse;
        // Frames past a channel's impulse must read as zero, and samples are compared as float
        // since the wave is read back as float samples.
        for (size_t i = 0; i < static_cast<size_t>(read.Data->Frames()); ++i)
            EXPECT_EQ(read.Data->Samples[i * 2 + c],
                      i < impulse.size() ? static_cast<float>(impulse[i]) : 0.0f);
    }
    // An analysis with no channels gives no wave.
    EXPECT_FALSE(ImpulseWave(Analysis{}));

    SavedMeasurement shown = m;
    // 3.3 samples at 48000 Hz is 0.06875 ms, which the caption rounds to 0.069.
    shown.Result.Channels[0].LatencySamples = 3.3;
    shown.Result.Channels[0].LatencyMs = 0.06875;
    // -0.004 dB rounds to zero at two decimals and is printed as +0.00.
    shown.Result.Channels[0].GainDb = -0.004;
    const std::vector<std::string> caption = CaptionLines(shown);
    ASSERT_EQ(caption.size(), 5u);
    EXPECT_EQ(caption[0], "Left speaker \"before\", 2026-12-13T22:40:00Z, Orvana 9.8.7");
    EXPECT_EQ(caption[1], "Output \"Built-in Audio Analog Stereo\", input \"Monitor of Built-in Audio\"");
    EXPECT_EQ(caption[2],
              "Sweep 20 Hz to 12000 Hz, 1 s, -12 dBFS, 48000 Hz, 2 channels; smoothing 1/6 octave; 3 sweeps "
              "averaged");
    EXPECT_EQ(caption[3], "Channel 1: latency 3.30 samples (0.069 ms), gain +0.00 dB at 500 Hz");
    // Channel 2's line comes from the analysis, so only the end set by ReferenceHz is checked.
    EXPECT_NE(caption[4].find(" dB at 500 Hz"), std::string::npos) << caption[4];
    SavedMeasurement plain = m;
    plain.OutputDevice.clear();
    // An empty output device name is shown as the default device.
    EXPECT_EQ(CaptionLines(plain)[1], "Output the default, input \"Monitor of Built-in Audio\"");
}

}  // namespace
}  // namespace orv::measure
