#pragma once
// Where the live analysis records from. An input is opened afresh each
// time, by its name, so that a device that vanished is found again when it
// returns.
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "generator/audioin/WaveIn.h"

namespace orv::analyser {

// Opens the input in format, its notifications going to receiver; gives
// what went wrong as a sentence, empty when device is open.
using InputOpener = std::function<std::string(const WaveFormat& format, QObject* receiver,
                                              std::unique_ptr<WaveInDevice>& device)>;

// The choice that records what the generator plays, as an input list shows it.
inline constexpr const char* kGeneratorInput = "What this generator plays";
// The system's default input, as the device lists show it.
inline constexpr const char* kDefaultDevice = "Default";

// The device named `name` among service's devices (kDefaultDevice: the
// default input). The service must outlive the opener.
InputOpener OpenByName(WaveInService& service, const std::string& name);

// The same among this machine's devices, listed anew at each open.
InputOpener OpenSystemInput(const std::string& name);

// The monitor of the sink that an output device, named as the output list
// shows it (kDefaultDevice: the default sink), plays into.
InputOpener OpenWhatPlays(const std::string& outputName);

}  // namespace orv::analyser
