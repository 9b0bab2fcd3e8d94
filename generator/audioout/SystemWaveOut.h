#pragma once
// The wave-out service of this machine: PipeWire's sinks when a PipeWire
// daemon answers (its default sink is then the default device), followed by
// ALSA's playback devices, which also serve machines without PipeWire.
#include <memory>
#include <string>
#include <vector>

#include "generator/audioout/AlsaWaveOut.h"
#include "generator/audioout/PipeWireWaveOut.h"

namespace orv {

class SystemWaveOut : public WaveOutService {
public:
    // Asks PipeWire and ALSA for their devices. While no PipeWire daemon
    // answers, each Open and each device listing look for one again: one
    // absent or frozen at start-up may answer later.
    SystemWaveOut();
    // pipewire may be null: ALSA alone.
    SystemWaveOut(std::unique_ptr<PipeWireWaveOut> pipewire, std::unique_ptr<AlsaWaveOut> alsa);

    bool UsesPipeWire() const { return pipewire_ != nullptr; }
    WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                    std::unique_ptr<WaveOutDevice>& device) override;
    // The text of the backend that gave the code, as of the last Open.
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override;
    bool Listed(int deviceId) const override;

private:
    SystemWaveOut(std::unique_ptr<PipeWireWaveOut> pipewire, std::unique_ptr<AlsaWaveOut> alsa,
                  bool lookAgain);
    void LookForPipeWire() const;

    // Found late, from a const listing too.
    mutable std::unique_ptr<PipeWireWaveOut> pipewire_;
    const bool lookAgain_;
    std::unique_ptr<AlsaWaveOut> alsa_;
    const WaveOutService* last_ = nullptr;
};

}  // namespace orv
