/*
 * Renders an analysis as a plain-text summary, a cursor readout, CSV and JSON, printing decimals
 * with a point whatever the locale. ChannelText and ChannelJson append one channel to a string the
 * caller owns. SummaryText and JsonText wrap them with headings or an array, the two-channel
 * balance and the device counts. Format is the one decimal formatter behind them all, and is
 * exported as FormatNumber.
 */
#include "measure/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "measure/Phase.h"

namespace orv::measure {

namespace {

// printf's "%[+][.N]f" and "%[+][.N]g" as in the C locale, whatever locale
// the process runs in (a Qt program takes the user's): JSON and CSV need the
// point.
std::string PointFormat(const char* format, double v)
{
    // Only "%", an optional "+", an optional ".N", then "f" or "g" are understood. Without ".N"
    // the precision is 6.
    const bool sign = format[1] == '+';
    const char* p = format + (sign ? 2 : 1);
    int precision = 6;
    if (*p == '.') {
        precision = std::atoi(p + 1);
        while (*p != 'f' && *p != 'g')
            ++p;
    }
    char text[400];
    // to_chars never consults the locale, unlike snprintf.
    const auto written =
        std::to_chars(text, text + sizeof text, v,
                      *p == 'f' ? std::chars_format::fixed : std::chars_format::general, precision);
    const std::string out(text, written.ptr);
    // to_chars has no plus flag, so it is added by hand: "%+.2f" on 1.5 gives "+1.50". Negatives
    // keep their own minus.
    return sign && out.front() != '-' ? "+" + out : out;
}

std::string Format(const char* format, double v)
{
    // A value that rounds to nothing shows no sign.
    const std::string text = PointFormat(format, v);
    // Compared as text with the rendering of -0.0: -0.001 at "%.2f" gives "-0.00", which matches
    // and becomes "0.00" ("+0.00" with "+").
    return text == PointFormat(format, -0.0) ? PointFormat(format, 0.0) : text;
}

// Levels below this read as a bound: nothing measures so far down, and a
// digital loop's -300 dB says only that nothing was there.
constexpr double kLowestLevelDb = -150.0;
// THD below this is printed by ThdText as a bound.
constexpr double kLowestThdPercent = 0.0001;
// DC offsets smaller in magnitude than this fraction of full scale are left out of the summary.
constexpr double kShownDcOffset = 0.0001;

std::string LevelText(double db, const char* unit)
{
    // -160 dB reads "below -150 dB"; -42.34 reads "-42.3 dB".
    return db < kLowestLevelDb ? "below " + Format("%.0f", kLowestLevelDb) + " " + unit
                               : Format("%.1f", db) + " " + unit;
}

const char* Ordinal(int k)
{
    // Only 2, 3 and 4 get their own names; any other k reads "5th".
    switch (k) {
        case 2:
            return "2nd";
        case 3:
            return "3rd";
        default:
            return k == 4 ? "4th" : "5th";
    }
}

bool AnyHarmonicMeasured(const ChannelResult& r)
{
    return std::any_of(r.HarmonicsDb.begin(), r.HarmonicsDb.end(),
                       [](const auto& h) { return h.has_value(); });
}

bool AnyHarmonicBounded(const ChannelResult& r)
{
    return std::any_of(r.HarmonicsBoundDb.begin(), r.HarmonicsBoundDb.end(),
                       [](const auto& h) { return h.has_value(); });
}

// Appends one channel's indented lines to t. a supplies the reference frequency and sweep count; o
// supplies whether the noise was A-weighted.
void ChannelText(std::string& t, const ChannelResult& r, const Analysis& a, const AnalysisOptions& o)
{
    t += "  latency      " + Format("%.2f", r.LatencySamples) + " samples (" + Format("%.3f", r.LatencyMs) +
         " ms)\n";
    t += "  gain         " + Format("%+.2f", r.GainDb) + " dB at " + Format("%g", a.ReferenceHz) +
         " Hz, polarity " + (r.Inverted ? "inverted" : "normal") + "\n";
    if (!r.Response.empty()) {
        // The lowest and highest levels, shown against the gain so that a flat response reads near
        // zero.
        const auto [low, high] =
            std::minmax_element(r.Response.begin(), r.Response.end(),
                                [](const ResponsePoint& x, const ResponsePoint& y) { return x.Db < y.Db; });
        t += "  response     " + Format("%+.2f", low->Db - r.GainDb) + " to " +
             Format("%+.2f", high->Db - r.GainDb) + " dB from " + Format("%g", r.Response.front().Hz) +
             " Hz to " + Format("%g", r.Response.back().Hz) + " Hz, against the gain\n";
    }
    t += "  harmonics   ";
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const auto index = static_cast<size_t>(k - kFirstHarmonic);
        const auto& h = r.HarmonicsDb[index];
        const auto& bound = r.HarmonicsBoundDb[index];
        // Each harmonic shows a measured level, an upper bound when it stayed under the noise, or
        // neither when it lies beyond the sweep.
        t += std::string(" ") + Ordinal(k) + " " +
             (h       ? LevelText(*h, "dB")
              : bound ? "below noise (under " + Format("%.1f", *bound) + " dB)"
                      : "beyond the sweep") +
             (k < kLastHarmonic ? "," : "");
    }
    t += "\n  THD          ";
    // THD gets a number only when some harmonic was measured. If others have only bounds, the text
    // says it covers the harmonics above the noise.
    if (AnyHarmonicMeasured(r))
        t += ThdText(r.ThdPercent) + (AnyHarmonicBounded(r) ? ", of the harmonics above the noise" : "");
    else
        t += AnyHarmonicBounded(r) ? "below noise" : "none in the sweep";
    t += "\n  noise floor  " + LevelText(r.NoiseDbfs, "dBFS") + " RMS" +
         (o.AWeighting ? ", A-weighted" : "") + "\n";
    if (std::fabs(r.DcOffset) >= kShownDcOffset)
        t += "  DC offset    " + Format("%+.4f", r.DcOffset) +
             " of full scale, taken out before the analysis\n";
    // Without DriftMeasured the reason is printed in place of DriftPpm.
    t += "  clock drift  " +
         (r.DriftMeasured ? Format("%+.1f", r.DriftPpm) + " ppm\n"
                          : std::string("not measured: the timing markers do not stand out of the noise\n"));
    if (!r.Spread.empty()) {
        // The point where the sweeps disagree most (largest HighDb - LowDb) stands for the whole
        // spread.
        const auto widest = std::max_element(r.Spread.begin(), r.Spread.end(),
                                             [](const SpreadPoint& x, const SpreadPoint& y) {
                                                 return x.HighDb - x.LowDb < y.HighDb - y.LowDb;
                                             });
        t += "  sweeps       " + std::to_string(a.Sweeps) + ", levels within " +
             Format("%.2f", widest->HighDb - widest->LowDb) + " dB of each other (widest at " +
             Format("%g", widest->Hz) + " Hz), latencies within " + Format("%.2f", r.LatencySpreadSamples) +
             " samples\n";
    }
}

// Appends members without enclosing braces, so JsonText can place them at the top level or inside
// one object per channel.
void ChannelJson(std::string& j, const ChannelResult& r, const AnalysisOptions& o)
{
    j += "\"latency_samples\": " + JsonNumber(r.LatencySamples);
    j += ", \"latency_ms\": " + JsonNumber(r.LatencyMs);
    j += ", \"gain_db\": " + JsonNumber(r.GainDb);
    j += std::string(", \"polarity\": \"") + (r.Inverted ? "inverted" : "normal") + "\"";
    j += ", \"response\": [";
    for (size_t i = 0; i < r.Response.size(); ++i)
        j += (i ? ", [" : "[") + JsonNumber(r.Response[i].Hz) + ", " + JsonNumber(r.Response[i].Db) + "]";
    // Phase pairs reuse the response's points: [Hz, Degrees] of each.
    j += "], \"phase\": [";
    for (size_t i = 0; i < r.Response.size(); ++i)
        j +=
            (i ? ", [" : "[") + JsonNumber(r.Response[i].Hz) + ", " + JsonNumber(r.Response[i].Degrees) + "]";
    // Writes an object keyed by harmonic number, such as {"2": -80.5, "3": null}, with null where
    // that harmonic has no value.
    const auto harmonics = [&](const char* key, const auto& levels) {
        j += std::string("\"") + key + "\": {";
        for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
            const auto& h = levels[static_cast<size_t>(k - kFirstHarmonic)];
            j += (k > kFirstHarmonic ? ", \"" : "\"") + std::to_string(k) +
                 "\": " + (h ? JsonNumber(*h) : "null");
        }
        j += "}";
    };
    // Closes the phase array before the harmonic objects.
    j += "], ";
    harmonics("harmonics_db", r.HarmonicsDb);
    j += ", ";
    harmonics("harmonics_bound_db", r.HarmonicsBoundDb);
    // null when no harmonic was measured, where the summary says "below noise" or "none in the
    // sweep".
    j += ", \"thd_percent\": " + (AnyHarmonicMeasured(r) ? JsonNumber(r.ThdPercent) : std::string("null"));
    j += ", \"noise_dbfs\": " + JsonNumber(r.NoiseDbfs);
    j += ", \"dc_offset\": " + JsonNumber(r.DcOffset);
    j += std::string(", \"noise_weighting\": \"") + (o.AWeighting ? "A" : "none") + "\"";
    j += ", \"drift_ppm\": " + (r.DriftMeasured ? JsonNumber(r.DriftPpm) : std::string("null"));
    j += ", \"distortion\": " + DistortionJson(r.Distortion);
    j += ", \"distortion_bound_db\": " + DistortionBoundsJson(r.Distortion);
    // The spread keys appear only when Spread is non-empty.
    if (!r.Spread.empty()) {
        j += ", \"spread\": [";
        for (size_t i = 0; i < r.Spread.size(); ++i)
            j += (i ? ", [" : "[") + JsonNumber(r.Spread[i].Hz) + ", " + JsonNumber(r.Spread[i].LowDb) +
                 ", " + JsonNumber(r.Spread[i].HighDb) + "]";
        j += "], \"latency_spread_samples\": " + JsonNumber(r.LatencySpreadSamples);
    }
}

}  // namespace

std::string ThdText(double percent)
{
    // 0.00005 reads "< 0.0001 %"; 1.23456 reads "1.235 %".
    return percent < kLowestThdPercent ? "< " + Format("%g", kLowestThdPercent) + " %"
                                       : Format("%.4g", percent) + " %";
}

// JSON has no infinities; a level of nothing is null.
std::string JsonNumber(double v)
{
    // isfinite is false for NaN too, so NaN also becomes null.
    return std::isfinite(v) ? Format("%.10g", v) : "null";
}

std::string FormatNumber(const char* format, double v)
{
    return Format(format, v);
}

std::string SummaryText(const Analysis& a, const AnalysisOptions& o)
{
    std::string t;
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        // Headings appear only with more than one channel.
        if (a.Channels.size() > 1)
            t += "Channel " + std::to_string(c + 1) + "\n";
        ChannelText(t, a.Channels[c], a, o);
    }
    // Printed only when both BalanceDb and PhaseDeg are present.
    if (a.BalanceDb && a.PhaseDeg)
        t += "Channel 2 against channel 1 at " + Format("%g", a.ReferenceHz) +
             " Hz: " + Format("%+.2f", *a.BalanceDb) + " dB, " + Format("%+.1f", *a.PhaseDeg) + " degrees\n";
    if (a.Devices) {
        const auto channels = [](int32_t n) {
            return std::to_string(n) + (n == 1 ? " channel" : " channels");
        };
        t += "Devices: output " + channels(a.Devices->Output) + ", input " + channels(a.Devices->Input);
        if (a.Devices->Remixed)
            t += "; the sound server mixed the signal's " +
                 channels(static_cast<int32_t>(a.Channels.size())) +
                 " to them and back, which changes the gain (+3.01 dB for one channel mixed up to two and "
                 "down again)";
        t += "\n";
    }
    return t;
}

std::optional<double> LevelAt(const std::vector<ResponsePoint>& response, double hz)
{
    // The levels are gathered so that ValueAt interpolates them over log frequency, as PhaseAt
    // does the phase.
    std::vector<double> levels;
    for (const ResponsePoint& p : response)
        levels.push_back(p.Db);
    return ValueAt(response, levels, hz);
}

std::string CursorText(const Analysis& a, double hz)
{
    // 31.5 Hz reads "31.5 Hz"; from 100 Hz on no decimal shows.
    std::string t = Format(hz < 100.0 ? "%.1f" : "%.0f", hz) + " Hz";
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const auto db = LevelAt(a.Channels[c].Response, hz);
        const auto phase = PhaseAt(a.Channels[c].Response, hz);
        // If any channel has no reading at hz, the whole readout is empty rather than partial.
        if (!db || !phase)
            return "";
        t += (c ? "; " : ": ") +
             (a.Channels.size() > 1 ? "channel " + std::to_string(c + 1) + " " : std::string()) +
             Format("%.2f", *db) + " dB, " + Format("%+.1f", phase->Degrees) + "\u00b0, " +
             Format("%.3f", phase->GroupDelayMs) + " ms";
    }
    return t;
}

std::string CsvText(const Analysis& a)
{
    std::string t = "frequency_hz";
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        // Suffixes appear only with several channels: frequency_hz,db_1,degrees_1,db_2,degrees_2.
        const std::string suffix = a.Channels.size() > 1 ? "_" + std::to_string(c + 1) : "";
        t += ",db" + suffix + ",degrees" + suffix;
    }
    t += "\n";
    // Rows and the frequency column follow the first channel's points. A channel with fewer points
    // leaves both its cells empty in the later rows.
    const size_t rows = a.Channels.empty() ? 0 : a.Channels[0].Response.size();
    for (size_t i = 0; i < rows; ++i) {
        t += Format("%.10g", a.Channels[0].Response[i].Hz);
        for (const ChannelResult& r : a.Channels) {
            const bool present = i < r.Response.size();
            t += "," + (present ? Format("%.10g", r.Response[i].Db) : "") + "," +
                 (present ? Format("%.10g", r.Response[i].Degrees) : "");
        }
        t += "\n";
    }
    return t;
}

std::string JsonText(const Analysis& a, const AnalysisOptions& o, const JsonAdditions& more)
{
    // Extra text per channel, empty beyond more.Channels, written right after that channel's last
    // member inside its object.
    const auto added = [&](size_t c) { return c < more.Channels.size() ? more.Channels[c] : std::string(); };
    std::string j =
        "{\"rate\": " + std::to_string(a.Rate) + ", \"reference_hz\": " + JsonNumber(a.ReferenceHz) +
        ", \"smoothing\": " +
        (o.Smoothing > 0 ? "\"1/" + std::to_string(o.Smoothing) + " octave\"" : std::string("null")) + ", ";
    // One channel's members sit at the top level. Several go into a channels array, followed by
    // the balance when both values exist.
    if (a.Channels.size() == 1) {
        ChannelJson(j, a.Channels[0], o);
        j += added(0);
    } else {
        j += "\"channels\": [";
        for (size_t c = 0; c < a.Channels.size(); ++c) {
            j += c ? ", {" : "{";
            ChannelJson(j, a.Channels[c], o);
            j += added(c) + "}";
        }
        j += "]";
        if (a.BalanceDb && a.PhaseDeg)
            j += ", \"balance_db\": " + JsonNumber(*a.BalanceDb) +
                 ", \"phase_deg\": " + JsonNumber(*a.PhaseDeg);
    }
    if (a.Devices)
        j += ", \"devices\": {\"output_channels\": " + std::to_string(a.Devices->Output) +
             ", \"input_channels\": " + std::to_string(a.Devices->Input) +
             ", \"remixed\": " + (a.Devices->Remixed ? "true" : "false") + "}";
    // more.Top follows the last member, just before the closing brace.
    return j + more.Top + "}\n";
}

}  // namespace orv::measure
