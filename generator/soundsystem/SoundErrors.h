#pragma once
// The failures this program's backends name themselves, beside the sound
// systems' own codes (negative errno values and ALSA's SND_ERROR_ codes,
// none of them this low), with their texts.
#include <chrono>
#include <optional>
#include <string>

#include "generator/soundsystem/WaveTypes.h"

namespace orv {

// The longest a caller waits on a device's own thread (to open it, to carry
// out a command, to end a play-out cut short): a sound system that takes
// longer is given up, so it can never hold the window.
inline constexpr std::chrono::seconds kDeviceAnswerTime{3};

// The device did not answer within kDeviceAnswerTime.
inline constexpr WaveResult kDeviceNoAnswer = -1000000;
// No PipeWire daemon answers.
inline constexpr WaveResult kPipeWireNoDaemon = -1000001;
// The PipeWire daemon went away, or dropped the stream.
inline constexpr WaveResult kPipeWireLost = -1000002;
// The device played into or recorded from left the system (unplugged, or
// its sink removed).
inline constexpr WaveResult kDeviceRemoved = -1000003;

// The text of one of the codes above; nothing for any other code.
std::optional<std::string> SoundErrorText(WaveResult code);

}  // namespace orv
