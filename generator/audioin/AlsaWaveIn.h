#pragma once
// The wave-in service on ALSA: each open device records on a thread of its
// own, the only one that touches the PCM.
#include <string>
#include <vector>

#include "generator/audioin/WaveIn.h"

namespace orv {

class AlsaWaveIn : public WaveInService {
public:
    // The capture PCMs of ALSA's name hints (what `arecord -L` lists).
    AlsaWaveIn();
    // Device k is pcmNames[k], described by its name.
    explicit AlsaWaveIn(std::vector<std::string> pcmNames);

    // -1 opens "default". Codes are ALSA's negative errno values.
    WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                    std::unique_ptr<WaveInDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override { return descriptions_; }
    const std::vector<std::string>& PcmNames() const { return pcmNames_; }

private:
    std::vector<std::string> pcmNames_;
    std::vector<std::string> descriptions_;
};

}  // namespace orv
