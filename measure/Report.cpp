#include "measure/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv::measure {

namespace {

// printf's "%[+][.N]f" and "%[+][.N]g" as in the C locale, whatever locale
// the process runs in (a Qt program takes the user's): JSON and CSV need the
// point.
std::string PointFormat(const char* format, double v)
{
    const bool sign = format[1] == '+';
    const char* p = format + (sign ? 2 : 1);
    int precision = 6;
    if (*p == '.') {
        precision = std::atoi(p + 1);
        while (*p != 'f' && *p != 'g')
            ++p;
    }
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, v,
                                       *p == 'f' ? std::chars_format::fixed : std::chars_format::general, precision);
    const std::string out(text, written.ptr);
    return sign && out.front() != '-' ? "+" + out : out;
}

std::string Format(const char* format, double v)
{
    // A value that rounds to nothing shows no sign.
    const std::string text = PointFormat(format, v);
    return text == PointFormat(format, -0.0) ? PointFormat(format, 0.0) : text;
}

const char* Ordinal(int k)
{
    switch (k) {
    case 2: return "2nd";
    case 3: return "3rd";
    default: return k == 4 ? "4th" : "5th";
    }
}

void ChannelText(std::string& t, const ChannelResult& r, const Analysis& a, const AnalysisOptions& o)
{
    t += "  latency      " + Format("%.2f", r.LatencySamples) + " samples (" + Format("%.3f", r.LatencyMs) + " ms)\n";
    t += "  gain         " + Format("%+.2f", r.GainDb) + " dB at " + Format("%g", a.ReferenceHz) + " Hz, polarity "
        + (r.Inverted ? "inverted" : "normal") + "\n";
    if (!r.Response.empty()) {
        const auto [low, high] = std::minmax_element(r.Response.begin(), r.Response.end(),
                                                     [](const ResponsePoint& x, const ResponsePoint& y) { return x.Db < y.Db; });
        t += "  response     " + Format("%+.2f", low->Db - r.GainDb) + " to " + Format("%+.2f", high->Db - r.GainDb)
            + " dB from " + Format("%g", r.Response.front().Hz) + " Hz to " + Format("%g", r.Response.back().Hz)
            + " Hz, against the gain\n";
    }
    t += "  harmonics   ";
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const auto& h = r.HarmonicsDb[static_cast<size_t>(k - kFirstHarmonic)];
        t += std::string(" ") + Ordinal(k) + " " + (h ? Format("%.1f", *h) + " dB" : std::string("beyond the sweep"))
            + (k < kLastHarmonic ? "," : "");
    }
    t += "\n  THD          " + Format("%.4g", r.ThdPercent) + " %\n";
    t += "  noise floor  " + Format("%.1f", r.NoiseDbfs) + " dBFS RMS" + (o.AWeighting ? ", A-weighted" : "") + "\n";
    t += "  clock drift  " + Format("%+.1f", r.DriftPpm) + " ppm\n";
}

void ChannelJson(std::string& j, const ChannelResult& r, const AnalysisOptions& o)
{
    j += "\"latency_samples\": " + JsonNumber(r.LatencySamples);
    j += ", \"latency_ms\": " + JsonNumber(r.LatencyMs);
    j += ", \"gain_db\": " + JsonNumber(r.GainDb);
    j += std::string(", \"polarity\": \"") + (r.Inverted ? "inverted" : "normal") + "\"";
    j += ", \"response\": [";
    for (size_t i = 0; i < r.Response.size(); ++i)
        j += (i ? ", [" : "[") + JsonNumber(r.Response[i].Hz) + ", " + JsonNumber(r.Response[i].Db) + "]";
    j += "], \"phase\": [";
    for (size_t i = 0; i < r.Response.size(); ++i)
        j += (i ? ", [" : "[") + JsonNumber(r.Response[i].Hz) + ", " + JsonNumber(r.Response[i].Degrees) + "]";
    j += "], \"harmonics_db\": {";
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const auto& h = r.HarmonicsDb[static_cast<size_t>(k - kFirstHarmonic)];
        j += (k > kFirstHarmonic ? ", \"" : "\"") + std::to_string(k) + "\": " + (h ? JsonNumber(*h) : "null");
    }
    j += "}, \"thd_percent\": " + JsonNumber(r.ThdPercent);
    j += ", \"noise_dbfs\": " + JsonNumber(r.NoiseDbfs);
    j += std::string(", \"noise_weighting\": \"") + (o.AWeighting ? "A" : "none") + "\"";
    j += ", \"drift_ppm\": " + JsonNumber(r.DriftPpm);
}

}  // namespace

// JSON has no infinities; a level of nothing is null.
std::string JsonNumber(double v) { return std::isfinite(v) ? Format("%.10g", v) : "null"; }

std::string FormatNumber(const char* format, double v) { return Format(format, v); }

std::string SummaryText(const Analysis& a, const AnalysisOptions& o)
{
    std::string t;
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        if (a.Channels.size() > 1)
            t += "Channel " + std::to_string(c + 1) + "\n";
        ChannelText(t, a.Channels[c], a, o);
    }
    if (a.BalanceDb && a.PhaseDeg)
        t += "Channel 2 against channel 1 at " + Format("%g", a.ReferenceHz) + " Hz: " + Format("%+.2f", *a.BalanceDb)
            + " dB, " + Format("%+.1f", *a.PhaseDeg) + " degrees\n";
    return t;
}

std::optional<double> LevelAt(const std::vector<ResponsePoint>& response, double hz)
{
    const auto above = std::lower_bound(response.begin(), response.end(), hz,
                                        [](const ResponsePoint& p, double f) { return p.Hz < f; });
    if (above == response.end() || (above == response.begin() && above->Hz > hz))
        return std::nullopt;
    if (above->Hz == hz || above == response.begin())
        return above->Db;
    const ResponsePoint& below = *(above - 1);
    const double t = std::log(hz / below.Hz) / std::log(above->Hz / below.Hz);
    return below.Db + t * (above->Db - below.Db);
}

std::string CursorText(const Analysis& a, double hz)
{
    std::string t = Format(hz < 100.0 ? "%.1f" : "%.0f", hz) + " Hz";
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const auto db = LevelAt(a.Channels[c].Response, hz);
        if (!db)
            return "";
        t += (c ? ", " : ": ") + (a.Channels.size() > 1 ? "channel " + std::to_string(c + 1) + " " : std::string())
            + Format("%.2f", *db) + " dB";
    }
    return t;
}

std::string CsvText(const Analysis& a)
{
    std::string t = "frequency_hz";
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const std::string suffix = a.Channels.size() > 1 ? "_" + std::to_string(c + 1) : "";
        t += ",db" + suffix + ",degrees" + suffix;
    }
    t += "\n";
    const size_t rows = a.Channels.empty() ? 0 : a.Channels[0].Response.size();
    for (size_t i = 0; i < rows; ++i) {
        t += Format("%.10g", a.Channels[0].Response[i].Hz);
        for (const ChannelResult& r : a.Channels) {
            const bool present = i < r.Response.size();
            t += "," + (present ? Format("%.10g", r.Response[i].Db) : "") + ","
                + (present ? Format("%.10g", r.Response[i].Degrees) : "");
        }
        t += "\n";
    }
    return t;
}

std::string JsonText(const Analysis& a, const AnalysisOptions& o, const JsonAdditions& more)
{
    const auto added = [&](size_t c) { return c < more.Channels.size() ? more.Channels[c] : std::string(); };
    std::string j = "{\"rate\": " + std::to_string(a.Rate) + ", \"reference_hz\": " + JsonNumber(a.ReferenceHz)
        + ", \"smoothing\": " + (o.Smoothing > 0 ? "\"1/" + std::to_string(o.Smoothing) + " octave\"" : std::string("null"))
        + ", ";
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
            j += ", \"balance_db\": " + JsonNumber(*a.BalanceDb) + ", \"phase_deg\": " + JsonNumber(*a.PhaseDeg);
    }
    return j + more.Top + "}\n";
}

}  // namespace orv::measure
