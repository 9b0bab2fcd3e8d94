// The texts an analysis is shown and exported as.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "measure/Report.h"
#include "measure/ReportHtml.h"

namespace orv::measure {
namespace {

// Levels falling by 10 dB per decade, phases by 10 degrees per point.
Analysis Sloped(size_t channels)
{
    Analysis a;
    a.Rate = 48000;
    for (size_t c = 0; c < channels; ++c) {
        ChannelResult r;
        // The phase uses Response.size() before this push_back runs, so the points get 0, -10, -20
        // and -30 degrees. The level at 10000 Hz is -10·log10(1000) = -30 dB for channel 0, and
        // -30 - 6 = -36 dB for channel 1.
        for (const double hz : {10.0, 100.0, 1000.0, 10000.0})
            r.Response.push_back({hz, -10.0 * std::log10(hz / 10.0) - 6.0 * static_cast<double>(c),
                                  -10.0 * static_cast<double>(r.Response.size())});
        a.Channels.push_back(r);
    }
    return a;
}

// getline drops each newline, and a trailing newline adds no empty last element, so a CSV of four
// points and a header gives exactly five lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(MeasureReport, CsvHoldsEveryPointOfEveryChannel)
{
    const std::vector<std::string> mono = Lines(CsvText(Sloped(1)));
    // One header line and one row per frequency. Channels sit side by side in a row rather than
    // adding rows, which is why stereo also has five lines.
    ASSERT_EQ(mono.size(), 5u);
    EXPECT_EQ(mono[0], "frequency_hz,db,degrees");
    EXPECT_EQ(mono[1], "10,0,0");
    // At 1000 Hz, Sloped gives -10·log10(100) = -20 dB and phase index 2 gives -20 degrees.
    EXPECT_EQ(mono[3], "1000,-20,-20");
    const std::vector<std::string> stereo = Lines(CsvText(Sloped(2)));
    ASSERT_EQ(stereo.size(), 5u);
    EXPECT_EQ(stereo[0], "frequency_hz,db_1,degrees_1,db_2,degrees_2");
    // The row at 10000 Hz for two channels: channel 1 is 6 dB lower than channel 0 (-36 against
    // -30), and both have the same phase.
    EXPECT_EQ(stereo[4], "10000,-30,-30,-36,-30");
}

TEST(MeasureReport, LevelsBetweenPointsFollowLogFrequency)
{
    const Analysis a = Sloped(2);
    const struct {
        double Hz;
        std::optional<double> Db;
    } cases[] = {{10.0, 0.0},      {31.6227766, -5.0},   {1000.0, -20.0},        {5000.0, -26.9897},
                 {10000.0, -30.0}, {9.99, std::nullopt}, {10000.5, std::nullopt}};
    for (const auto& c : cases) {
        const auto db = LevelAt(a.Channels[0].Response, c.Hz);
        // Check presence first so that *db and *c.Db are only read when both hold a value.
        ASSERT_EQ(db.has_value(), c.Db.has_value()) << c.Hz;
        if (db) {
            EXPECT_NEAR(*db, *c.Db, 1e-4) << c.Hz;
        }
    }
    EXPECT_EQ(CursorText(Sloped(1), 1000.0), "1000 Hz: -20.00 dB, -20.0\u00b0, 0.006 ms");
    // With more than one channel, each one is named. Channel 2 reads -11.00 dB because Sloped
    // lowers it by 6 dB, while its phase and time match channel 1's.
    EXPECT_EQ(CursorText(a, 31.6227766),
              "31.6 Hz: channel 1 -5.00 dB, -5.0\u00b0, 0.182 ms; channel 2 -11.00 dB, -5.0\u00b0, 0.182 ms");
    // 20000 Hz lies past the last point at 10000 Hz, so the cursor has nothing to show and the
    // text is empty.
    EXPECT_EQ(CursorText(a, 20000.0), "");
}

TEST(MeasureReport, TheSummaryReadsAsAPersonWould)
{
    Analysis a = Sloped(1);
    ChannelResult& r = a.Channels[0];
    // The 2nd harmonic is measured, the 3rd has only a bound, and the 4th and 5th have neither.
    // The summary words the last case as "beyond the sweep".
    r.HarmonicsDb = {-62.0, std::nullopt, std::nullopt, std::nullopt};
    r.HarmonicsBoundDb = {std::nullopt, -71.25, std::nullopt, std::nullopt};
    // A THD under 0.0001 % is shown as "< 0.0001 %" rather than as a tiny number.
    r.ThdPercent = 3.831e-05;
    // -300 dBFS lies under the -150 dBFS floor the summary shows, so it is printed as "below
    // -150".
    r.NoiseDbfs = -300.0;
    r.DcOffset = 0.05;
    const std::string text = SummaryText(a, {});
    for (const char* line : {"  harmonics    2nd -62.0 dB, 3rd below noise (under -71.2 dB), 4th beyond the "
                             "sweep, 5th beyond the sweep\n",
                             "  THD          < 0.0001 %, of the harmonics above the noise\n",
                             "  noise floor  below -150 dBFS RMS\n",
                             "  DC offset    +0.0500 of full scale, taken out before the analysis\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The JSON keeps the unrounded values (-71.25, 3.831e-05, -300) that the summary rounds or
    // words.
    const std::string json = JsonText(a, {});
    EXPECT_NE(json.find("\"harmonics_db\": {\"2\": -62, \"3\": null, \"4\": null, \"5\": null}, "
                        "\"harmonics_bound_db\": {\"2\": null, \"3\": -71.25, \"4\": null, \"5\": null}, "
                        "\"thd_percent\": 3.831e-05, \"noise_dbfs\": -300, \"dc_offset\": 0.05"),
              std::string::npos)
        << json;
    // Devices is unset, so the JSON has no devices key at all.
    EXPECT_EQ(json.find("devices"), std::string::npos);

    // Nothing above the noise: no THD to give.
    r.HarmonicsDb = {};
    r.ThdPercent = 0.0;
    // -149.96 dBFS is above -150, so it is printed as a figure even though it rounds to -150.0.
    r.NoiseDbfs = -149.96;
    // A DC offset of zero leaves the DC offset line out of the summary.
    r.DcOffset = 0.0;
    r.DriftMeasured = false;
    // Output and input channel counts with the remixed flag. The summary compares them with the
    // analysis's single channel.
    a.Devices = Analysis::DeviceChannels{2, 2, true};
    const std::string quiet = SummaryText(a, {});
    EXPECT_NE(quiet.find("  THD          below noise\n"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("  noise floor  -150.0 dBFS RMS\n"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("DC offset"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("  clock drift  not measured: the timing markers do not stand out of the noise\n"),
              std::string::npos)
        << quiet;
    EXPECT_NE(
        quiet.find(
            "Devices: output 2 channels, input 2 channels; the sound server mixed the signal's 1 channel"),
        std::string::npos)
        << quiet;
    const std::string quietJson = JsonText(a, {});
    // No THD and an unmeasured drift both appear in the JSON as null rather than being left out.
    EXPECT_NE(quietJson.find("\"thd_percent\": null"), std::string::npos) << quietJson;
    EXPECT_NE(quietJson.find("\"drift_ppm\": null"), std::string::npos) << quietJson;
    EXPECT_NE(
        quietJson.find("\"devices\": {\"output_channels\": 2, \"input_channels\": 2, \"remixed\": true}}\n"),
        std::string::npos)
        << quietJson;
    EXPECT_EQ(ThdText(0.0123), "0.0123 %");
    EXPECT_EQ(ThdText(0.0001), "0.0001 %");
    // 0.0001 itself still prints as a figure; only values below it get the "<" form.
    EXPECT_EQ(ThdText(9.9e-5), "< 0.0001 %");
}

// A program with the user's locale (Qt takes it) still writes points.
TEST(MeasureReport, NumbersKeepThePointInACommaLocale)
{
    std::string csv, json, cursor;
    {
        // The texts are made while comma is alive and only checked after the block closes.
        // GTEST_SKIP returns from the test when no such locale exists.
        const test::CommaLocale comma;
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma here";
        Analysis a = Sloped(1);
        // A value with a fractional part, so a decimal comma would show in every format.
        a.Channels[0].Response[1].Db = -1.5;
        csv = CsvText(a);
        json = JsonText(a, {});
        cursor = CursorText(a, 100.0);
    }
    EXPECT_NE(csv.find("100,-1.5,-10"), std::string::npos) << csv;
    EXPECT_NE(json.find("[100, -1.5]"), std::string::npos) << json;
    EXPECT_EQ(cursor, "100 Hz: -1.50 dB, -10.0\u00b0, 0.056 ms");
}

// Ticks a plot can draw: a known axis gives its known ticks; a span no
// measurement has, or one the doubles cannot step through, gives a bounded
// few or none, never a loop without end.
TEST(AxisTicks, KnownAxesGiveTheirTicks)
{
    // Ticks are multiples of a round step that lie within the span. For -2 to 20 the first
    // multiple of 5 at or above -2 is 0.
    EXPECT_EQ(LinearTicks(-20.0, 5.0, 8), (std::vector<double>{-20, -15, -10, -5, 0, 5}));
    EXPECT_EQ(LinearTicks(-1.0, 1.0, 4), (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    EXPECT_EQ(LinearTicks(-2.0, 20.0, 8), (std::vector<double>{0, 5, 10, 15, 20}));
    EXPECT_EQ(LogTicks(20.0, 20000.0),
              (std::vector<double>{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}));
    // The log ticks follow 1, 2, 5 in each decade, and only those inside 0.3 to 3 are kept.
    EXPECT_EQ(LogTicks(0.3, 3.0), (std::vector<double>{0.5, 1, 2}));
}

TEST(AxisTicks, SpansNoAxisCanShowGiveFewTicksOrNone)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMost = std::numeric_limits<double>::max();
    const struct {
        double low, high;
        bool none;
    } linear[] = {
        {1e18, 1e18, true},                             // no span at all
        {-1e18, -1e18, true},       {5.0, -5.0, true},  // upside down
        {-kMost, kMost, true},                          // a span beyond the doubles
        {kNaN, 1.0, true},          {0.0, kInf, true},
        {0.0, 4.9e-324, true},     // a step too small to be told from zero
        {1e17, 1e17 + 16, false},  // the step adds nothing to 1e17
        {1e18, 1e18 + 1024, false}, {-1e300, 1e300, false},
    };
    for (const auto& c : linear) {
        SCOPED_TRACE(testing::Message() << c.low << " to " << c.high);
        const std::vector<double> ticks = LinearTicks(c.low, c.high, 8);
        EXPECT_EQ(ticks.empty(), c.none);
        // Whatever the span, a request for 8 ticks never yields more than 10.
        EXPECT_LE(ticks.size(), 10u);
        // The ticks' own rounding aside.
        const double slack = (std::fabs(c.low) + std::fabs(c.high)) * 1e-12;
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i], c.low - slack);
            EXPECT_LE(ticks[i], c.high + slack);
            if (i > 0)
                EXPECT_GT(ticks[i], ticks[i - 1]);
        }
    }
    const struct {
        double low, high;
        bool none;
    } logarithmic[] = {
        {0.0, 1000.0, true}, {-1.0, 10.0, true}, {10.0, 10.0, true},
        {1.0, kInf, true},   {kNaN, 10.0, true}, {4.9e-324, kMost, false},
    };
    for (const auto& c : logarithmic) {
        SCOPED_TRACE(testing::Message() << c.low << " to " << c.high);
        const std::vector<double> ticks = LogTicks(c.low, c.high);
        EXPECT_EQ(ticks.empty(), c.none);
        // Three a decade, over the doubles' 632 decades at most.
        EXPECT_LE(ticks.size(), 3u * 633u);
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_GT(ticks[i], ticks[i - 1]);
    }
}

}  // namespace
}  // namespace orv::measure
