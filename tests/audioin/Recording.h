#pragma once
// What the recording tests share: a receiver of the wave-in notifications,
// formats, owned buffers kept queued on a device, and the check of a
// recorded tone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "generator/audioin/WaveIn.h"

namespace orv::test {

class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        ReceiveHandOver();
        if (e->type() != WaveInEvent::EventType())
            return QObject::event(e);
        const auto* w = static_cast<WaveInEvent*>(e);
        events.push_back(w->What);
        if (w->What == WaveInNotification::Data)
            data.push_back(w->Header);
        if (w->What == WaveInNotification::Overrun)
            lost += std::max<uint64_t>(w->Lost, 1);
        if (w->What == WaveInNotification::Failure)
            failure = w->Code;
        return true;
    }
    int Count(WaveInNotification what) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }
    std::vector<WaveInNotification> events;
    std::vector<WaveHeader*> data;
    uint64_t lost = 0;
    WaveResult failure = kWaveOk;
};

inline WaveFormat Format(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate)
{
    WaveFormat f;
    f.FormatTag = tag;
    f.Channels = channels;
    f.BitsPerSample = bits;
    f.SamplesPerSec = rate;
    f.BlockAlign = static_cast<uint16_t>(bits / 8 * channels);
    f.AvgBytesPerSec = f.BlockAlign * rate;
    return f;
}

struct Buffer {
    explicit Buffer(uint32_t length) : bytes(length)
    {
        header.Data = bytes.data();
        header.BufferLength = length;
    }
    std::vector<uint8_t> bytes;
    WaveHeader header;
};

// Keeps count buffers of frames each queued on a stereo device and gathers
// what comes back, in full scale (-1 to 1), whatever the sample format.
class Collector {
public:
    Collector(WaveInDevice& device, Receiver& receiver, int count, uint32_t frames,
              uint16_t formatTag = kFormatFloat)
        : device_(device), receiver_(receiver), float_(formatTag == kFormatFloat)
    {
        const uint32_t frameBytes = float_ ? 8 : 4;
        for (int i = 0; i < count; ++i) {
            buffers_.push_back(std::make_unique<Buffer>(frames * frameBytes));
            device.AddBuffer(&buffers_.back()->header);
        }
    }
    // Takes what came back and queues those buffers again.
    void Take()
    {
        for (; seen_ < receiver_.data.size(); ++seen_) {
            WaveHeader* h = receiver_.data[seen_];
            const uint32_t samples = h->BytesRecorded / (float_ ? 4 : 2);
            for (uint32_t i = 0; i < samples; ++i) {
                double v;
                if (float_) {
                    float f;
                    std::memcpy(&f, h->Data + 4 * i, 4);
                    v = f;
                } else {
                    int16_t s;
                    std::memcpy(&s, h->Data + 2 * i, 2);
                    v = s / 32768.0;
                }
                (i % 2 ? right_ : left_).push_back(v);
            }
            device_.AddBuffer(h);
        }
    }
    size_t Frames() const { return left_.size(); }
    const std::vector<double>& Left() const { return left_; }

private:
    WaveInDevice& device_;
    Receiver& receiver_;
    const bool float_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    size_t seen_ = 0;
    std::vector<double> left_;
    std::vector<double> right_;
};

// What is wrong with one second of a sine at hz and dbfs, or nothing: its
// length, its frequency (zero crossings), a gap (a 1 kHz sine is near zero
// for at most a frame or two) and its peak level.
inline std::string WholeToneFault(const std::vector<double>& samples, uint32_t rate, double hz, double dbfs)
{
    const auto loud = [](double v) { return std::fabs(v) > 0.03; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return "nothing recorded";
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    int crossings = 0;
    int quiet = 0;
    int longestQuiet = 0;
    double peak = 0;
    for (auto it = first + 1; it < last; ++it) {
        crossings += (*(it - 1) < 0) != (*it < 0);
        quiet = std::fabs(*it) < 0.0015 ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
        peak = std::max(peak, std::fabs(*it));
    }
    std::ostringstream fault;
    const auto length = static_cast<double>(last - first);
    if (std::fabs(length - rate) > rate / 100.0)
        fault << "the tone lasts " << length << " frames; ";
    if (std::abs(crossings - 2 * hz) > 4)
        fault << crossings << " zero crossings; ";
    if (longestQuiet > 2)
        fault << "a gap of " << longestQuiet << " frames in the tone; ";
    if (std::fabs(20 * std::log10(peak) - dbfs) > 0.2)
        fault << "peak " << 20 * std::log10(peak) << " dBFS; ";
    return fault.str();
}

}  // namespace orv::test
