#pragma once
// What the sound server tells of the graph a live measurement ran through:
// the format each device takes and the rate the graph ran at, against the
// format of the measurement's streams. A server that resamples, truncates
// or remixes the signal changes what is measured, without the recording
// showing why.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/Analysis.h"

namespace orv::measure {

struct ServerFormat {
    std::string Sample;  // as the server names it: "F32P", "S16LE"
    int32_t Bits = 0;
    bool Float = false;
    int32_t Rate = 0;
    int32_t Channels = 0;
};

struct ServerGraph {
    std::optional<ServerFormat> Output;
    std::optional<ServerFormat> Input;
    // What the graph's clock ran at while the streams played: a device's
    // format may say one rate while the graph is forced to another.
    std::optional<int32_t> Rate{};
};

// The devices' channels when the server told both, and whether it mixed
// the streams' channels to reach them.
std::optional<Analysis::DeviceChannels> DevicesOf(const ServerGraph& g, int32_t streamChannels);

// What the graph does to a stream of that format on each side, as parts of
// a sentence ("the output runs at 48000 Hz, the stream at 44100 Hz: the
// server resamples it"); empty when it takes the streams as they are.
std::vector<std::string> GraphChanges(const ServerGraph& g, const ServerFormat& stream);

// The level PipeWire's channel mixer adds, in dB, to a signal alike on every
// channel of the streams, out through the output and back from the input: a
// mono stream reaches each channel of a stereo sink whole, a mono capture
// takes a stereo source's channels at -3.01 dB each and sums them. Nothing
// when a device's channels are not told or the server mixes otherwise.
std::optional<double> MixGainDb(const ServerGraph& g, int32_t streamChannels);

// How far below its own levels a live run plays its signal so that the
// server's mix (MixGainDb) brings it back to them rather than past full
// scale; 0 when the mix adds nothing or is not known.
double HeadroomDb(const ServerGraph& g, int32_t streamChannels);

}  // namespace orv::measure
