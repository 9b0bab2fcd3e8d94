#pragma once
// A wave-in service whose one device "records" the raw bytes of a file, in
// the open format, then silence: a stand-in for a device whose input is
// known, like ALSA's file plugin on the playback side. It fills buffers as
// fast as they are queued and never overruns.
#include <string>
#include <vector>

#include "generator/audioin/WaveIn.h"

namespace orv {

class FileWaveIn : public WaveInService {
public:
    explicit FileWaveIn(std::string path) : path_(std::move(path)) {}

    // Device -1 and 0 are the file. Codes are negative errno values.
    WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                    std::unique_ptr<WaveInDevice>& device) override;
    std::string ErrorText(WaveResult code) const override;
    std::vector<std::string> DeviceNames() const override { return {path_}; }

private:
    std::string path_;
};

}  // namespace orv
