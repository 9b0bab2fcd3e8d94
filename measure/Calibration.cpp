/*
 * Parses and range-checks full scales, converts dBFS levels into a full scale's unit, writes a
 * calibration as one JSON line and reads it back, derives a calibration from a recorded calibrator
 * tone, and reads a microphone's response table from text. ParseFullScale and ParseCalibrationText
 * both go through FullScaleUnit and then CheckedFullScale, so a command-line value and a stored
 * calibration meet the same unit and range rules. CalibrateFromTone runs its checks in a fixed
 * order and stops at the first that fails. ParseMicCal splits each line with Tokens and reads each
 * token with ReadToken; ReadMicCal reads a file and hands its bytes to ParseMicCal.
 */
#include "measure/Calibration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "measure/ToneAnalysis.h"

namespace orv::measure {

namespace {

using Json = nlohmann::ordered_json;

// Both UnitName and UnitNamed search this table. Because "dBu" and "dBV" differ in a letter, a
// match that ignores case still finds at most one entry.
constexpr std::pair<LevelUnit, const char*> kUnitNames[] = {{LevelUnit::Dbfs, "dBFS"},
                                                            {LevelUnit::DbSpl, "dBSPL"},
                                                            {LevelUnit::Dbu, "dBu"},
                                                            {LevelUnit::Dbv, "dBV"},
                                                            {LevelUnit::Volts, "V"}};

// Far beyond any real input; keeps the arithmetic finite.
constexpr double kMaxFullScaleDb = 300.0;
// Volts must also be above 0; dB values are held to plus or minus kMaxFullScaleDb.
constexpr double kMaxFullScaleVolts = 1e6;

// Compares ASCII letters without regard to case. Each char is cast to unsigned char because
// std::tolower is undefined for negative values other than EOF.
bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A whole token as a double, as strtod reads it ("inf" and "nan" too), so
// that a line of a non-finite number is refused rather than taken for a
// header; nothing for a token that is not a number.
struct Token {
    bool IsNumber = false;
    double Value = 0.0;
};

// std::from_chars does not take a leading '+', so it is stepped over here; a lone "+" then parses
// nothing and is not a number.
Token ReadToken(std::string_view t)
{
    double v = 0.0;
    const char* first = t.data();
    if (!t.empty() && t.front() == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
    // The whole token must be used: "12dB" stops early and is refused, and a token that parses
    // nothing leaves end at first.
    if (end != t.data() + t.size() || end == first)
        return {};
    // An out-of-range result is returned as infinity, so the isfinite checks made by callers
    // refuse it.
    if (ec == std::errc::result_out_of_range)
        return {true, std::numeric_limits<double>::infinity()};
    return ec == std::errc() ? Token{true, v} : Token{};
}

// Splits on spaces, tabs, commas and semicolons. A run of separators counts as one, so "1000,,
// 0.5" gives two tokens, and no token is ever empty.
std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    while (i < line.size()) {
        while (i < line.size() && separator(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !separator(line[i]))
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// Takes a copy so that it can sort. For an even count it returns the upper middle: of four values,
// the third smallest. The vector must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

std::string UnitName(LevelUnit unit)
{
    for (const auto& [u, name] : kUnitNames)
        if (u == unit)
            return name;
    // A value missing from kUnitNames is named "dBFS".
    return "dBFS";
}

std::optional<LevelUnit> UnitNamed(std::string_view name)
{
    for (const auto& [u, n] : kUnitNames)
        if (SameLetters(name, n))
            return u;
    return std::nullopt;
}

namespace {

// A unit a full scale can be given in, by name.
std::optional<LevelUnit> FullScaleUnit(std::string_view unit, std::string& problem)
{
    const std::optional<LevelUnit> u = UnitNamed(unit);
    // dBFS is refused along with unknown names, because a full scale states a unit other than
    // dBFS; the message lists the four that are taken.
    if (!u || *u == LevelUnit::Dbfs) {
        problem = "unknown unit " + ShortPrintableText(unit, 40) + ": give dBSPL, dBu, dBV or V";
        return std::nullopt;
    }
    return u;
}

// The full scale, when the value lies where one can.
std::optional<FullScale> CheckedFullScale(LevelUnit u, double value, std::string& problem)
{
    // In volts the range is above 0 up to 1e6; in dB it is -300 to 300. Both callers refuse
    // non-finite values before calling this.
    if (u == LevelUnit::Volts && (value <= 0.0 || value > kMaxFullScaleVolts)) {
        problem = "a full scale in volts is above 0 and at most 1000000 V";
        return std::nullopt;
    }
    if (u != LevelUnit::Volts && std::fabs(value) > kMaxFullScaleDb) {
        problem = "a full scale in dB lies within -300 and 300";
        return std::nullopt;
    }
    return FullScale{u, value};
}

}  // namespace

std::optional<FullScale> ParseFullScale(std::string_view value, std::string_view unit, std::string& problem)
{
    // The unit is checked before the value, so a bad unit is the problem reported even when the
    // value is bad too.
    const std::optional<LevelUnit> u = FullScaleUnit(unit, problem);
    if (!u)
        return std::nullopt;
    const Token t = ReadToken(value);
    if (!t.IsNumber || !std::isfinite(t.Value)) {
        problem = ShortPrintableText(value, 40) + " is not a number";
        return std::nullopt;
    }
    return CheckedFullScale(*u, t.Value, problem);
}

// With a 1 V full scale, -6.02 dBFS gives about 0.5 V; in dB units it is a sum, so -20 dBFS at an
// 18 dBu full scale gives -2 dBu.
double InUnit(const FullScale& scale, double dbfs)
{
    if (scale.Unit == LevelUnit::Volts)
        return scale.Value * std::pow(10.0, dbfs / 20.0);
    return dbfs + scale.Value;
}

std::optional<double> Volts(LevelUnit unit, double value)
{
    switch (unit) {
        case LevelUnit::Dbu:
            // 4 dBu gives 0.7746 × 10^0.2, about 1.228 V.
            return kDbuVolts * std::pow(10.0, value / 20.0);
        case LevelUnit::Dbv:
            return kDbvVolts * std::pow(10.0, value / 20.0);
        case LevelUnit::Volts:
            return value;
        default:
            return std::nullopt;
    }
}

double Pascals(double dbSpl)
{
    // 94 dB SPL gives 20e-6 × 10^4.7, about 1.0 Pa.
    return kDbSplPascals * std::pow(10.0, dbSpl / 20.0);
}

std::string CalibrationText(const ToneCalibration& c)
{
    // ordered_json keeps the keys in the order written here.
    const Json j = {{"unit", UnitName(c.Scale.Unit)},
                    {"full_scale", c.Scale.Value},
                    {"reference", c.Reference},
                    {"reference_hz", c.ReferenceHz},
                    {"measured_dbfs", c.MeasuredDbfs},
                    {"device", c.Device},
                    {"date", c.Date}};
    // An indent of -1 puts everything on one line. The replace handler puts a replacement
    // character in place of bytes in Device or Date that are not valid UTF-8, so dump does not
    // throw on them.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ToneCalibration> ParseCalibrationText(std::string_view text, std::string& problem)
{
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so both
    // bad syntax and a JSON value that is not an object give "not a calibration".
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) {
        problem = "not a calibration";
        return std::nullopt;
    }
    ToneCalibration c;
    // The key is checked with contains before j[key], because operator[] on a const json needs the
    // key to be present. The number must also be finite.
    const auto number = [&](const char* key, double& to) {
        if (!j.contains(key) || !j[key].is_number() || !std::isfinite(j[key].get<double>()))
            return false;
        to = j[key].get<double>();
        return true;
    };
    const auto string = [&](const char* key, std::string& to) {
        if (!j.contains(key) || !j[key].is_string())
            return false;
        to = j[key].get<std::string>();
        return true;
    };
    std::string unit;
    double value = 0.0;
    // All seven keys are required, in any order; the first one missing or of the wrong type stops
    // the read. Other keys are ignored.
    if (!string("unit", unit) || !number("full_scale", value) || !number("reference", c.Reference) ||
        !number("reference_hz", c.ReferenceHz) || !number("measured_dbfs", c.MeasuredDbfs) ||
        !string("device", c.Device) || !string("date", c.Date)) {
        problem = "a calibration lacks a figure";
        return std::nullopt;
    }
    // The number as read, not as text again: a decimal comma's locale
    // would print it in a form the parser does not take.
    const std::optional<LevelUnit> u = FullScaleUnit(unit, problem);
    const std::optional<FullScale> scale = u ? CheckedFullScale(*u, value, problem) : std::nullopt;
    if (!scale)
        return std::nullopt;
    c.Scale = *scale;
    return c;
}

CalibrationOutcome CalibrateFromTone(const std::vector<double>& x, int32_t rate, LevelUnit unit,
                                     double reference, double referenceHz)
{
    // rate is checked first so the product is only formed for a positive rate; at 48000 Hz at
    // least 24000 samples are needed.
    if (rate <= 0 || static_cast<double>(x.size()) < kCalibrationMinSeconds * rate)
        return {std::nullopt, "the recording is shorter than 0.5 s"};
    double peak = 0.0;
    for (const double v : x)
        peak = std::max(peak, std::fabs(v));
    // Silence is refused before FitTone is asked for a tone.
    if (peak == 0.0)
        return {std::nullopt, "the recording is digital silence"};
    if (peak >= kCalibrationClipLevel)
        return {std::nullopt, "the recording is clipped: lower the input's gain"};
    const std::optional<Tone> tone = FitTone(x, rate);
    if (!tone)
        return {std::nullopt, "the recording holds no tone"};
    char text[160];
    // With the 1 % tolerance at 1000 Hz, a fitted tone from 990 to 1010 Hz passes.
    if (std::fabs(tone->Hz - referenceHz) > kCalibrationFrequencyTolerance * referenceHz) {
        std::snprintf(text, sizeof text, "the tone is at %.1f Hz, not within 1 %% of %g Hz", tone->Hz,
                      referenceHz);
        return {std::nullopt, text};
    }
    // The mean is taken out so that a DC offset is not counted as noise; power is then the
    // variance.
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    double power = 0.0;
    for (const double v : x)
        power += (v - mean) * (v - mean);
    power /= static_cast<double>(x.size());
    // A sine of amplitude A has power A²/2. What is left is everything else (noise, hum,
    // harmonics), floored at 0 in case the fit's power exceeds the measured power.
    const double tonePower = tone->Amplitude * tone->Amplitude / 2.0;
    const double rest = std::max(power - tonePower, 0.0);
    // 20 dB is a factor of 100: a tone power of 1e-2 allows at most 1e-4 of everything else.
    if (rest * std::pow(10.0, kCalibrationMinDominanceDb / 10.0) > tonePower) {
        std::snprintf(text, sizeof text,
                      "the tone does not stand out of the noise: everything else lies %.1f dB under it, "
                      "less than %g dB",
                      10.0 * std::log10(tonePower / rest), kCalibrationMinDominanceDb);
        return {std::nullopt, text};
    }
    // Blocks are 100 ms, e.g. 4800 samples at 48000 Hz. A partial block at the end is left out.
    const auto block = static_cast<size_t>(rate / 10);
    std::vector<double> levels;
    for (size_t start = 0; start + block <= x.size(); start += block) {
        double sum = 0.0;
        for (size_t i = start; i < start + block; ++i)
            sum += (x[i] - mean) * (x[i] - mean);
        // The 1e-300 floor keeps log10 finite for a silent block.
        levels.push_back(10.0 * std::log10(std::max(sum / static_cast<double>(block), 1e-300)));
    }
    const double median = Median(levels);
    double spread = 0.0;
    // The spread is the largest deviation of any block from the median, not the range between the
    // extremes.
    for (const double l : levels)
        spread = std::max(spread, std::fabs(l - median));
    if (spread > kCalibrationMaxSpreadDb) {
        std::snprintf(text, sizeof text,
                      "the tone is unsteady: its level strays %.2f dB from its median (at most %g dB)",
                      spread, kCalibrationMaxSpreadDb);
        return {std::nullopt, text};
    }
    ToneCalibration c;
    c.Reference = reference;
    c.ReferenceHz = referenceHz;
    c.MeasuredDbfs = tone->LevelDbfs;
    c.Scale.Unit = unit;
    // This is the inverse of InUnit: a 94 dB SPL calibrator read at -20 dBFS gives a 114 dB SPL
    // full scale, and 1 V read at -6.02 dBFS gives about 2 V.
    c.Scale.Value = unit == LevelUnit::Volts ? reference / std::pow(10.0, tone->LevelDbfs / 20.0)
                                             : reference - tone->LevelDbfs;
    return {c, {}};
}

// Takes the points as given and checks none of the rules that DbAt relies on.
MicResponse::MicResponse(std::vector<std::pair<double, double>> points) : points_(std::move(points)) {}

// Interpolates linearly over log frequency: between (100 Hz, 0 dB) and (1000 Hz, 2 dB), 316.2 Hz
// gives t = 0.5 and so 1 dB. An empty table gives 0 dB.
double MicResponse::DbAt(double hz) const
{
    if (points_.empty())
        return 0.0;
    if (hz <= points_.front().first)
        return points_.front().second;
    if (hz >= points_.back().first)
        return points_.back().second;
    // hz here lies strictly inside the table, so upper_bound finds a point after the first and
    // before the end, and below is valid. Rising frequencies keep the divisor's log nonzero.
    const auto above =
        std::upper_bound(points_.begin(), points_.end(), hz,
                         [](double f, const std::pair<double, double>& p) { return f < p.first; });
    const auto below = above - 1;
    const double t = std::log(hz / below->first) / std::log(above->first / below->first);
    return below->second + t * (above->second - below->second);
}

MicCalRead ParseMicCal(std::string_view text)
{
    MicCalRead read;
    std::vector<std::pair<double, double>> points;
    size_t lineNumber = 0;
    size_t start = 0;
    std::string firstSkipped;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // When the last line has no newline, end is text.size() and start passes the end, which
        // ends the loop; a trailing newline adds no extra line.
        start = end + 1;
        // Line numbers start at 1 and count blank lines too, so they match an editor's count.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string_view> tokens = Tokens(line);
        // Blank lines are neither points nor entries in Skipped.
        if (tokens.empty())
            continue;
        const std::string where =
            "line " + std::to_string(lineNumber) + " \"" + ShortPrintableText(line, 60) + "\"";
        if (!ReadToken(tokens[0]).IsNumber) {
            if (read.Skipped.empty())
                firstSkipped = where;
            read.Skipped.push_back(ShortPrintableText(line, 200));
            continue;
        }
        // A third value, the phase, is checked like the others but not kept: only frequency and dB
        // go into points.
        if (tokens.size() < 2 || tokens.size() > 3) {
            read.Error = where + " is not \"Hz dB\" or \"Hz dB phase\"";
            // On an error the read returns at once, with no response and the lines skipped so far.
            return read;
        }
        double values[3] = {0.0, 0.0, 0.0};
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token t = ReadToken(tokens[i]);
            if (!t.IsNumber) {
                read.Error = where + " is not \"Hz dB\" or \"Hz dB phase\"";
                return read;
            }
            if (!std::isfinite(t.Value)) {
                read.Error = where + " holds a number that is not finite";
                return read;
            }
            values[i] = t.Value;
        }
        if (values[0] <= 0.0) {
            read.Error = where + ": the frequency is not above 0 Hz";
            return read;
        }
        // The frequencies must rise strictly, which is the order DbAt's search and log ratio need.
        if (!points.empty() && values[0] == points.back().first) {
            read.Error = where + ": the frequency is given twice";
            return read;
        }
        if (!points.empty() && values[0] < points.back().first) {
            read.Error = where + ": the frequency is lower than the line's before (the table must rise)";
            return read;
        }
        points.emplace_back(values[0], values[1]);
    }
    // When nothing parsed, the error names the first skipped line, which is often a header in
    // another format.
    if (points.empty()) {
        read.Error = "no line holds \"Hz dB\"";
        if (!firstSkipped.empty())
            read.Error += " (the first is " + firstSkipped + ")";
        return read;
    }
    read.Response = MicResponse(std::move(points));
    return read;
}

MicCalRead ReadMicCal(const std::string& path)
{
    std::string bytes;
    // A read failure is passed on with ReadFileBytes's own text.
    if (const FileResult r = ReadFileBytes(path, bytes); !r.Ok) {
        MicCalRead read;
        read.Error = r.ErrorText;
        return read;
    }
    // A file over kMaxMicCalBytes is refused before any parsing.
    if (bytes.size() > kMaxMicCalBytes) {
        MicCalRead read;
        read.Error = "larger than a calibration file (1 MiB)";
        return read;
    }
    return ParseMicCal(bytes);
}

}  // namespace orv::measure
