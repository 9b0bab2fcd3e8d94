#pragma once
// The fake devices wired into a loop: what the output plays enters the
// recording once the output has closed, through the model, Delay frames
// after where the recording stood when the output opened. With Clocks the
// output reports that delay, as a real device does; without, a run cannot
// know it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "generator/audioin/FakeWaveIn.h"
#include "generator/audioout/FakeWaveOut.h"

namespace orv::test {

class FakeLoop {
public:
    using Model = std::function<std::vector<double>(const std::vector<double>&)>;

    FakeLoop(FakeWaveOut& out, FakeWaveIn& in, int32_t rate, int32_t channels, Model model)
        : out_(out), in_(in), rate_(rate), channels_(static_cast<size_t>(channels)), model_(std::move(model)) {}

    // Moves the devices on by one step; false when neither had anything to do.
    bool Step() {
        if (out_.IsOpen()) {
            if (out_.OpenCount() != opens_) {
                opens_ = out_.OpenCount();
                start_ = static_cast<int64_t>(in_.RecordedFrames()) + Delay;
                // A server's first pairing may come before its timing settles.
                if (Clocks && SettlingClock)
                    out_.SetClock(StreamClock{0, Nanoseconds(start_ + 5000)});
                else if (Clocks)
                    out_.SetClock(StreamClock{2400, Nanoseconds(start_ + 2400)});
                return true;
            }
            // A stalled output's input still records, once more at least.
            if (OutputStalls) {
                in_.CompleteOne();
                return false;
            }
            const bool played = out_.CompleteOne();
            // A pairing later in the stream, as a running device gives.
            if (Clocks) out_.SetClock(StreamClock{2400, Nanoseconds(start_ + 2400)});
            return played;
        }
        if (opens_ > fedOpens_) {
            fedOpens_ = opens_;
            Feed();
            return true;
        }
        return !InputStalls && in_.CompleteOne();
    }

    // The input's clock, for runs that pair both devices' clocks.
    void StartInputClock() { in_.SetClock(StreamClock{0, kEpoch}); }

    bool Clocks = true;
    bool SettlingClock = false;
    // A device that stops answering: nothing more is played or recorded.
    bool OutputStalls = false;
    bool InputStalls = false;
    int64_t Delay = 1234;

private:
    static constexpr int64_t kEpoch = 5'000'000'000;

    int64_t Nanoseconds(int64_t frames) const { return kEpoch + frames * 1'000'000'000 / rate_; }

    // What the last open played, through the model, into the recording.
    void Feed() {
        std::vector<float> played;
        for (size_t i = written_; i < out_.Written().size(); ++i) {
            const std::vector<uint8_t>& bytes = out_.Written()[i];
            const size_t at = played.size();
            played.resize(at + bytes.size() / sizeof(float));
            std::memcpy(played.data() + at, bytes.data(), bytes.size() / sizeof(float) * sizeof(float));
        }
        written_ = out_.Written().size();
        const size_t frames = played.size() / channels_;
        std::vector<float> heard(played.size());
        for (size_t c = 0; c < channels_; ++c) {
            std::vector<double> x(frames);
            for (size_t i = 0; i < frames; ++i) x[i] = played[i * channels_ + c];
            const std::vector<double> y = model_(x);
            for (size_t i = 0; i < frames; ++i) heard[i * channels_ + c] = static_cast<float>(y[i]);
        }
        const auto recorded = static_cast<int64_t>(in_.RecordedFrames());
        std::vector<uint8_t> bytes(static_cast<size_t>(start_ - recorded) * channels_ * sizeof(float), 0);
        const size_t at = bytes.size();
        bytes.resize(at + heard.size() * sizeof(float));
        std::memcpy(bytes.data() + at, heard.data(), heard.size() * sizeof(float));
        in_.Feed(bytes);
    }

    FakeWaveOut& out_;
    FakeWaveIn& in_;
    int32_t rate_;
    size_t channels_;
    Model model_;
    int opens_ = 0;
    int fedOpens_ = 0;
    size_t written_ = 0;
    int64_t start_ = 0;  // where the playback's first frame enters the recording
};

}  // namespace orv::test
