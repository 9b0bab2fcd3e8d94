#pragma once
// The audio nodes of the PipeWire graph, as the output's sink list and the
// input's source and monitor list both need them, and what else the output
// and the input share of PipeWire.
#include <cstdint>
#include <string>
#include <vector>

struct pw_loop;
struct pw_stream;

namespace orv {

struct PipeWireNode {
    std::string Name;         // node.name, what a stream targets
    std::string MediaClass;   // "Audio/Sink", "Audio/Source"
    std::string Description;  // what a device list shows
};

inline constexpr const char* kAudioSink = "Audio/Sink";
inline constexpr const char* kAudioSource = "Audio/Source";

// pw_init, once per process; every connection calls it first.
void InitPipeWire();

// A stream's graph time: the current cycle's CLOCK_MONOTONIC time and how
// long a frame takes between the stream and the device, both in
// nanoseconds; false when the graph has not told them. Safe on the data
// thread.
bool StreamTiming(pw_stream* stream, int64_t& nowNs, int64_t& delayNs);

// Makes a running loop's thread real-time at priority, from any other
// thread; a loop not running yet stays as it is.
void RaiseLoop(pw_loop* loop, int priority);

// Asks the daemon for its audio sinks and sources, in its order; false when
// no daemon answers within a few seconds, and then nodes is left alone.
bool ListPipeWireNodes(std::vector<PipeWireNode>& nodes);

}  // namespace orv
