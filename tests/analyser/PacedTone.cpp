#include "tests/analyser/PacedTone.h"

#include <poll.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "common/MonotonicClock.h"
#include "generator/audioin/CaptureDevice.h"

namespace orv::test {

namespace {

class PacedCapture final : public CaptureDevice {
public:
    PacedCapture(std::shared_ptr<PacedTone> tone, const WaveFormat& format, QObject* receiver)
        : CaptureDevice(format, receiver), tone_(std::move(tone))
    {
    }
    ~PacedCapture() override { Join(); }

private:
    WaveResult OpenSource() override { return format_.FormatTag == kFormatFloat ? kWaveOk : -EINVAL; }
    void CloseSource() override {}
    WaveResult StartSource() override
    {
        startNs_ = MonotonicNanoseconds();
        heard_ = 0;
        return kWaveOk;
    }
    void StopSource() override {}

    long ReadSource(uint8_t* dest, unsigned long frames, uint64_t&) override
    {
        const double rate = format_.SamplesPerSec;
        const auto due =
            static_cast<uint64_t>(static_cast<double>(MonotonicNanoseconds() - startNs_) * rate / 1e9);
        const uint64_t n = std::min<uint64_t>(frames, due > heard_ ? due - heard_ : 0);
        const double hz = tone_->Hz.load();
        const double level = tone_->LevelDbfs.load();
        if (hz != hz_ || level != level_) {
            if (hz_ != 0.0)
                tone_->ChangedAtNs.store(startNs_ +
                                         static_cast<int64_t>(static_cast<double>(heard_) * 1e9 / rate));
            hz_ = hz;
            level_ = level;
        }
        // A turning phasor: cheaper than a sine per sample, so that the
        // benchmark measures the analyser rather than its source.
        const double amplitude = std::pow(10.0, level / 20.0);
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * hz / rate);
        auto* out = reinterpret_cast<float*>(dest);
        for (uint64_t i = 0; i < n; ++i) {
            const auto v = static_cast<float>(amplitude * phasor_.imag());
            phasor_ *= step;
            for (uint16_t c = 0; c < format_.Channels; ++c)
                out[i * format_.Channels + c] = v;
        }
        phasor_ /= std::abs(phasor_);
        heard_ += n;
        return static_cast<long>(n);
    }

    long DropSource(uint64_t&) override { return 0; }

    void WaitSource(int wakeFd) override
    {
        // About a graph cycle, as a sound server delivers.
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, 1, 5);
    }

    const std::shared_ptr<PacedTone> tone_;
    int64_t startNs_ = 0;
    uint64_t heard_ = 0;
    std::complex<double> phasor_{1.0, 0.0};
    double hz_ = 0.0;
    double level_ = 0.0;
};

}  // namespace

analyser::InputOpener OpenPacedTone(std::shared_ptr<PacedTone> tone)
{
    return [tone](const WaveFormat& format, QObject* receiver, std::unique_ptr<WaveInDevice>& device) {
        const WaveResult code = LaunchCapture<PacedCapture>(device, tone, format, receiver);
        return code == kWaveOk ? std::string()
                               : "the paced tone does not open (" + std::to_string(code) + ")";
    };
}

}  // namespace orv::test
