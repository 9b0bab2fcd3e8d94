#pragma once
// A measurement's hold on the devices it plays through and records from,
// seen by every process of this user: a lock file per device in the
// user's runtime folder, held while the measurement runs and let go by the
// system when the process ends however it ends.
#include <optional>
#include <string>
#include <vector>

namespace orv::measure {

class DeviceClaim {
public:
    DeviceClaim() = default;
    DeviceClaim(const DeviceClaim&) = delete;
    DeviceClaim& operator=(const DeviceClaim&) = delete;
    ~DeviceClaim();

    // Claims each device (its kind and name, as "output" and "Built-in
    // Audio"; an empty name is the default) for the measurement `what`; nothing on success, else why not,
    // naming the measurement that holds it. All or none are held.
    std::optional<std::string> Claim(const std::vector<std::pair<std::string, std::string>>& devices,
                                     const std::string& what);
    // Lets go of every device held.
    void Release();
    // The measurement that holds the device, if one does.
    static std::optional<std::string> Holder(const std::string& kind, const std::string& name);

private:
    std::vector<int> fds_;
};

}  // namespace orv::measure
