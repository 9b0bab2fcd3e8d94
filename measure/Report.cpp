#include "measure/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orv::measure {

namespace {

std::string Format(const char* format, double v)
{
    char text[64];
    // A value that rounds to nothing shows no sign.
    std::snprintf(text, sizeof text, format, 0.0);
    const std::string zero = text;
    std::snprintf(text, sizeof text, format, -0.0);
    const std::string negativeZero = text;
    std::snprintf(text, sizeof text, format, v);
    return text == negativeZero ? zero : std::string(text);
}

// JSON has no infinities; a level of nothing is null.
std::string JsonNumber(double v) { return std::isfinite(v) ? Format("%.10g", v) : "null"; }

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

std::string JsonText(const Analysis& a, const AnalysisOptions& o)
{
    std::string j = "{\"rate\": " + std::to_string(a.Rate) + ", \"reference_hz\": " + JsonNumber(a.ReferenceHz)
        + ", \"smoothing\": " + (o.Smoothing > 0 ? "\"1/" + std::to_string(o.Smoothing) + " octave\"" : std::string("null"))
        + ", ";
    if (a.Channels.size() == 1) {
        ChannelJson(j, a.Channels[0], o);
    } else {
        j += "\"channels\": [";
        for (size_t c = 0; c < a.Channels.size(); ++c) {
            j += c ? ", {" : "{";
            ChannelJson(j, a.Channels[c], o);
            j += "}";
        }
        j += "]";
        if (a.BalanceDb && a.PhaseDeg)
            j += ", \"balance_db\": " + JsonNumber(*a.BalanceDb) + ", \"phase_deg\": " + JsonNumber(*a.PhaseDeg);
    }
    return j + "}\n";
}

}  // namespace orv::measure
