#pragma once
// A live input recorded for a command line measurement: the device a name
// picks, and its samples handed on as they arrive, from the first that is
// not digital silence, with a call once a second and once at the end.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::measure {

inline constexpr double kLiveRate = 48000.0;
inline constexpr int kLiveChannels = 2;

struct LiveInputChoice {
    std::string Name;         // the node or PCM name, which calibrations are kept by
    std::string Description;  // what the capture opens it by
};

// The input `given` names; why not, when it names none. Needs the
// application object.
std::optional<std::string> PickLiveInput(const std::string& given, LiveInputChoice& choice);

struct LiveCalls {
    // Each new stretch, one vector per channel.
    std::function<void(const std::vector<std::vector<double>>&)> Samples;
    // Once a second and once at the end, with the seconds recorded; a
    // status other than 0 ends the recording with it.
    std::function<int(double seconds, bool last)> Line;
    // What a quit signal fails with; empty when it ends the recording with
    // the last line.
    std::string Interrupted;
};

// Records until `seconds` are recorded or a quit signal; the exit status. Fails when the input cannot be
// opened or gives nothing.
int RecordLive(const LiveInputChoice& input, std::optional<double> seconds, const LiveCalls& calls);

// A --seconds value: a number above 0 and at most 1000000.
std::optional<double> LiveSeconds(const std::string& text);

}  // namespace orv::measure
