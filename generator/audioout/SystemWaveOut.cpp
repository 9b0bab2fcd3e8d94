/*
 * Presents PipeWire's sinks and ALSA's devices as one list. Ids below the PipeWire sink count go
 * to PipeWire, and the rest are shifted down to ALSA ids. PipeWire is used only if its daemon
 * answered. The default constructor asks again on each Open and DeviceNames call, while the
 * injecting constructor never does. last_ remembers which service opened last, so that ErrorText
 * reads codes from that service.
 */
#include "generator/audioout/SystemWaveOut.h"

#include "generator/soundsystem/PcmHints.h"

namespace orv {

namespace {

std::unique_ptr<PipeWireWaveOut> AnsweringPipeWire()
{
    auto pipewire = std::make_unique<PipeWireWaveOut>();
    return pipewire->Available() ? std::move(pipewire) : nullptr;
}

}  // namespace

SystemWaveOut::SystemWaveOut() : SystemWaveOut(AnsweringPipeWire(), std::make_unique<AlsaWaveOut>(), true) {}

SystemWaveOut::SystemWaveOut(std::unique_ptr<PipeWireWaveOut> pipewire, std::unique_ptr<AlsaWaveOut> alsa)
    : SystemWaveOut(std::move(pipewire), std::move(alsa), false)
{
}

SystemWaveOut::SystemWaveOut(std::unique_ptr<PipeWireWaveOut> pipewire, std::unique_ptr<AlsaWaveOut> alsa,
                             bool lookAgain)
    : pipewire_(std::move(pipewire)), lookAgain_(lookAgain), alsa_(std::move(alsa)), last_(alsa_.get())
{
}

void SystemWaveOut::LookForPipeWire() const
{
    // While the daemon has not answered, each call lists its nodes again.
    if (lookAgain_ && !pipewire_)
        pipewire_ = AnsweringPipeWire();
}

WaveResult SystemWaveOut::Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                               std::unique_ptr<WaveOutDevice>& device)
{
    LookForPipeWire();
    const int sinks = pipewire_ ? static_cast<int>(pipewire_->Sinks().size()) : 0;
    // With PipeWire present, every negative id goes to PipeWire. For example, with 2 sinks, id 3
    // becomes ALSA id 1.
    if (pipewire_ && deviceId < sinks) {
        last_ = pipewire_.get();
        return pipewire_->Open(deviceId, format, bufferBytes, receiver, device);
    }
    last_ = alsa_.get();
    // Negative ids reach ALSA unchanged only when PipeWire is absent.
    return alsa_->Open(deviceId < 0 ? deviceId : deviceId - sinks, format, bufferBytes, receiver, device);
}

std::string SystemWaveOut::ErrorText(WaveResult code) const
{
    return last_->ErrorText(code);
}

std::vector<std::string> SystemWaveOut::DeviceNames() const
{
    LookForPipeWire();
    std::vector<std::string> names = pipewire_ ? pipewire_->DeviceNames() : std::vector<std::string>{};
    for (std::string& name : alsa_->DeviceNames())
        names.push_back(std::move(name));
    return names;
}

bool SystemWaveOut::Listed(int deviceId) const
{
    const int sinks = pipewire_ ? static_cast<int>(pipewire_->Sinks().size()) : 0;
    // Listed does not look for PipeWire again. A PipeWire id counts when it is not negative. An
    // ALSA id counts only without PipeWire, and only when IsDevicePcm accepts its PCM name.
    if (deviceId < sinks)
        return deviceId >= 0;
    const std::vector<std::string>& pcms = alsa_->PcmNames();
    const auto k = static_cast<size_t>(deviceId - sinks);
    return !pipewire_ && k < pcms.size() && IsDevicePcm(pcms[k]);
}

}  // namespace orv
