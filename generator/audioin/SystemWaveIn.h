#pragma once
// The wave-in service of this machine: PipeWire's sources and sink monitors
// when a PipeWire daemon answers (its default source is then the default
// device), followed by ALSA's capture devices, which also serve machines
// without PipeWire.
#include <memory>
#include <string>
#include <vector>

#include "generator/audioin/AlsaWaveIn.h"
#include "generator/audioin/PipeWireWaveIn.h"

namespace orv {

class SystemWaveIn : public WaveInService {
public:
    SystemWaveIn();

    bool UsesPipeWire() const { return pipewire_ != nullptr; }
    PipeWireWaveIn* PipeWire() const { return pipewire_.get(); }
    WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                    std::unique_ptr<WaveInDevice>& device) override;
    // The text of the backend that gave the code, as of the last Open.
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override;
    bool Listed(int deviceId) const override;

private:
    std::unique_ptr<PipeWireWaveIn> pipewire_;
    AlsaWaveIn alsa_;
    const WaveInService* last_ = &alsa_;
};

}  // namespace orv
