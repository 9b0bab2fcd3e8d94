#include "measure/ServerGraph.h"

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
    if (ResolutionBits(device) < ResolutionBits(stream))
        out.push_back("the " + s + " takes " + device.Sample + ": the stream's " +
                      std::to_string(stream.Bits) + "-bit " + (stream.Float ? "float" : "integer") +
                      " samples are cut to " + std::to_string(device.Bits) + " bits");
    if (device.Channels != stream.Channels)
        out.push_back("the " + s + " has " + ChannelsText(device.Channels) + ", the stream " +
                      ChannelsText(stream.Channels) + ": the server mixes them");
}

}  // namespace

std::optional<Analysis::DeviceChannels> DevicesOf(const ServerGraph& g, int32_t streamChannels)
{
    if (!g.Output || !g.Input)
        return std::nullopt;
    Analysis::DeviceChannels d;
    d.Output = g.Output->Channels;
    d.Input = g.Input->Channels;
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
    return out;
}

}  // namespace orv::measure
