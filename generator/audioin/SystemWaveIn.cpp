/*
 * Puts the PipeWire and ALSA backends behind one device numbering. Ids below the count of PipeWire
 * inputs go to PipeWire, and the ids after them go to ALSA, shifted down by that count. ErrorText
 * asks whichever backend took the last Open.
 */
#include "generator/audioin/SystemWaveIn.h"

#include "generator/soundsystem/PcmHints.h"

namespace orv {

SystemWaveIn::SystemWaveIn()
{
    auto pipewire = std::make_unique<PipeWireWaveIn>();
    if (pipewire->Available())
        pipewire_ = std::move(pipewire);
}

WaveResult SystemWaveIn::Open(int deviceId, const WaveFormat& format, QObject* receiver,
                              std::unique_ptr<WaveInDevice>& device)
{
    const int own = pipewire_ ? static_cast<int>(pipewire_->Inputs().size()) : 0;
    if (pipewire_ && deviceId < own) {
        last_ = pipewire_.get();
        return pipewire_->Open(deviceId, format, receiver, device);
    }
    last_ = &alsa_;
    // A -1 reaches here only without PipeWire and stays ALSA's default; otherwise with 3 PipeWire
    // inputs, id 5 opens ALSA device 2.
    return alsa_.Open(deviceId < 0 ? deviceId : deviceId - own, format, receiver, device);
}

std::string SystemWaveIn::ErrorText(WaveResult code) const
{
    return last_->ErrorText(code);
}

std::vector<std::string> SystemWaveIn::DeviceNames() const
{
    std::vector<std::string> names = pipewire_ ? pipewire_->DeviceNames() : std::vector<std::string>{};
    const std::vector<std::string> alsa = alsa_.DeviceNames();
    names.insert(names.end(), alsa.begin(), alsa.end());
    return names;
}

bool SystemWaveIn::Listed(int deviceId) const
{
    const int own = pipewire_ ? static_cast<int>(pipewire_->Inputs().size()) : 0;
    if (deviceId < own)
        return deviceId >= 0;
    const std::vector<std::string>& pcms = alsa_.PcmNames();
    const auto k = static_cast<size_t>(deviceId - own);
    // With PipeWire running, no ALSA device is listed; otherwise only PCMs that IsDevicePcm
    // accepts.
    return !pipewire_ && k < pcms.size() && IsDevicePcm(pcms[k]);
}

}  // namespace orv
