#pragma once
// Which of ALSA's PCMs a device list shows: of the name hints ALSA gives,
// those of one direction, and of those the devices that play or record,
// not ALSA's plug-ins, helpers and second routes to the same device.
#include <string>
#include <vector>

namespace orv {

// One of ALSA's PCM name hints, as snd_device_name_hint gives it.
struct PcmHint {
    std::string Name;         // NAME: what opens it
    std::string Description;  // DESC, one or more lines
    std::string Ioid;         // IOID: "Output", "Input", or empty for both
};

// The hints that play (capture false) or record, in ALSA's order: a hint
// whose IOID names only the other direction is left out.
std::vector<PcmHint> PcmsOf(const std::vector<PcmHint>& hints, bool capture);

// The first line of a hint's description, its name where it has none.
std::string ShortDescription(const PcmHint& hint);

// Whether the PCM is a card's device with every conversion
// (plughw:CARD=...,DEV=...), which takes any format: one entry per device
// that plays or records. ALSA's plug-ins (null, rate converters, mixers),
// its routes to sound servers (pulse, pipewire, jack, oss), and its other
// routes to the same devices (hw, default, sysdefault, front, surround,
// hdmi, iec958, dmix, dsnoop) are none.
bool IsDevicePcm(const std::string& name);

}  // namespace orv
