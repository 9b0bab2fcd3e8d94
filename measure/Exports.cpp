/*
 * Formats a measurement for export: its impulse responses as float WAVE bytes through
 * FloatWaveBytes, and caption lines that state its name, devices, sweep settings and each
 * channel's latency and gain. Numbers are written with std::to_chars, so the locale never changes
 * the decimal point.
 */
#include "measure/Exports.h"

#include <algorithm>
#include <charconv>

#include "measure/WaveData.h"

namespace orv::measure {

namespace {

// Fixed decimals with a point whatever the locale, and a sign on request.
std::string Fixed(double v, int decimals, bool sign = false)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr;
    std::string out(text, end);
    // A value that rounds to zero, such as -0.001 at two decimals, would print "-0.00"; the sign
    // is dropped so that it reads "0.00", or "+0.00" when a sign is asked for.
    if (out.find_first_not_of("-0.") == std::string::npos)
        out = out.front() == '-' ? out.substr(1) : out;
    return sign && out.front() != '-' ? "+" + out : out;
}

// The shortest text that reads back to the same double: 20.0 gives "20".
std::string Shortest(double v)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string DeviceName(const std::string& name)
{
    // An empty name stands for the default device.
    return name.empty() ? "the default" : "\"" + name + "\"";
}

}  // namespace

std::optional<std::string> ImpulseWave(const Analysis& a)
{
    // The file is as long as the longest impulse; shorter channels are padded with zeros.
    size_t frames = 0;
    for (const ChannelResult& r : a.Channels)
        frames = std::max(frames, r.Impulse.size());
    if (frames == 0 || a.Rate <= 0)
        return std::nullopt;
    const size_t channels = a.Channels.size();
    // Samples are interleaved frame by frame: sample i of channel c sits at i × channels + c.
    std::vector<float> samples(frames * channels, 0.0f);
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < a.Channels[c].Impulse.size(); ++i)
            samples[i * channels + c] = static_cast<float>(a.Channels[c].Impulse[i]);
    return FloatWaveBytes(a.Rate, static_cast<int32_t>(channels), samples);
}

std::vector<std::string> CaptionLines(const SavedMeasurement& m)
{
    const SweepSettings& s = m.Settings;
    const Analysis& a = m.Result;
    std::vector<std::string> lines;
    // The first line names the measurement, or "Measurement" when it has no name.
    lines.push_back((m.Name.empty() ? std::string("Measurement") : m.Name) + ", " + m.Date + ", Orvana " +
                    m.Program);
    lines.push_back("Output " + DeviceName(m.OutputDevice) + ", input " + DeviceName(m.InputDevice));
    lines.push_back(
        "Sweep " + Shortest(s.From) + " Hz to " + Shortest(s.To) + " Hz, " + Shortest(s.Length) + " s, " +
        Shortest(s.LevelDb) + " dBFS, " + std::to_string(s.Rate) + " Hz, " +
        (s.Channels == 1 ? "1 channel" : "2 channels") + "; smoothing " +
        (m.Options.Smoothing > 0 ? "1/" + std::to_string(m.Options.Smoothing) + " octave" : "none") +
        (a.Sweeps > 1 ? "; " + std::to_string(a.Sweeps) + " sweeps averaged" : ""));
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        const ChannelResult& r = a.Channels[c];
        lines.push_back(
            (a.Channels.size() > 1 ? "Channel " + std::to_string(c + 1) + ": latency " : "Latency ") +
            Fixed(r.LatencySamples, 2) + " samples (" + Fixed(r.LatencyMs, 3) + " ms), gain " +
            Fixed(r.GainDb, 2, true) + " dB at " + Shortest(a.ReferenceHz) + " Hz" +
            (r.Inverted ? ", polarity inverted" : ""));
    }
    return lines;
}

}  // namespace orv::measure
