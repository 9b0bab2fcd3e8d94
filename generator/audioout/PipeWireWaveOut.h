#pragma once
// The wave-out service on PipeWire. Each open device is one playback stream
// on a connection of its own. Written buffers are copied into a ring ahead
// of the graph, on the writer's thread and from a timer on the connection's
// thread; the stream's process callback, on PipeWire's data thread, only
// copies from that ring. A buffer is handed back once the graph has read
// it (see PipeWireStream).
//
// Linking a new stream into the graph takes the session manager tens of
// milliseconds. So a stream that ended cleanly stays in the graph, linked
// and playing silence, for a standby time, and the next open for the same
// sink and format takes it up: that ON plays within a graph cycle or two.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "generator/audioout/WaveOut.h"
#include "generator/soundsystem/PipeWireGraph.h"

namespace orv {

class PipeWireStream;

// How long a stream waits in the graph for the next open.
inline constexpr std::chrono::milliseconds kStandbyTime{10000};

class PipeWireWaveOut : public WaveOutService {
public:
    // Asks the daemon for its audio sinks; Available() says whether it
    // answered. A stream waits `standby` for the next open (0: it leaves
    // the graph once played out).
    explicit PipeWireWaveOut(std::chrono::milliseconds standby = kStandbyTime);
    ~PipeWireWaveOut() override;

    bool Available() const { return available_; }
    // -1 plays to the default sink, k to Sinks()[k].
    WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                    std::unique_ptr<WaveOutDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override;
    const std::vector<PipeWireNode>& Sinks() const { return sinks_; }

private:
    friend class PipeWireDevice;
    // A device is done with its stream (on the thread that opens them).
    void Keep(std::unique_ptr<PipeWireStream> stream);

    bool available_ = false;
    std::vector<PipeWireNode> sinks_;
    const std::chrono::milliseconds standby_;
    std::unique_ptr<PipeWireStream> resting_;
};

// What an open device has seen of the graph, for measurements.
struct PipeWireTiming {
    int64_t FirstSampleNs = 0;  // CLOCK_MONOTONIC time of the first audible frame, 0 before it
    uint64_t Underruns = 0;    // graph cycles that found the ring short, or skipped the stream, while audible
    uint64_t Skipped = 0;      // of those, the ones that skipped it: the graph's lateness, not the ring's
    uint32_t CycleFrames = 0;  // the graph's last cycle that pulled the stream, in frames at the graph's rate
    uint32_t GraphRate = 0;    // the rate, in Hz, the graph's clock ran that cycle at; 0 before
};

// False when device was not opened by PipeWireWaveOut.
bool PipeWireTimingOf(const WaveOutDevice& device, PipeWireTiming& out);

}  // namespace orv
