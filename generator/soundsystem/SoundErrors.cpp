/*
 * Gives a sentence for each of this program's own failure codes; every other code, success and the
 * sound systems' own codes alike, gets nothing. The timeout text follows kDeviceAnswerTime.
 */
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

std::optional<std::string> SoundErrorText(WaveResult code)
{
    switch (code) {
        case kDeviceNoAnswer:
            return "The sound device did not answer within " + std::to_string(kDeviceAnswerTime.count()) +
                   " seconds.";
        case kPipeWireNoDaemon:
            return "The PipeWire sound server does not answer";
        case kPipeWireLost:
            return "The connection to the PipeWire sound server was lost";
        case kDeviceRemoved:
            return "The sound device was removed.";
        default:
            return std::nullopt;
    }
}

}  // namespace orv
