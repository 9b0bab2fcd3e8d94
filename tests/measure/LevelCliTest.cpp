// orv-measure level as a program: its figures of sound files, calibrated and
// not, and its refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure/WaveData.h"
#include "tests/ShellText.h"
#include "MeasureProcess.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;
using orv::test::ReadText;

using test::Outcome;

// Before each test, writes tone.wav into the scratch folder, and gives helpers to run level for
// JSON and to write text files there.
class LevelCli : public test::MeasureProcess {
protected:
    void SetUp() override
    {
        // The base SetUp makes dir; without it the tone would be written outside the scratch
        // folder.
        MeasureProcess::SetUp();
        // 2 s of 1 kHz at -20 dBFS on the first channel, silence on the second.
        std::vector<float> samples;
        // 96000 frames at 48000 Hz are 2 s; samples are interleaved, so each pass pushes the first
        // channel's sample and then a zero for the second.
        for (int i = 0; i < 96000; ++i) {
            samples.push_back(static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
            samples.push_back(0.0f);
        }
        Audio a{48000, 2, samples};
        // An empty string means the file was written; ASSERT stops the test before it reads a
        // missing file.
        ASSERT_EQ(WriteRecordingFile((dir / "tone.wav").string(), a), "");
    }
    nlohmann::json Json(const std::vector<std::string>& args)
    {
        const Outcome o = Run(args);
        // A failed run is reported but still parsed, so the test goes on to its own checks.
        EXPECT_EQ(o.Exit, 0) << o.Err;
        EXPECT_EQ(o.Err, "");
        // With no callback and exceptions off, bad output parses to a discarded value instead of
        // throwing, and the callers' is_object or size checks then fail.
        return nlohmann::json::parse(o.Out, nullptr, false);
    }

    void Write(const std::string& name, const std::string& text)
    {
        // Binary keeps the text byte for byte; the temporary stream is flushed and closed at the
        // end of the statement.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

TEST_F(LevelCli, AToneFilesLevelsAsJson)
{
    const nlohmann::json j = Json({"level", "tone.wav", "--json"});
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["weighting"], "A");
    EXPECT_EQ(j["time_weighting"], "fast");
    EXPECT_EQ(j["unit"], "dBFS");
    ASSERT_EQ(j["channels"].size(), 2u);
    const auto& c = j["channels"][0];
    for (const char* key : {"leq", "lmax", "lmin", "l10", "l50", "l90"})
        EXPECT_NEAR(c[key].get<double>(), -20.0, 0.05) << key;
    // The A filter's ringing as the tone starts lifts its peak a little.
    EXPECT_NEAR(c["lpeak"].get<double>(), -16.99, 0.2);
    // SEL adds 10 log10 of the duration to Leq: for 2 s, −20 + 3.01 = −16.99.
    EXPECT_NEAR(c["sel"].get<double>(), -20.0 + 10.0 * std::log10(2.0), 0.05);
    EXPECT_FALSE(c.contains("bands"));
    // Digital silence: null, every figure.
    for (const auto& [key, value] : j["channels"][1].items())
        EXPECT_TRUE(value.is_null()) << key;
}

TEST_F(LevelCli, TheFullScaleShiftsTheLevelsIntoItsUnit)
{
    // 0 dBFS is taken as 120 dBSPL, so −20 dBFS reads 100.
    const nlohmann::json spl = Json({"level", "tone.wav", "--json", "--full-scale", "120", "dBSPL"});
    EXPECT_EQ(spl["unit"], "dBSPL");
    EXPECT_NEAR(spl["channels"][0]["leq"].get<double>(), 100.0, 0.05);
    const nlohmann::json dbu =
        Json({"level", "tone.wav", "--json", "--full-scale=18", "dBu", "--weighting", "Z"});
    EXPECT_EQ(dbu["unit"], "dBu");
    EXPECT_NEAR(dbu["channels"][0]["leq"].get<double>(), -2.0, 0.01);
    EXPECT_NEAR(dbu["channels"][0]["lpeak"].get<double>(), 1.01, 0.01);
    const nlohmann::json volts =
        Json({"level", "tone.wav", "--json", "--full-scale", "1.228", "V", "--weighting", "z"});
    EXPECT_EQ(volts["unit"], "V");
    // Volts are linear, not dB: 1.228 V at full scale times the tone's 0.1 gives 0.1228.
    EXPECT_NEAR(volts["channels"][0]["leq"].get<double>(), 0.1228, 0.0005);
}

TEST_F(LevelCli, BandsAndAMicrophonesResponse)
{
    // The quoted line holds no "Hz dB" pair, so it is skipped and listed in mic_cal_skipped. The
    // microphone reads +2 dB at 1 kHz, and the levels come out 2 dB lower, at −22.
    Write("mic.txt", "\"Sens Factor =-1.5dB, SERNO: 7001234\"\n20 0\n1000 2\n20000 2\n");
    const nlohmann::json j =
        Json({"level", "tone.wav", "--json", "--bands", "3", "--weighting", "Z", "--mic-cal", "mic.txt"});
    const auto& bands = j["channels"][0]["bands"];
    // Third-octave bands from 20 Hz to 20 kHz number 31, and index 17 is 1k.
    ASSERT_EQ(bands.size(), 31u);
    EXPECT_EQ(bands[0]["nominal"], "20");
    EXPECT_EQ(bands[17]["nominal"], "1k");
    EXPECT_DOUBLE_EQ(bands[17]["hz"].get<double>(), 1000.0);
    EXPECT_NEAR(bands[17]["leq"].get<double>(), -22.0, 0.05);
    EXPECT_NEAR(j["channels"][0]["leq"].get<double>(), -22.0, 0.05);
    EXPECT_EQ(j["mic_cal_skipped"], nlohmann::json::array({"\"Sens Factor =-1.5dB, SERNO: 7001234\""}));

    const Outcome summary =
        Run({"level", "tone.wav", "--bands", "1", "--mic-cal", "mic.txt", "--time", "slow"});
    EXPECT_EQ(summary.Exit, 0) << summary.Err;
    for (const char* part : {"A-weighted, time weighting slow", "skipped: \"Sens Factor",
                             "Leq    -22.00 dBFS", "16k", "digital silence"})
        EXPECT_NE(summary.Out.find(part), std::string::npos) << part << "\n" << summary.Out;
}

TEST_F(LevelCli, HelpAndManualPageTellOfIt)
{
    const Outcome help = Run({"--help"});
    for (const char* word : {"orv-measure level FILE", "--full-scale VALUE UNIT", "--mic-cal FILE",
                             "--bands N", "--time T", "--weighting W"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    const std::string manual = ReadText(ORV_MEASURE_MANUAL);
    // The manual page is roff, where dashes are escaped as \-.
    for (const char* word : {".B orv-measure level", "\\-\\-full\\-scale", "\\-\\-mic\\-cal",
                             "mic_cal_skipped", "time_weighting", "class 1"})
        EXPECT_NE(manual.find(word), std::string::npos) << word;
}

TEST_F(LevelCli, BadInputGetsOneLineAndNoResult)
{
    Write("text.txt", "Dear user,\nthis is a letter.\n");
    Write("unsorted.txt", "100 0\n50 1\n");
    ExpectRefused({"level", "tone.wav", "--full-scale", "120", "dBA"},
                  "--full-scale 120 dBA: unknown unit dBA: give dBSPL, dBu, dBV or V");
    ExpectRefused({"level", "tone.wav", "--full-scale", "loud", "dBSPL"},
                  "--full-scale loud dBSPL: loud is not");
    ExpectRefused({"level", "tone.wav", "--full-scale", "120"}, "--full-scale needs a value and a unit");
    ExpectRefused({"level", "tone.wav", "--mic-cal", "text.txt"},
                  "text.txt: no line holds \"Hz dB\" (the first is line 1 \"Dear user,\")");
    ExpectRefused({"level", "tone.wav", "--mic-cal", "unsorted.txt"}, "unsorted.txt: line 2 \"50 1\"");
    ExpectRefused({"level", "tone.wav", "--mic-cal", "missing.txt"}, "missing.txt: ");
    ExpectRefused({"level", "missing.wav"}, "missing.wav: ");
    ExpectRefused({"level", "text.txt"}, "text.txt: ");
    // A file that holds NaN is refused when read, not measured.
    ASSERT_EQ(WriteRecordingFile((dir / "nan.wav").string(), Audio{48000, 1, {0.5f, NAN, 0.25f}}), "");
    ExpectRefused({"level", "nan.wav"}, "nan.wav: the file holds samples that are not numbers");
    ExpectRefused({"level"}, "level takes one sound file");
    ExpectRefused({"level", "tone.wav", "tone.wav"}, "level takes one sound file");
    // The message is built by concatenation, so the empty value yields "--bands  is not".
    for (const char* bands : {"5", "0", "x", "-3", "333", ""})
        ExpectRefused({"level", "tone.wav", "--bands", bands},
                      std::string("--bands ") + bands + " is not 1, 3, 6, 12 or 24");
    ExpectRefused({"level", "tone.wav", "--weighting", "B"}, "--weighting B is not A, C or Z");
    ExpectRefused({"level", "tone.wav", "--time", "medium"}, "--time medium is not fast, slow or impulse");
    // Options of other commands are refused, not ignored, and the same holds for --bands given to
    // analyse.
    ExpectRefused({"level", "tone.wav", "--rate", "48000"}, "--rate does not apply to level");
    ExpectRefused({"level", "tone.wav", "--a-weighting"}, "--a-weighting does not apply to level");
    ExpectRefused({"analyse", "a.wav", "b.wav", "--bands", "3"}, "--bands does not apply to analyse");
    // A second --full-scale is refused rather than overriding the first.
    ExpectRefused({"level", "tone.wav", "--full-scale", "1", "V", "--full-scale", "2", "V"},
                  "--full-scale is given twice");
}

}  // namespace
}  // namespace orv::measure
