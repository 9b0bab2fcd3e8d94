/*
 * Makes the openers that LiveCapture calls on each attempt, each a closure that looks the input up
 * by name at call time. OpenNamed turns a name into its index in the service's device list, or -1
 * for the default, and gives the service's error text or an empty string. OpenByName keeps its
 * service by reference. OpenSystemInput and OpenWhatPlays build a fresh SystemWaveIn on each call,
 * so a device that returns is listed again.
 */
#include "generator/analyser/LiveInput.h"

#include <algorithm>

#include "generator/audioin/SystemWaveIn.h"

namespace orv::analyser {

namespace {

std::string OpenNamed(WaveInService& service, const std::string& name, const WaveFormat& format,
                      QObject* receiver, std::unique_ptr<WaveInDevice>& device)
{
    // -1 asks the service for its default input.
    int id = -1;
    if (name != kDefaultDevice) {
        const std::vector<std::string> names = service.DeviceNames();
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end())
            return "there is no input named \"" + name + "\"";
        // Devices are opened by their position in the list that DeviceNames gave.
        id = static_cast<int>(it - names.begin());
    }
    const WaveResult code = service.Open(id, format, receiver, device);
    return code == kWaveOk ? std::string() : service.ErrorText(code);
}

}  // namespace

InputOpener OpenByName(WaveInService& service, const std::string& name)
{
    // Only the reference to service is kept, so the service must outlive every call of the opener.
    return
        [&service, name](const WaveFormat& format, QObject* receiver, std::unique_ptr<WaveInDevice>& device) {
            return OpenNamed(service, name, format, receiver, device);
        };
}

InputOpener OpenSystemInput(const std::string& name)
{
    return [name](const WaveFormat& format, QObject* receiver, std::unique_ptr<WaveInDevice>& device) {
        // A new service on each call lists the devices as they are now.
        SystemWaveIn service;
        return OpenNamed(service, name, format, receiver, device);
    };
}

InputOpener OpenWhatPlays(const std::string& outputName)
{
    return [outputName](const WaveFormat& format, QObject* receiver, std::unique_ptr<WaveInDevice>& device) {
        SystemWaveIn service;
        if (outputName == kDefaultDevice) {
            if (!service.PipeWire())
                return std::string("only the PipeWire sound server lets the default output be recorded");
            const WaveResult code = service.PipeWire()->OpenNode({{}, true, {}}, format, receiver, device);
            return code == kWaveOk ? std::string() : service.PipeWire()->ErrorText(code);
        }
        // Other outputs are recorded through the input listed as "Monitor of" their name, e.g.
        // "Monitor of Speakers" for "Speakers".
        const std::string monitor = "Monitor of " + outputName;
        const std::vector<std::string> names = service.DeviceNames();
        // Checked here so that the error names the output rather than its monitor.
        if (std::find(names.begin(), names.end(), monitor) == names.end())
            return "the output \"" + outputName + "\" has no monitor to record";
        return OpenNamed(service, monitor, format, receiver, device);
    };
}

}  // namespace orv::analyser
