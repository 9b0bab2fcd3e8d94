#pragma once
// The wave-in service on PipeWire: each open device is one capture stream
// on a connection of its own. The stream's process callback, on PipeWire's
// thread, only copies into a ring; the device's own thread empties the ring
// into the queued buffers and posts the notifications.
#include <string>
#include <vector>

#include "generator/audioin/WaveIn.h"

namespace orv {

struct PipeWireInput {
    std::string Target;       // node.name of a source, or of a sink for its monitor
    bool Monitor = false;     // record what the sink plays
    std::string Description;  // what a device list shows
};

class PipeWireWaveIn : public WaveInService {
public:
    // Asks the daemon for its sources and sinks; Available() says whether it
    // answered.
    PipeWireWaveIn();

    bool Available() const { return available_; }
    // -1 records the default source; k records Inputs()[k]: the sources
    // first, then each sink's monitor.
    WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                    std::unique_ptr<WaveInDevice>& device) override;
    // Records a node by name, a sink's monitor when monitor is set.
    WaveResult OpenNode(const PipeWireInput& input, const WaveFormat& format, QObject* receiver,
                        std::unique_ptr<WaveInDevice>& device);
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override;
    const std::vector<PipeWireInput>& Inputs() const { return inputs_; }

private:
    bool available_ = false;
    std::vector<PipeWireInput> inputs_;
};

}  // namespace orv
