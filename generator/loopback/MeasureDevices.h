#pragma once
// The devices a measurement can use, as a person picks them: PipeWire's
// sinks, sources and sinks' monitors when a daemon answers, otherwise
// ALSA's default and its cards' devices (ALSA's plug-ins are taken by name
// only); each with the name that tells it apart (PipeWire's node name,
// ALSA's PCM name) beside what it is called.
#include <optional>
#include <string>
#include <vector>

#include "generator/soundsystem/PipeWireGraph.h"
#include "measure/ServerGraph.h"

namespace orv::measure {

struct MeasureDevice {
    std::string Description;
    std::string Name;        // node name ("<sink>.monitor" for a monitor) or PCM name
    int Id = -1;             // the system service's device id; -1 the default
    bool Listed = true;      // false for what is no device (see IsDevicePcm), taken by name only
    bool GraphNode = false;  // PipeWire's, which can tell its format

    // What the device list shows, and what picks the device again.
    std::string Shown() const { return Description + " (" + Name + ")"; }
};

// PipeWire's nodes (nothing when no daemon answered) and ALSA's PCMs (names
// and descriptions as its hints give them), in the order the system
// services number their devices: PipeWire's first, then ALSA's.
struct DeviceSources {
    PipeWireDaemon Daemon = PipeWireDaemon::Absent;
    std::optional<std::vector<PipeWireNode>> Nodes;  // when it answered
    std::vector<std::string> AlsaNames;
    std::vector<std::string> AlsaDescriptions;
};

// PipeWire's nodes, when a daemon answers, and whether one does; the ALSA
// PCMs are the caller's to list, for playback or capture.
DeviceSources SystemDevices();

std::vector<MeasureDevice> MeasureOutputs(const DeviceSources& sources);
std::vector<MeasureDevice> MeasureInputs(const DeviceSources& sources);

// What orv-measure devices prints: "output: " and then "input: " before
// each listed device's Shown() (every device's with all), one line each,
// its control characters made visible so that no name moves the terminal or
// splits its line.
std::string DeviceListText(const DeviceSources& outputs, const DeviceSources& inputs, bool all = false);

// What a message says of a daemon that takes the connection but does not
// answer.
inline constexpr const char* kSilentDaemon = "the PipeWire daemon does not answer (stopped or frozen?)";

struct DevicePick {
    std::optional<MeasureDevice> Device;
    std::string Error;  // why none is picked
};

// The device `given` picks: its listed text, its name or, when no other
// has it, its description. kind is "output" or "input", for the message.
DevicePick PickDevice(const std::vector<MeasureDevice>& devices, const std::string& given,
                      const std::string& kind);

// What the sound server tells of the devices' formats: a PipeWire node's,
// or its default sink's or source's for a device not given (nothing) when
// a daemon answered the listing; nothing of ALSA's.
ServerGraph QueryGraph(const DeviceSources& sources, const std::optional<MeasureDevice>& output,
                       const std::optional<MeasureDevice>& input);

// The same of the devices picked from the system services' lists, each by
// its number there (-1 the default) and the name listed; nothing of a
// device that is not one of the server's nodes listed so.
ServerGraph QueryListedGraph(int outputId, const std::string& outputName, int inputId,
                             const std::string& inputName);

}  // namespace orv::measure
