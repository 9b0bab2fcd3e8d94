/*
 * Builds the lists of outputs and inputs a measurement can pick from, prints them, finds the one a
 * person names, and asks PipeWire for a picked device's format. SystemDevices reads PipeWire's
 * nodes when a daemon answers and leaves the ALSA names to the caller. MeasureOutputs and
 * MeasureInputs turn nodes and ALSA names into MeasureDevice entries numbered in list order, nodes
 * first. PickDevice matches text against those entries. QueryGraph and QueryListedGraph hand the
 * picked devices to AskFormat, which asks only for graph nodes.
 */
#include "generator/loopback/MeasureDevices.h"

#include <string_view>

#include "common/PrintableText.h"
#include "generator/soundsystem/PcmHints.h"

namespace orv::measure {

namespace {

// ALSA's PCMs after the PipeWire nodes: the default and the cards' devices
// listed, the rest only taken by name.
void AddAlsa(const DeviceSources& sources, int first, std::vector<MeasureDevice>& devices)
{
    // Keyed on whether nodes were read at all, not on how many: with a node list, even an empty
    // one, no Default entry is added and every ALSA PCM is unlisted.
    const bool listed = !sources.Nodes;
    if (listed)
        devices.push_back({"Default", "default", -1, true});
    // Ids go on from first, so after three PipeWire sinks the first ALSA name gets Id 3. A name
    // without a description uses itself, and Shown() then gives "name (name)".
    for (size_t k = 0; k < sources.AlsaNames.size(); ++k) {
        const std::string& name = sources.AlsaNames[k];
        const std::string& description =
            k < sources.AlsaDescriptions.size() ? sources.AlsaDescriptions[k] : name;
        devices.push_back({description, name, first + static_cast<int>(k), listed && IsDevicePcm(name)});
    }
}

constexpr std::string_view kMonitor = ".monitor";

// Gives nothing when no nodes were read or the device is no graph node. A device not given is
// asked for with an empty name.
std::optional<ServerFormat> AskFormat(const DeviceSources& sources,
                                      const std::optional<MeasureDevice>& device, bool output)
{
    if (!sources.Nodes || (device && !device->GraphNode))
        return std::nullopt;
    std::string name = device ? device->Name : std::string();
    bool sink = output;
    // A monitor records what its sink plays, in the sink's format.
    if (!output && name.size() > kMonitor.size() &&
        name.compare(name.size() - kMonitor.size(), kMonitor.size(), kMonitor) == 0) {
        name.resize(name.size() - kMonitor.size());
        sink = true;
    }
    const std::optional<PipeWireNodeFormat> f = QueryNodeFormat(name, sink);
    if (!f)
        return std::nullopt;
    return ServerFormat{f->Sample, f->Bits, f->Float, f->Rate, f->Channels};
}

}  // namespace

DeviceSources SystemDevices()
{
    DeviceSources sources;
    std::vector<PipeWireNode> nodes;
    // A daemon that takes the connection but does not answer leaves Nodes empty, so the lists fall
    // back to ALSA as if no daemon ran.
    sources.Daemon = AskPipeWireNodes(nodes);
    if (sources.Daemon == PipeWireDaemon::Answers)
        sources.Nodes = std::move(nodes);
    return sources;
}

std::vector<MeasureDevice> MeasureOutputs(const DeviceSources& sources)
{
    std::vector<MeasureDevice> devices;
    int id = 0;
    // Sinks are numbered from 0 in node order, and the next free id is where ALSA's numbering
    // starts.
    for (const PipeWireNode& node : sources.Nodes.value_or(std::vector<PipeWireNode>{}))
        if (node.MediaClass == kAudioSink)
            devices.push_back({node.Description, node.Name, id++, true, true});
    AddAlsa(sources, id, devices);
    return devices;
}

std::vector<MeasureDevice> MeasureInputs(const DeviceSources& sources)
{
    std::vector<MeasureDevice> devices;
    int id = 0;
    // Copied once because it is walked twice: sources first, then one monitor per sink, named
    // after the node with ".monitor" added. With two sources and one sink, the monitor gets Id 2
    // and ALSA starts at 3.
    const std::vector<PipeWireNode> nodes = sources.Nodes.value_or(std::vector<PipeWireNode>{});
    for (const PipeWireNode& node : nodes)
        if (node.MediaClass == kAudioSource)
            devices.push_back({node.Description, node.Name, id++, true, true});
    for (const PipeWireNode& node : nodes)
        if (node.MediaClass == kAudioSink)
            devices.push_back(
                {"Monitor of " + node.Description, node.Name + std::string(kMonitor), id++, true, true});
    AddAlsa(sources, id, devices);
    return devices;
}

std::string DeviceListText(const DeviceSources& outputs, const DeviceSources& inputs, bool all)
{
    std::string text;
    for (const MeasureDevice& d : MeasureOutputs(outputs))
        if (all || d.Listed)
            text += "output: " + PrintableText(d.Shown()) + "\n";
    for (const MeasureDevice& d : MeasureInputs(inputs))
        if (all || d.Listed)
            text += "input: " + PrintableText(d.Shown()) + "\n";
    return text;
}

// An exact Shown() text or name wins at its first match in list order. A description counts only
// when a single device carries it. When two or more share it, the message offers the first two
// matching names; when none does, it says the device is unknown.
DevicePick PickDevice(const std::vector<MeasureDevice>& devices, const std::string& given,
                      const std::string& kind)
{
    for (const MeasureDevice& d : devices)
        if (given == d.Shown() || given == d.Name)
            return {d, {}};
    std::vector<const MeasureDevice*> described;
    for (const MeasureDevice& d : devices)
        if (given == d.Description)
            described.push_back(&d);
    if (described.size() == 1)
        return {*described.front(), {}};
    if (described.size() > 1)
        return {std::nullopt, std::to_string(described.size()) + " " + kind + " devices are described as \"" +
                                  given + "\": give its name, as " + described[0]->Name + " or " +
                                  described[1]->Name + " (see orv-measure devices)"};
    return {std::nullopt, "no " + kind + " device is named \"" + given + "\" (see orv-measure devices)"};
}

ServerGraph QueryGraph(const DeviceSources& sources, const std::optional<MeasureDevice>& output,
                       const std::optional<MeasureDevice>& input)
{
    return {AskFormat(sources, output, true), AskFormat(sources, input, false)};
}

ServerGraph QueryListedGraph(int outputId, const std::string& outputName, int inputId,
                             const std::string& inputName)
{
    const DeviceSources sources = SystemDevices();
    // The nodes come first in the services' lists, numbered alike; ALSA's
    // PCMs after them tell nothing.
    const auto listed = [](const std::vector<MeasureDevice>& devices, int id,
                           const std::string& name) -> std::optional<MeasureDevice> {
        // A negative id means the default and is asked for as no device. Any other id whose number
        // and description do not both match becomes an entry with GraphNode false, which AskFormat
        // answers with nothing rather than with the default's format.
        if (id < 0)
            return std::nullopt;
        for (const MeasureDevice& d : devices)
            if (d.Id == id && d.Description == name)
                return d;
        MeasureDevice unknown;
        unknown.GraphNode = false;
        return unknown;
    };
    return QueryGraph(sources, listed(MeasureOutputs(sources), outputId, outputName),
                      listed(MeasureInputs(sources), inputId, inputName));
}

}  // namespace orv::measure
