#pragma once
// What output and capture share of PipeWire: the library's start, the audio
// nodes of the graph (the output's sink list, the input's source and monitor
// list), what a stream of this process is called, and a stream's timing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pw_loop;
struct pw_stream;
struct pw_time;
struct spa_pod;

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

// The properties a stream of this process carries.
struct PipeWireStreamIdentity {
    std::string AppName;
    std::string IconName;
    std::string Description;  // which generator plays
    std::string NodeName;
};
PipeWireStreamIdentity StreamIdentity();

// A stream's graph time: the current cycle's CLOCK_MONOTONIC time and how
// long a frame takes between the stream and the device, both in
// nanoseconds; false when the graph has not told them. Safe on the data
// thread.
bool StreamTiming(pw_stream* stream, int64_t& nowNs, int64_t& delayNs);
// The same from the time the stream reported; false when it names no rate.
bool TimingOf(const pw_time& time, int64_t& nowNs, int64_t& delayNs);

// The raw audio format a stream offers the graph: its samples (an
// spa_audio_format), rate and channels, positioned mono, or front left and
// right then auxiliaries. Built into buffer, which must outlive its use.
const spa_pod* StreamFormatParam(uint32_t sampleFormat, uint32_t rate, uint32_t channels,
                                 uint8_t (&buffer)[1024]);

// Whether a PipeWire daemon serves this session: none (no socket to
// reach, where ALSA alone is right), one that takes the connection but does
// not answer within a few seconds (stopped or frozen), or one that answers.
enum class PipeWireDaemon { Absent, Silent, Answers };

// Asks the daemon for its audio sinks and sources, in its order; nodes is
// left alone unless it answers.
PipeWireDaemon AskPipeWireNodes(std::vector<PipeWireNode>& nodes);
// The same, true when it answered.
bool ListPipeWireNodes(std::vector<PipeWireNode>& nodes);

// What a sink or source offers the graph: the sample format it prefers as
// PipeWire names it ("F32P", "S16LE"), its resolution, rate and channels.
struct PipeWireNodeFormat {
    std::string Sample;
    int32_t Bits = 0;
    bool Float = false;
    int32_t Rate = 0;
    int32_t Channels = 0;
};

// The format of the node called nodeName, or of the default sink (sink
// true) or source when nodeName is empty; nothing when no daemon answers
// within a few seconds, or the node is not there or does not tell.
std::optional<PipeWireNodeFormat> QueryNodeFormat(const std::string& nodeName, bool sink);

}  // namespace orv
