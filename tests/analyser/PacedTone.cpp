/*
 * PacedCapture is a CaptureDevice that makes a sine from shared PacedTone state. It releases
 * frames only in whole 1024-frame quanta as they fall due on the monotonic clock, counted from
 * StartSource. ReadSource gives out what is due but not yet heard, never more than requested, with
 * the same float on every channel. WaitSource sleeps until the next quantum is due or the wake
 * descriptor becomes readable. A change of frequency or level is noticed at read time, and it is
 * stamped with the time of the first frame heard at the new setting. OpenPacedTone returns an
 * opener that refuses while Removed is set and otherwise launches the capture.
 */
#include "tests/analyser/PacedTone.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <ctime>
#include <numbers>

#include "common/MonotonicClock.h"
#include "generator/audioin/CaptureDevice.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv::test {

namespace {

// The sound server's graph hands over what a device recorded once per
// quantum, PipeWire's default 1024 frames (21 ms at 48 kHz).
constexpr uint64_t kQuantumFrames = 1024;

class PacedCapture final : public CaptureDevice {
public:
    PacedCapture(std::shared_ptr<PacedTone> tone, const WaveFormat& format, QObject* receiver)
        : CaptureDevice(format, receiver), tone_(std::move(tone))
    {
    }
    ~PacedCapture() override { Join(); }

private:
    // Only float formats open; any other format returns -EINVAL.
    WaveResult OpenSource() override { return format_.FormatTag == kFormatFloat ? kWaveOk : -EINVAL; }
    void CloseSource() override {}
    WaveResult StartSource() override
    {
        // Resetting the clock origin and the heard count makes quanta count from this start.
        startNs_ = MonotonicNanoseconds();
        heard_ = 0;
        return kWaveOk;
    }
    void StopSource() override {}

    long ReadSource(uint8_t* dest, unsigned long frames, uint64_t&) override
    {
        // Removed is checked on each read, so unplugging fails a device that is already running.
        if (tone_->Removed.load())
            return kDeviceRemoved;
        const double rate = format_.SamplesPerSec;
        const uint64_t due = QuantaDone() * kQuantumFrames;
        // Example at 48 kHz: 50 ms after start, 2400 frames have passed, which is 2 quanta, so
        // 2048 frames are due. If 1024 have been heard and 4096 are asked for, n = 1024.
        const uint64_t n = std::min<uint64_t>(frames, due > heard_ ? due - heard_ : 0);
        const double hz = tone_->Hz.load();
        const double level = tone_->LevelDbfs.load();
        if (hz != hz_ || level != level_) {
            // hz_ starts at 0, so the first read only records the setting. A later change is
            // stamped at start plus heard frames in nanoseconds: 48000 frames heard at 48 kHz
            // gives start + 1e9.
            if (hz_ != 0.0)
                tone_->ChangedAtNs.store(startNs_ +
                                         static_cast<int64_t>(static_cast<double>(heard_) * 1e9 / rate));
            hz_ = hz;
            level_ = level;
        }
        // A turning phasor: cheaper than a sine per sample, so that the
        // benchmark measures the analyser rather than its source.
        const double amplitude = std::pow(10.0, level / 20.0);
        // The phasor turns by 2π·hz/rate per sample.
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * hz / rate);
        auto* out = reinterpret_cast<float*>(dest);
        for (uint64_t i = 0; i < n; ++i) {
            const auto v = static_cast<float>(amplitude * phasor_.imag());
            phasor_ *= step;
            for (uint16_t c = 0; c < format_.Channels; ++c)
                out[i * format_.Channels + c] = v;
        }
        // Normalising once per read stops rounding from drifting the amplitude away from 1.
        phasor_ /= std::abs(phasor_);
        heard_ += n;
        return static_cast<long>(n);
    }

    long DropSource(uint64_t&) override { return 0; }

    void WaitSource(int wakeFd) override
    {
        // Until the next quantum is due.
        const double rate = format_.SamplesPerSec;
        const int64_t due =
            startNs_ +
            static_cast<int64_t>(static_cast<double>((QuantaDone() + 1) * kQuantumFrames) * 1e9 / rate);
        // The due time is clamped to 0 when that quantum's time has already passed.
        const int64_t wait = std::max<int64_t>(due - MonotonicNanoseconds(), 0);
        const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        pollfd wake{wakeFd, POLLIN, 0};
        ::ppoll(&wake, 1, &timeout, nullptr);
    }

    // The quanta the graph has completed since the start.
    uint64_t QuantaDone() const
    {
        const double frames =
            static_cast<double>(MonotonicNanoseconds() - startNs_) * format_.SamplesPerSec / 1e9;
        // Truncation means a partly elapsed quantum is not counted.
        return static_cast<uint64_t>(frames) / kQuantumFrames;
    }

    const std::shared_ptr<PacedTone> tone_;
    int64_t startNs_ = 0;
    // heard_ counts the frames given out since StartSource. Frames due minus heard_ is what the
    // next read may deliver.
    uint64_t heard_ = 0;
    std::complex<double> phasor_{1.0, 0.0};
    double hz_ = 0.0;
    double level_ = 0.0;
};

}  // namespace

analyser::InputOpener OpenPacedTone(std::shared_ptr<PacedTone> tone)
{
    // Every device opened through this opener shares the one tone. An empty string means success;
    // otherwise the string says why the open failed.
    return [tone](const WaveFormat& format, QObject* receiver, std::unique_ptr<WaveInDevice>& device) {
        if (tone->Removed.load())
            return std::string("the paced tone is unplugged");
        const WaveResult code = LaunchCapture<PacedCapture>(device, tone, format, receiver);
        return code == kWaveOk ? std::string()
                               : "the paced tone does not open (" + std::to_string(code) + ")";
    };
}

}  // namespace orv::test
