/*
 * Compares the audio server's graph, meaning the device at each end and an optional forced graph
 * rate, with the format of the measurement stream. GraphChanges lists, as sentences, where the
 * server resamples, cuts resolution or mixes channels. DevicesOf and MixGainDb give the device
 * channel counts and the level change from mixing, and give nothing unless both devices are known.
 * HeadroomDb turns a rise in level from mixing into headroom.
 */
#include "measure/ServerGraph.h"

#include <algorithm>
#include <cmath>

namespace orv::measure {

namespace {

// A float sample carries 24 bits of resolution.
int32_t ResolutionBits(const ServerFormat& f)
{
    return f.Float && f.Bits == 32 ? 24 : f.Bits;
}

std::string ChannelsText(int32_t n)
{
    return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

void Changes(std::vector<std::string>& out, const char* side, const ServerFormat& device,
             const ServerFormat& stream)
{
    const std::string s = side;
    if (device.Rate != stream.Rate)
        out.push_back("the " + s + " runs at " + std::to_string(device.Rate) + " Hz, the stream at " +
                      std::to_string(stream.Rate) + " Hz: the server resamples it");
    // A 32-bit float device counts as 24 bits, so it keeps a 24-bit integer stream whole but is
    // reported as cutting a 32-bit integer stream.
    if (ResolutionBits(device) < ResolutionBits(stream))
        out.push_back("the " + s + " takes " + device.Sample + ": the stream's " +
                      std::to_string(stream.Bits) + "-bit " + (stream.Float ? "float" : "integer") +
                      " samples are cut to " + std::to_string(device.Bits) + " bits");
    if (device.Channels != stream.Channels)
        out.push_back("the " + s + " has " + ChannelsText(device.Channels) + ", the stream " +
                      ChannelsText(stream.Channels) + ": the server mixes them");
}

// What a signal alike on the stream's channels gains in one direction:
// copied from one to two channels it keeps its level, summed from two at
// -3.01 dB each it rises by 3.01 dB.
std::optional<double> SideGainDb(int32_t from, int32_t to)
{
    if (from == to)
        return 0.0;
    if (from == 1 && to == 2)
        return 0.0;
    if (from == 2 && to == 1)
        return 20.0 * std::log10(std::sqrt(2.0));
    // Any other pair of counts, such as 2 to 6, is left unknown rather than guessed.
    return std::nullopt;
}

}  // namespace

std::optional<Analysis::DeviceChannels> DevicesOf(const ServerGraph& g, int32_t streamChannels)
{
    if (!g.Output || !g.Input)
        return std::nullopt;
    Analysis::DeviceChannels d;
    d.Output = g.Output->Channels;
    d.Input = g.Input->Channels;
    // Remixed is set whenever either device's channel count differs from the stream's, for example
    // a stereo stream through a 6-channel output.
    d.Remixed = d.Output != streamChannels || d.Input != streamChannels;
    return d;
}

std::vector<std::string> GraphChanges(const ServerGraph& g, const ServerFormat& stream)
{
    std::vector<std::string> out;
    if (g.Output)
        Changes(out, "output", *g.Output, stream);
    if (g.Input)
        Changes(out, "input", *g.Input, stream);
    // A graph forced to a rate of its own resamples streams and devices that
    // both run at another.
    const bool devicesSay =
        (g.Output && g.Output->Rate != stream.Rate) || (g.Input && g.Input->Rate != stream.Rate);
    // Reported only when no device line has already named a rate mismatch, so the same resampling
    // is not told twice.
    if (g.Rate && *g.Rate != stream.Rate && !devicesSay)
        out.push_back("the graph runs at " + std::to_string(*g.Rate) + " Hz, the stream at " +
                      std::to_string(stream.Rate) + " Hz: the server resamples it");
    return out;
}

std::optional<double> MixGainDb(const ServerGraph& g, int32_t streamChannels)
{
    if (!g.Output || !g.Input)
        return std::nullopt;
    const std::optional<double> out = SideGainDb(streamChannels, g.Output->Channels);
    const std::optional<double> in = SideGainDb(g.Input->Channels, streamChannels);
    // One unknown direction makes the whole mix unknown rather than half-counted.
    if (!out || !in)
        return std::nullopt;
    return *out + *in;
}

// Only a rise needs headroom. A stereo input summed into a mono stream gives 0 + 3.01 = 3.01 dB,
// while a zero or unknown gain gives 0.
double HeadroomDb(const ServerGraph& g, int32_t streamChannels)
{
    return std::max(MixGainDb(g, streamChannels).value_or(0.0), 0.0);
}

}  // namespace orv::measure
