// Calibration: the units' arithmetic, calibrations made from a calibrator's
// tone or refused, their stored text, and microphone calibration files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "CommaLocale.h"
#include "measure/Calibration.h"
#include "tests/ShellText.h"

namespace orv::measure {
namespace {

// Sample rate of every synthetic recording in this file; Calibrator converts seconds to samples
// with it, and the silent case uses it as one second of samples.
constexpr int32_t kRate = 48000;

// ParseFullScale matches the unit without regard to case ("dbv", "DBU") and accepts a leading "+"
// on the value. Each good case must parse to the number std::stod reads from the same text.
TEST(Calibration, FullScaleOfEachUnit)
{
    const struct {
        const char* Value;
        const char* Unit;
        LevelUnit Expected;
    } good[] = {{"120", "dBSPL", LevelUnit::DbSpl},
                {"18", "dBu", LevelUnit::Dbu},
                {"-10", "dbv", LevelUnit::Dbv},
                {"1.228", "V", LevelUnit::Volts},
                {"+4", "DBU", LevelUnit::Dbu}};
    // A fresh problem string per case, so a message left by one case cannot satisfy the next.
    for (const auto& c : good) {
        std::string problem;
        const auto scale = ParseFullScale(c.Value, c.Unit, problem);
        ASSERT_TRUE(scale) << c.Value << " " << c.Unit << ": " << problem;
        EXPECT_EQ(scale->Unit, c.Expected);
        EXPECT_DOUBLE_EQ(scale->Value, std::stod(c.Value));
    }
    // Each refusal names its cause: an unknown unit, a value that is not a finite number (the
    // overflowing "1e999" counts as one), a non-positive voltage, or a dB full scale out of range.
    const struct {
        const char* Value;
        const char* Unit;
        const char* Message;
    } bad[] = {{"120", "dBA", "unknown unit dBA"},     {"0", "dBFS", "unknown unit dBFS"},
               {"x", "V", "x is not a number"},        {"nan", "dBu", "nan is not a number"},
               {"0", "V", "a full scale in volts"},    {"-1", "V", "a full scale in volts"},
               {"400", "dBSPL", "a full scale in dB"}, {"1e999", "dBV", "1e999 is not a number"}};
    for (const auto& c : bad) {
        std::string problem;
        EXPECT_FALSE(ParseFullScale(c.Value, c.Unit, problem)) << c.Value << " " << c.Unit;
        // rfind(message, 0) is 0 only when problem begins with message, so the parser may add
        // detail after the expected words.
        EXPECT_EQ(problem.rfind(c.Message, 0), 0u) << problem;
    }
}

TEST(Calibration, LevelsInEachUnit)
{
    // A default FullScale leaves the level in dBFS unchanged.
    EXPECT_DOUBLE_EQ(InUnit(FullScale{}, -20.0), -20.0);
    // For dB units the full scale is added to the dBFS level: 120 + (-26) = 94 dB SPL.
    EXPECT_DOUBLE_EQ(InUnit(FullScale{LevelUnit::DbSpl, 120.0}, -26.0), 94.0);
    EXPECT_DOUBLE_EQ(InUnit(FullScale{LevelUnit::Dbu, 18.0}, -18.0), 0.0);
    // For volts the dBFS level scales the full-scale voltage: -20·log10(2) dBFS is half amplitude,
    // so 1.228 V / 2 = 0.614 V.
    EXPECT_NEAR(InUnit(FullScale{LevelUnit::Volts, 1.228}, -20.0 * std::log10(2.0)), 0.614, 1e-12);
    // The references: 0 dBu is sqrt(0.6) V, 0 dBV is 1 V, 94 dB SPL is
    // 1.0024 Pa; dBu lies 2.2185 dB above dBV.
    EXPECT_NEAR(*Volts(LevelUnit::Dbu, 0.0), std::sqrt(0.6), 1e-12);
    // +4 dBu is sqrt(0.6)·10^(4/20) ≈ 0.7746 · 1.5849 ≈ 1.2277 V.
    EXPECT_NEAR(*Volts(LevelUnit::Dbu, 4.0), 1.2277, 1e-4);
    EXPECT_NEAR(*Volts(LevelUnit::Dbv, 0.0), 1.0, 1e-12);
    EXPECT_NEAR(*Volts(LevelUnit::Dbv, -20.0), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(*Volts(LevelUnit::Volts, 2.5), 2.5);
    EXPECT_NEAR(20.0 * std::log10(*Volts(LevelUnit::Dbu, 0.0) / *Volts(LevelUnit::Dbv, 0.0)), -2.2185, 1e-4);
    // Volts returns an empty optional for dB SPL, which has no voltage.
    EXPECT_FALSE(Volts(LevelUnit::DbSpl, 94.0));
    // Pascals takes 0 dB SPL as 20 µPa: 20e-6 · 10^(94/20) ≈ 1.0024 Pa.
    EXPECT_NEAR(Pascals(94.0), 1.0024, 1e-4);
    EXPECT_NEAR(Pascals(0.0), 20e-6, 1e-15);
}

// A calibrator's tone with some noise, as a microphone records it.
std::vector<double> Calibrator(double hz, double dbfs, double seconds, double noiseDbfs = -80.0,
                               double driftDb = 0.0)
{
    // A fixed seed gives the same noise on every run, so the tests' thresholds are checked against
    // the same samples each time.
    std::mt19937 random(3);
    // A sigma of 10^(noiseDbfs/20)/√2 gives the noise the RMS of a sine whose peak is at
    // noiseDbfs.
    std::normal_distribution<double> noise(0.0, std::pow(10.0, noiseDbfs / 20.0) / std::sqrt(2.0));
    // The length truncates: 0.3 s is 14400 samples.
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The level moves linearly in dB from dbfs at the start to dbfs + driftDb at the end; the
        // "unsteady" case uses a 1 dB drift.
        const double amplitude = std::pow(10.0, (dbfs + driftDb * t / seconds) / 20.0);
        // dbfs is the sine's peak: -26 dBFS gives an amplitude of about 0.0501.
        x[i] = amplitude * std::sin(2.0 * M_PI * hz * t) + noise(random);
    }
    return x;
}

TEST(Calibration, ACalibratorsToneGivesTheFullScale)
{
    // A 94 dB SPL calibrator recorded at -26 dBFS puts full scale at 94 - (-26) = 120 dB SPL.
    const CalibrationOutcome spl =
        CalibrateFromTone(Calibrator(1000.0, -26.0, 2.0), kRate, LevelUnit::DbSpl, 94.0);
    ASSERT_TRUE(spl.Result) << spl.Error;
    EXPECT_NEAR(spl.Result->Scale.Value, 120.0, 0.01);
    EXPECT_EQ(spl.Result->Scale.Unit, LevelUnit::DbSpl);
    EXPECT_NEAR(spl.Result->MeasuredDbfs, -26.0, 0.01);
    EXPECT_EQ(spl.Result->Reference, 94.0);
    // A calibrator off by half a percent is still one.
    const CalibrationOutcome volts =
        CalibrateFromTone(Calibrator(1005.0, -20.0, 1.0), kRate, LevelUnit::Volts, 1.0);
    ASSERT_TRUE(volts.Result) << volts.Error;
    EXPECT_NEAR(volts.Result->Scale.Value, 10.0, 0.01);
    const CalibrationOutcome loud =
        CalibrateFromTone(Calibrator(1000.0, -6.0, 1.0), kRate, LevelUnit::DbSpl, 114.0);
    ASSERT_TRUE(loud.Result) << loud.Error;
    EXPECT_NEAR(loud.Result->Scale.Value, 120.0, 0.01);
}

TEST(Calibration, RecordingsThatAreNoCalibratorsToneAreRefused)
{
    // A +3 dBFS tone peaks near 1.41; clamping flattens every peak at ±1.
    std::vector<double> clipped = Calibrator(1000.0, 3.0, 1.0);
    for (double& v : clipped)
        v = std::clamp(v, -1.0, 1.0);
    // Each case breaks one condition: 1050 Hz lies 5 % off; the level drifts; the peaks are flat;
    // noise at -36 dBFS lies 10 dB under the tone; 0.3 s is too short; all zeros; or only noise.
    // The last checks just the prefix "the tone".
    const struct {
        const char* What;
        std::vector<double> X;
        const char* Message;
    } cases[] = {{"off frequency", Calibrator(1050.0, -26.0, 1.0),
                  "the tone is at 1050.0 Hz, not within 1 % of 1000 Hz"},
                 {"unsteady", Calibrator(1000.0, -26.0, 2.0, -80.0, 1.0), "the tone is unsteady"},
                 {"clipped", clipped, "the recording is clipped"},
                 {"noisy", Calibrator(1000.0, -26.0, 1.0, -36.0), "the tone does not stand out of the noise"},
                 {"short", Calibrator(1000.0, -26.0, 0.3), "the recording is shorter than 0.5 s"},
                 {"silent", std::vector<double>(kRate, 0.0), "the recording is digital silence"},
                 {"noise alone", Calibrator(1000.0, -200.0, 1.0, -30.0), "the tone"}};
    for (const auto& c : cases) {
        // Every case is refused with an empty Result and an Error that starts with the expected
        // message.
        const CalibrationOutcome o = CalibrateFromTone(c.X, kRate, LevelUnit::DbSpl, 94.0);
        EXPECT_FALSE(o.Result) << c.What;
        EXPECT_EQ(o.Error.rfind(c.Message, 0), 0u) << c.What << ": " << o.Error;
    }
}

TEST(Calibration, AStoredCalibrationKeepsWhatItWasMadeFrom)
{
    // A calibration built by hand, so the stored text carries values no measurement made.
    ToneCalibration c;
    c.Scale = {LevelUnit::Dbu, 18.25};
    c.Reference = 0.0;
    c.ReferenceHz = 1000.0;
    c.MeasuredDbfs = -18.25;
    // Quotes and bytes above ASCII in Device must survive the round trip through the text.
    c.Device = "USB Audio \"Pro\" \xc3\xa9";
    c.Date = "2026-12-14 15:00:00 UTC";
    std::string problem;
    // Writing the calibration as text and parsing it again must give back each field.
    const auto back = ParseCalibrationText(CalibrationText(c), problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->Scale.Unit, LevelUnit::Dbu);
    EXPECT_DOUBLE_EQ(back->Scale.Value, 18.25);
    EXPECT_DOUBLE_EQ(back->MeasuredDbfs, -18.25);
    EXPECT_EQ(back->Device, c.Device);
    EXPECT_EQ(back->Date, c.Date);
    // The stored text is a single line.
    EXPECT_EQ(CalibrationText(c).find('\n'), std::string::npos);
    {
        // Qt takes the user's locale at start, before a calibration is read.
        const test::CommaLocale comma;
        // The parse runs again only when comma.Active() is true, that is, with a decimal-comma
        // locale in force; 18.25 must still read as 18.25.
        if (comma.Active()) {
            const auto read = ParseCalibrationText(CalibrationText(c), problem);
            ASSERT_TRUE(read) << problem;
            EXPECT_DOUBLE_EQ(read->Scale.Value, 18.25);
        }
    }

    // Refused texts: a bare "value unit" line, an empty object, an unknown unit, and a negative
    // full scale in volts.
    for (const std::string& text :
         {std::string("120 dBSPL"), std::string("{}"),
          std::string(R"({"unit":"dBA","full_scale":1,"reference":94,"reference_hz":1000,)"
                      R"("measured_dbfs":-26,"device":"","date":""})"),
          std::string(R"({"unit":"V","full_scale":-1,"reference":94,"reference_hz":1000,)"
                      R"("measured_dbfs":-26,"device":"","date":""})")}) {
        // Cleared per case, so each refusal must write its own message.
        problem.clear();
        EXPECT_FALSE(ParseCalibrationText(text, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

TEST(MicCal, ReadsTheCommonFormsAndShowsWhatItSkips)
{
    const struct {
        const char* What;
        std::string Text;
        std::vector<std::pair<double, double>> Points;
        size_t Skipped;
    } cases[] = {
        {"bare", "20 -1.5\n1000 0\n20000 2.25\n", {{20, -1.5}, {1000, 0}, {20000, 2.25}}, 0},
        {"sensitivity header",
         "\"Sens Factor =-1.378dB, SERNO: 7001234\"\n10.054 -3.7\n1000 0.0\n",
         {{10.054, -3.7}, {1000, 0}},
         1},
        {"words and stars",
         "* Microphone XYZ\nFreq(Hz) SPL(dB) Phase(degrees)\n\n100\t0.5\t-3.2\n200\t0.25\t-1\n",
         {{100, 0.5}, {200, 0.25}},
         2},
        {"CRLF, commas, semicolons, exponents",
         "Hz,dB\r\n1e2,0.5\r\n2.0E2;-1e-1\r\n",
         {{100, 0.5}, {200, -0.1}},
         1},
        {"one line", "1000 -1", {{1000, -1}}, 0},
    };
    // Each form must give the listed (Hz, dB) points. Skipped counts the lines dropped as headers
    // or comments; blank lines are not counted.
    for (const auto& c : cases) {
        const MicCalRead r = ParseMicCal(c.Text);
        ASSERT_TRUE(r.Response) << c.What << ": " << r.Error;
        EXPECT_EQ(r.Response->Points(), c.Points) << c.What;
        EXPECT_EQ(r.Skipped.size(), c.Skipped) << c.What;
    }
    // The skipped header line is kept as written, without its newline.
    const MicCalRead sens = ParseMicCal(cases[1].Text);
    EXPECT_EQ(sens.Skipped[0], cases[1].Text.substr(0, cases[1].Text.find('\n')));
    // Bytes that are not UTF-8 are shown escaped.
    const MicCalRead latin = ParseMicCal("Mikrofon \xe9\xff\n100 1\n");
    ASSERT_TRUE(latin.Response);
    // Each byte that is not valid UTF-8 becomes "\x" and two uppercase hex digits.
    EXPECT_EQ(latin.Skipped.at(0), "Mikrofon \\xE9\\xFF");
}

// Errors name the 1-based line and quote its text. Frequencies must rise strictly and be above 0
// Hz. Every number must be finite, and a line that is a table row must hold two or three numbers.
TEST(MicCal, RefusesABadTableNamingTheLine)
{
    const struct {
        const char* What;
        std::string Text;
        const char* Message;
    } cases[] = {
        {"text", "This is not a calibration file.\nJust words.\n",
         "no line holds \"Hz dB\" (the first is line 1 \"This is not a calibration file.\")"},
        {"empty", "", "no line holds \"Hz dB\""},
        {"unsorted", "100 0\n1000 1\n500 2\n",
         "line 3 \"500 2\": the frequency is lower than the line's before"},
        {"repeated", "100 0\n100 1\n", "line 2 \"100 1\": the frequency is given twice"},
        {"zero Hz", "0 1\n100 0\n", "line 1 \"0 1\": the frequency is not above 0 Hz"},
        {"negative Hz", "-10 1\n", "line 1 \"-10 1\": the frequency is not above 0 Hz"},
        {"nan", "100 0\n200 nan\n", "line 2 \"200 nan\" holds a number that is not finite"},
        {"inf Hz", "inf 0\n", "line 1 \"inf 0\" holds a number that is not finite"},
        {"overflow", "100 1e400\n", "line 1 \"100 1e400\" holds a number that is not finite"},
        {"one number", "100\n", "line 1 \"100\" is not \"Hz dB\" or \"Hz dB phase\""},
        {"four numbers", "100 1 2 3\n", "line 1 \"100 1 2 3\" is not \"Hz dB\" or \"Hz dB phase\""},
        {"a word after", "x\n100 dB\n", "line 2 \"100 dB\" is not \"Hz dB\" or \"Hz dB phase\""},
        {"decimal comma", "100 1,5 0,3 2\n", "line 1 \"100 1,5 0,3 2\" is not"},
    };
    for (const auto& c : cases) {
        const MicCalRead r = ParseMicCal(c.Text);
        EXPECT_FALSE(r.Response) << c.What;
        // Only the start of each error is checked, so the "decimal comma" case fixes just its
        // prefix.
        EXPECT_EQ(r.Error.rfind(c.Message, 0), 0u) << c.What << ": " << r.Error;
    }
}

TEST(MicCal, InterpolatesOverLogFrequencyAndHoldsTheEnds)
{
    // Three points a decade apart: 0 dB, +6 dB and -6 dB.
    const MicResponse m({{100.0, 0.0}, {1000.0, 6.0}, {10000.0, -6.0}});
    // 100·√10 lies halfway between 100 and 1000 Hz in log frequency, so the value is halfway
    // between 0 and 6 dB: 3 dB.
    EXPECT_NEAR(m.DbAt(std::sqrt(10.0) * 100.0), 3.0, 1e-12);
    // 2000 Hz is log10(2) of a decade above 1000 Hz, on a slope of -12 dB per decade: 6 - 12·0.301
    // ≈ 2.39 dB.
    EXPECT_NEAR(m.DbAt(2000.0), 6.0 - 12.0 * std::log10(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(m.DbAt(1000.0), 6.0);
    // Below the first point its value is held, even at 0 Hz, where a logarithm has no value.
    EXPECT_DOUBLE_EQ(m.DbAt(10.0), 0.0);
    EXPECT_DOUBLE_EQ(m.DbAt(0.0), 0.0);
    // Above the last point its value is held.
    EXPECT_DOUBLE_EQ(m.DbAt(24000.0), -6.0);
}

TEST(MicCal, FilesAreReadWithinALimit)
{
    const std::filesystem::path dir = orv::test::ScratchFolder("orv-miccal-test");
    // An empty path means no scratch folder was made, and nothing below could run.
    ASSERT_FALSE(dir.empty());
    const std::string big = (dir / "big.txt").string();
    {
        std::ofstream out(big);
        // Lines "i 0.00000" numbered from 1 until i·12 reaches kMaxMicCalBytes + 100, giving a
        // file meant to pass the size limit.
        for (size_t i = 1; i * 12 < kMaxMicCalBytes + 100; ++i)
            out << i << " 0.00000\n";
    }
    // An oversized file gets this exact message.
    EXPECT_EQ(ReadMicCal(big).Error, "larger than a calibration file (1 MiB)");
    EXPECT_FALSE(ReadMicCal((dir / "missing.txt").string()).Error.empty());
    // A folder is refused as well: no response is read from it.
    EXPECT_FALSE(ReadMicCal(dir.string()).Response);
    // Removes the scratch folder and everything written into it.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::measure
