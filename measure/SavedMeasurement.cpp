/*
 * Writes a measurement as one JSON object and reads it back, checking every field before any of it
 * is used. SavedText builds the object with nlohmann::json and saves absent or non-finite numbers
 * as null. ParseSaved parses the text and hands it to MeasurementOf, which walks settings,
 * analysis options, result and each channel through small checkers. Each checker throws Refused
 * naming the path of the field at fault, such as result.channels[0].gain_db. ParseSaved catches
 * that and returns the reason in place of a measurement; ReadSaved and WriteSaved add the file
 * access.
 */
#include "measure/SavedMeasurement.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

#include "common/FileBytes.h"
#include "measure/Report.h"

namespace orv::measure {

namespace {

using Json = nlohmann::json;

// Written as "format" and required on reading: a file without this exact value is refused before
// any other field is looked at.
constexpr const char* kFormat = "orvana-measurement";
// More than any sound card has; a count beyond is no device's.
constexpr int32_t kMaxDeviceChannels = 1024;

// Absent, NaN and infinite values all become null. OptionalOf reads null back as empty, while
// fields read with NumberOf refuse it.
Json Number(const std::optional<double>& v)
{
    return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

Json ChannelJson(const ChannelResult& r)
{
    Json response = Json::array(), spread = Json::array(), harmonics = Json::array(), bounds = Json::array();
    // Rows are saved as fixed-order lists, [Hz, dB, degrees] for the response and [Hz, low, high]
    // for the spread, the column order ChannelOf passes to Rows on reading.
    for (const ResponsePoint& p : r.Response)
        response.push_back(Json::array({Number(p.Hz), Number(p.Db), Number(p.Degrees)}));
    for (const SpreadPoint& p : r.Spread)
        spread.push_back(Json::array({Number(p.Hz), Number(p.LowDb), Number(p.HighDb)}));
    for (const auto& h : r.HarmonicsDb)
        harmonics.push_back(Number(h));
    for (const auto& b : r.HarmonicsBoundDb)
        bounds.push_back(Number(b));
    Json impulse = Json::array();
    for (const double v : r.Impulse)
        impulse.push_back(Number(v));
    // The distortion tables arrive as JSON text from DistortionJson and DistortionBoundsJson and
    // are parsed here, so they sit in the file as nested values rather than as strings.
    return {{"latency_samples", Number(r.LatencySamples)},
            {"latency_spread_samples", Number(r.LatencySpreadSamples)},
            {"gain_db", Number(r.GainDb)},
            {"polarity", r.Inverted ? "inverted" : "normal"},
            {"response", response},
            {"spread", spread},
            {"harmonics_db", harmonics},
            {"harmonics_bound_db", bounds},
            {"thd_percent", Number(r.ThdPercent)},
            {"noise_dbfs", Number(r.NoiseDbfs)},
            {"dc_offset", Number(r.DcOffset)},
            {"drift_ppm", Number(r.DriftPpm)},
            {"drift_measured", r.DriftMeasured},
            {"impulse_start_ms", Number(r.ImpulseStartMs)},
            {"impulse", impulse},
            {"distortion", Json::parse(DistortionJson(r.Distortion))},
            {"distortion_bound_db", Json::parse(DistortionBoundsJson(r.Distortion))}};
}

// Why a file is refused, thrown while it is read and caught at the top.
struct Refused {
    std::string Why;
};

// How far from zero a value can lie in any measurement. Beyond, the file
// holds none, and the plots would have to place what no axis can show.
struct Bound {
    // Compared against fabs of the value, so it bounds both signs.
    double Most;
    const char* Unit;
    const char* Limit;  // the bound as the user reads it
};

// 1000 dB is a ratio of 10^50: even the quietest 32-bit float lies only
// 900 dB below full scale, and a sound card's level a few dB above it.
constexpr Bound kLevel{1000.0, " dB", "levels lie within 1000 dB either way"};
// 1e50 is the amplitude ratio of 1000 dB (20 * log10(1e50) = 1000); kThd is the same ratio times
// 100, as a percentage.
constexpr Bound kLinear{1e50, "", "values lie within 1e50 (1000 dB) either way"};
constexpr Bound kThd{1e52, " %", "THD lies within 1e52 % (1000 dB)"};
// The highest rate any sound card has is a few hundred kHz.
constexpr Bound kFrequency{1e7, " Hz", "frequencies lie below 10 MHz"};
// The phase is kept wrapped; unwrapped, it is computed again.
constexpr Bound kPhase{360.0, " degrees", "phases lie within 360 degrees either way"};
// A sweep lasts a minute at most; no device delays it by an hour.
constexpr Bound kMilliseconds{3.6e6, " ms", "times lie within an hour either way"};

// where is the prefix of the enclosing object, such as "settings.", so a missing rate is reported
// as "settings.rate is missing". A value that is not an object counts as missing every field.
const Json& Field(const Json& object, const char* name, const std::string& where)
{
    if (!object.is_object() || !object.contains(name))
        throw Refused{where + name + " is missing"};
    return object[name];
}

double NumberOf(const Json& v, const std::string& what)
{
    // Booleans, strings and null are refused here rather than converted.
    if (!v.is_number())
        throw Refused{what + " is not a number"};
    const double d = v.get<double>();
    if (!std::isfinite(d))
        throw Refused{what + " is not a finite number"};
    return d;
}

std::optional<double> OptionalOf(const Json& v, const std::string& what)
{
    // Null gives an empty optional. Any other value must pass NumberOf, so a string here is
    // refused rather than taken as missing.
    return v.is_null() ? std::nullopt : std::optional<double>(NumberOf(v, what));
}

double Within(double v, const Bound& bound, const std::string& what)
{
    // Written as !(fabs <= Most) so that a NaN would be refused as well. For example, gain_db 1200
    // is refused as "... is 1200 dB, beyond any measurement (levels lie within 1000 dB either
    // way)".
    if (!(std::fabs(v) <= bound.Most))
        throw Refused{what + " is " + FormatNumber("%g", v) + bound.Unit + ", beyond any measurement (" +
                      bound.Limit + ")"};
    return v;
}

double NumberWithin(const Json& v, const Bound& bound, const std::string& what)
{
    return Within(NumberOf(v, what), bound, what);
}

std::optional<double> OptionalWithin(const Json& v, const Bound& bound, const std::string& what)
{
    const std::optional<double> d = OptionalOf(v, what);
    // The bound applies only to a present value; null passes through as empty.
    if (d)
        Within(*d, bound, what);
    return d;
}

int32_t WholeOf(const Json& v, const std::string& what, int32_t low, int32_t high)
{
    const double d = NumberOf(v, what);
    // Fractions such as 44100.5 fail the floor test, and the range test runs before the cast so
    // the cast always fits int32_t.
    if (d != std::floor(d) || d < low || d > high)
        throw Refused{what + " is not a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high)};
    return static_cast<int32_t>(d);
}

std::string TextOf(const Json& v, const std::string& what)
{
    if (!v.is_string())
        throw Refused{what + " is not a text"};
    return v.get<std::string>();
}

const Json& ListOf(const Json& v, const std::string& what)
{
    if (!v.is_array())
        throw Refused{what + " is not a list"};
    return v;
}

bool TruthOf(const Json& v, const std::string& what)
{
    if (!v.is_boolean())
        throw Refused{what + " is neither true nor false"};
    return v.get<bool>();
}

// A field that files saved by earlier versions do not hold: nothing when
// it is missing.
const Json* Later(const Json& object, const char* name)
{
    // Unlike Field, a missing name is no error, so a file from before the field existed still
    // loads and leaves the member as it was default-constructed.
    return object.contains(name) ? &object[name] : nullptr;
}

// A list of rows of a number for each column, the first (a frequency)
// rising; the others may be null where nullable.
std::vector<std::vector<std::optional<double>>> Rows(const Json& v, const std::string& what,
                                                     const std::vector<Bound>& columns, bool nullable)
{
    const size_t width = columns.size();
    std::vector<std::vector<std::optional<double>>> rows;
    // Because last starts at 0, the first frequency must lie above zero and each later one
    // strictly above its predecessor: rows [[20, ...], [20, ...]] are refused at index 1.
    double last = 0.0;
    for (const Json& row : ListOf(v, what)) {
        const std::string at = what + "[" + std::to_string(rows.size()) + "]";
        if (!row.is_array() || row.size() != width)
            throw Refused{at + " is not a list of " + std::to_string(width) + " numbers"};
        std::vector<std::optional<double>> values;
        for (size_t i = 0; i < width; ++i)
            values.push_back(nullable && i > 0 ? OptionalWithin(row[i], columns[i], at)
                                               : NumberWithin(row[i], columns[i], at));
        if (!(*values[0] > last))
            throw Refused{at + " does not lie above the frequency before it"};
        last = *values[0];
        rows.push_back(std::move(values));
    }
    return rows;
}

ChannelResult ChannelOf(const Json& c, const std::string& where, int32_t rate)
{
    ChannelResult r;
    // The bound on latency is an hour in samples at this rate, for example 3.6e6 / 1000 * 48000 =
    // 1.728e8 samples.
    const Bound latency{kMilliseconds.Most / 1000.0 * rate, " samples", kMilliseconds.Limit};
    r.LatencySamples = NumberWithin(Field(c, "latency_samples", where), latency, where + "latency_samples");
    // LatencyMs is not saved (ChannelJson writes only samples), so it is derived again from the
    // samples and the rate.
    r.LatencyMs = r.LatencySamples * 1000.0 / rate;
    r.LatencySpreadSamples =
        NumberWithin(Field(c, "latency_spread_samples", where), latency, where + "latency_spread_samples");
    r.GainDb = NumberWithin(Field(c, "gain_db", where), kLevel, where + "gain_db");
    const std::string polarity = TextOf(Field(c, "polarity", where), where + "polarity");
    if (polarity != "normal" && polarity != "inverted")
        throw Refused{where + "polarity is neither normal nor inverted"};
    r.Inverted = polarity == "inverted";
    for (const auto& row :
         Rows(Field(c, "response", where), where + "response", {kFrequency, kLevel, kPhase}, false))
        r.Response.push_back({*row[0], *row[1], *row[2]});
    if (r.Response.size() < 2)
        throw Refused{where + "response has fewer than two points"};
    for (const auto& row :
         Rows(Field(c, "spread", where), where + "spread", {kFrequency, kLevel, kLevel}, false))
        r.Spread.push_back({*row[0], *row[1], *row[2]});
    // The spread is optional as a whole: it is either empty or holds one row per response row.
    if (!r.Spread.empty() && r.Spread.size() != r.Response.size())
        throw Refused{where + "spread has not one point for each point of the response"};
    const Json& harmonics = ListOf(Field(c, "harmonics_db", where), where + "harmonics_db");
    if (harmonics.size() != kHarmonics)
        throw Refused{where + "harmonics_db does not hold the 2nd to 5th harmonics"};
    for (size_t k = 0; k < kHarmonics; ++k)
        r.HarmonicsDb[k] = OptionalWithin(harmonics[k], kLevel, where + "harmonics_db");
    // A harmonic is either measured or bounded, never both. A non-null bound at index k beside a
    // non-null measured level is refused.
    if (const Json* saved = Later(c, "harmonics_bound_db")) {
        const Json& bounds = ListOf(*saved, where + "harmonics_bound_db");
        if (bounds.size() != kHarmonics)
            throw Refused{where + "harmonics_bound_db does not hold the 2nd to 5th harmonics"};
        for (size_t k = 0; k < kHarmonics; ++k) {
            r.HarmonicsBoundDb[k] = OptionalWithin(bounds[k], kLevel, where + "harmonics_bound_db");
            if (r.HarmonicsBoundDb[k] && r.HarmonicsDb[k])
                throw Refused{where + "harmonics_bound_db bounds harmonic " +
                              std::to_string(k + kFirstHarmonic) + ", which harmonics_db measures"};
        }
    }
    r.ThdPercent = NumberWithin(Field(c, "thd_percent", where), kThd, where + "thd_percent");
    r.NoiseDbfs = NumberWithin(Field(c, "noise_dbfs", where), kLevel, where + "noise_dbfs");
    // dc_offset and drift_ppm are checked only for being finite numbers, with no Bound.
    if (const Json* saved = Later(c, "dc_offset"))
        r.DcOffset = NumberOf(*saved, where + "dc_offset");
    r.DriftPpm = NumberOf(Field(c, "drift_ppm", where), where + "drift_ppm");
    if (const Json* saved = Later(c, "drift_measured"))
        r.DriftMeasured = TruthOf(*saved, where + "drift_measured");
    r.ImpulseStartMs =
        NumberWithin(Field(c, "impulse_start_ms", where), kMilliseconds, where + "impulse_start_ms");
    for (const Json& v : ListOf(Field(c, "impulse", where), where + "impulse"))
        r.Impulse.push_back(NumberWithin(v, kLinear, where + "impulse"));
    // Distortion rows are Hz, one level per harmonic, then THD %, which is kHarmonics + 2 columns.
    // The rows of bounds lack the THD column, so one pop_back gives their layout.
    std::vector<Bound> columns(kHarmonics + 2, kLevel);
    columns.front() = kFrequency;
    columns.back() = kThd;
    const auto distortion = Rows(Field(c, "distortion", where), where + "distortion", columns, true);
    columns.pop_back();
    const auto bounds =
        Rows(Field(c, "distortion_bound_db", where), where + "distortion_bound_db", columns, true);
    // The two tables must pair row by row. Their frequencies are compared exactly, and both tables
    // have already passed the rising-frequency check in Rows.
    if (bounds.size() != distortion.size())
        throw Refused{where + "distortion_bound_db has not one row for each row of distortion"};
    for (size_t i = 0; i < distortion.size(); ++i) {
        DistortionPoint p;
        p.Hz = *distortion[i][0];
        if (*bounds[i][0] != p.Hz)
            throw Refused{where + "distortion_bound_db[" + std::to_string(i) + "] is for another frequency"};
        for (size_t k = 0; k < kHarmonics; ++k) {
            p.HarmonicsDb[k] = distortion[i][k + 1];
            p.BoundsDb[k] = bounds[i][k + 1];
        }
        // THD comes from a nullable column and may be empty for a row.
        p.ThdPercent = distortion[i][kHarmonics + 1];
        r.Distortion.push_back(p);
    }
    return r;
}

SavedMeasurement MeasurementOf(const Json& j)
{
    // Comparing the JSON value to a string means a format that is a number or a list fails this
    // test too, with the same reason.
    if (!j.is_object() || !j.contains("format") || j["format"] != kFormat)
        throw Refused{"it is no measurement saved by Orvana"};
    // Versions above kSavedFormatVersion are refused with both numbers quoted. Older versions are
    // read, with Later covering the fields they lack.
    const int32_t version = WholeOf(Field(j, "format_version", ""), "format_version", 1, 1000000);
    if (version > kSavedFormatVersion)
        throw Refused{"it was saved in format " + std::to_string(version) +
                      " by a newer version of Orvana; this one reads format " +
                      std::to_string(kSavedFormatVersion)};
    SavedMeasurement m;
    m.Name = TextOf(Field(j, "name", ""), "name");
    m.OutputDevice = TextOf(Field(j, "output_device", ""), "output_device");
    m.InputDevice = TextOf(Field(j, "input_device", ""), "input_device");
    m.Date = TextOf(Field(j, "date", ""), "date");
    m.Program = TextOf(Field(j, "program", ""), "program");

    const Json& s = Field(j, "settings", "");
    m.Settings.Rate = WholeOf(Field(s, "rate", "settings."), "settings.rate", kMinRate, kMaxRate);
    m.Settings.From = NumberOf(Field(s, "from_hz", "settings."), "settings.from_hz");
    m.Settings.To = NumberOf(Field(s, "to_hz", "settings."), "settings.to_hz");
    m.Settings.Length = NumberOf(Field(s, "length_s", "settings."), "settings.length_s");
    m.Settings.LevelDb = NumberOf(Field(s, "level_dbfs", "settings."), "settings.level_dbfs");
    m.Settings.Channels = WholeOf(Field(s, "channels", "settings."), "settings.channels", 1, 2);
    // Refused if CheckSettings finds a problem with the saved sweep settings, quoting its text.
    if (const auto problem = CheckSettings(m.Settings))
        throw Refused{"its settings make no test signal: " + *problem};

    const Json& o = Field(j, "analysis", "");
    m.Options.Smoothing = WholeOf(Field(o, "smoothing", "analysis."), "analysis.smoothing", 0, 48);
    m.Options.AWeighting = TruthOf(Field(o, "a_weighting", "analysis."), "analysis.a_weighting");
    m.Options.ReferenceHz =
        OptionalWithin(Field(o, "reference_hz", "analysis."), kFrequency, "analysis.reference_hz");

    const Json& r = Field(j, "result", "");
    Analysis& a = m.Result;
    // The analysis rate is not saved on its own; it is taken from the validated settings.
    a.Rate = m.Settings.Rate;
    a.ReferenceHz = NumberWithin(Field(r, "reference_hz", "result."), kFrequency, "result.reference_hz");
    a.Sweeps = WholeOf(Field(r, "sweeps", "result."), "result.sweeps", 1, 1000000);
    a.BalanceDb = OptionalWithin(Field(r, "balance_db", "result."), kLevel, "result.balance_db");
    a.PhaseDeg = OptionalWithin(Field(r, "phase_deg", "result."), kPhase, "result.phase_deg");
    const Json& channels = ListOf(Field(r, "channels", "result."), "result.channels");
    // The list of channels must match settings.channels. For example, two results with channels 1
    // are refused as "result.channels holds 2 results for 1 channel".
    if (channels.size() != static_cast<size_t>(m.Settings.Channels))
        throw Refused{"result.channels holds " + std::to_string(channels.size()) + " results for " +
                      std::to_string(m.Settings.Channels) +
                      (m.Settings.Channels == 1 ? " channel" : " channels")};
    for (size_t c = 0; c < channels.size(); ++c)
        a.Channels.push_back(ChannelOf(channels[c], "result.channels[" + std::to_string(c) + "].", a.Rate));
    // A missing or null devices field leaves a.Devices empty, matching SavedText, which writes
    // null when Devices is empty.
    if (const Json* devices = Later(r, "devices"); devices && !devices->is_null()) {
        Analysis::DeviceChannels d;
        d.Output = WholeOf(Field(*devices, "output_channels", "result.devices."),
                           "result.devices.output_channels", 1, kMaxDeviceChannels);
        d.Input = WholeOf(Field(*devices, "input_channels", "result.devices."),
                          "result.devices.input_channels", 1, kMaxDeviceChannels);
        d.Remixed = TruthOf(Field(*devices, "remixed", "result.devices."), "result.devices.remixed");
        a.Devices = d;
    }
    return m;
}

}  // namespace

// Formats the current time in UTC to the second with strftime. The 32-byte buffer holds the 20
// characters and the terminator.
std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string SavedText(const SavedMeasurement& m)
{
    const SweepSettings& s = m.Settings;
    const Analysis& a = m.Result;
    Json channels = Json::array();
    for (const ChannelResult& r : a.Channels)
        channels.push_back(ChannelJson(r));
    Json devices = nullptr;
    if (a.Devices)
        devices = {{"output_channels", a.Devices->Output},
                   {"input_channels", a.Devices->Input},
                   {"remixed", a.Devices->Remixed}};
    // nlohmann::json keeps object keys in a sorted map, so the written key order is alphabetical
    // rather than this listing's.
    const Json j = {{"format", kFormat},
                    {"format_version", kSavedFormatVersion},
                    {"name", m.Name},
                    {"program", m.Program},
                    {"date", m.Date},
                    {"output_device", m.OutputDevice},
                    {"input_device", m.InputDevice},
                    {"settings",
                     {{"rate", s.Rate},
                      {"from_hz", s.From},
                      {"to_hz", s.To},
                      {"length_s", s.Length},
                      {"level_dbfs", s.LevelDb},
                      {"channels", s.Channels}}},
                    {"analysis",
                     {{"smoothing", m.Options.Smoothing},
                      {"a_weighting", m.Options.AWeighting},
                      {"reference_hz", Number(m.Options.ReferenceHz)}}},
                    {"result",
                     {{"reference_hz", Number(a.ReferenceHz)},
                      {"sweeps", a.Sweeps},
                      {"balance_db", Number(a.BalanceDb)},
                      {"phase_deg", Number(a.PhaseDeg)},
                      {"channels", channels},
                      {"devices", devices}}}};
    // Names from devices may hold any bytes: replaced rather than refused.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

SavedRead ParseSaved(const std::string& text)
{
    SavedRead read;
    Json j;
    try {
        // A number too large for a double makes the parser throw out_of_range rather than
        // parse_error, so that case gets its own reason.
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        read.Error = "it is not JSON (it goes wrong at byte " + std::to_string(e.byte) + ")";
        return read;
    } catch (const Json::out_of_range&) {
        read.Error = "it holds a number too large for any measurement";
        return read;
    }
    try {
        read.Measurement = MeasurementOf(j);
    } catch (const Refused& r) {
        // On refusal Measurement stays empty and Error holds the reason; on success Error stays
        // empty.
        read.Error = r.Why;
    }
    return read;
}

SavedRead ReadSaved(const std::string& path)
{
    std::string bytes;
    // The file layer's error text is passed on unchanged as the reason.
    if (const FileResult result = ReadFileBytes(path, bytes); !result.Ok) {
        SavedRead read;
        read.Error = result.ErrorText;
        return read;
    }
    return ParseSaved(bytes);
}

std::string WriteSaved(const std::string& path, const SavedMeasurement& m)
{
    // The whole text is built before the file is touched, so a measurement that fails to serialise
    // never reaches ReplaceFileBytes.
    const FileResult result = ReplaceFileBytes(path, SavedText(m));
    return result.Ok ? std::string() : result.ErrorText;
}

}  // namespace orv::measure
