#pragma once
// The fake devices wired into a loop: what the output plays enters the
// recording once the output has closed, through the model, Delay frames
// after where the recording stood when the output opened. With Clocks the
// output reports that delay, as a real device does; without, a run cannot
// know it.
#include <algorithm>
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
        : out_(out), in_(in), rate_(rate), channels_(static_cast<size_t>(channels)), model_(std::move(model))
    {
    }

    // Moves the devices on by one step; false when neither had anything to do.
    bool Step()
    {
        if (out_.IsOpen()) {
            if (out_.OpenCount() != opens_) {
                opens_ = out_.OpenCount();
                start_ = static_cast<int64_t>(in_.RecordedFrames()) + Delay;
                recordingAtOpen_ = InputOpens();
                // A server's first pairing may come before its timing settles.
                if (Clocks && SettlingClock)
                    out_.SetClock(StreamClock{0, Nanoseconds(start_ + 5000)});
                else if (Clocks)
                    out_.SetClock(StreamClock{2400, Nanoseconds(start_ + 2400)});
                return true;
            }
            // A stalled output's input goes on recording.
            if (OutputStalls)
                return in_.CompleteOne();
            const bool played = out_.CompleteOne();
            // A pairing later in the stream, as a running device gives.
            if (Clocks)
                out_.SetClock(StreamClock{2400, Nanoseconds(start_ + 2400)});
            return played;
        }
        if (opens_ > fedOpens_) {
            fedOpens_ = opens_;
            // A run that started over left this playback's recording behind.
            if (recordingAtOpen_ == InputOpens())
                Feed();
            else
                written_ = out_.Written().size();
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
    // A capture that loses or repeats a block in the middle of what it
    // records of the signal, without a word, the first GlitchedPlays times.
    enum class Glitch { None, Drop, Repeat };
    Glitch CaptureGlitch = Glitch::None;
    int64_t GlitchFrames = 480;
    int GlitchedPlays = 1000;
    // Where the glitch lies in what is played, in frames; the middle when 0.
    int64_t GlitchAt = 0;
    // When not 0: a lost block is made up for by one repeated this many
    // frames later, so that the clocks seem to run in step.
    int64_t RepeatAfter = 0;

private:
    static constexpr int64_t kEpoch = 5'000'000'000;

    int64_t InputOpens() const { return std::count(in_.Calls().begin(), in_.Calls().end(), "Open"); }

    int64_t Nanoseconds(int64_t frames) const { return kEpoch + frames * 1'000'000'000 / rate_; }

    // What the last open played, through the model, into the recording.
    void Feed()
    {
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
            for (size_t i = 0; i < frames; ++i)
                x[i] = played[i * channels_ + c];
            const std::vector<double> y = model_(x);
            for (size_t i = 0; i < frames; ++i)
                heard[i * channels_ + c] = static_cast<float>(y[i]);
        }
        // Longer than the level check's tone: the signal.
        if (CaptureGlitch != Glitch::None && GlitchedPlays > 0 && frames > static_cast<size_t>(rate_)) {
            --GlitchedPlays;
            const auto middle = static_cast<std::ptrdiff_t>(
                (GlitchAt > 0 ? static_cast<size_t>(GlitchAt) : frames / 2) * channels_);
            const auto block = static_cast<std::ptrdiff_t>(static_cast<size_t>(GlitchFrames) * channels_);
            const auto repeat = [&](std::ptrdiff_t at) {
                const std::vector<float> copy(heard.begin() + at - block, heard.begin() + at);
                heard.insert(heard.begin() + at, copy.begin(), copy.end());
            };
            if (CaptureGlitch == Glitch::Drop) {
                heard.erase(heard.begin() + middle, heard.begin() + middle + block);
                if (RepeatAfter > 0)
                    repeat(middle +
                           static_cast<std::ptrdiff_t>(static_cast<size_t>(RepeatAfter) * channels_));
            } else {
                repeat(middle);
            }
        }
        // What would have entered the recording before where it stands is
        // gone with the time that passed.
        const auto recorded = static_cast<int64_t>(in_.RecordedFrames());
        const auto late = static_cast<size_t>(std::max<int64_t>(recorded - start_, 0)) * channels_;
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(std::min(late, heard.size())));
        std::vector<uint8_t> bytes(
            static_cast<size_t>(std::max<int64_t>(start_ - recorded, 0)) * channels_ * sizeof(float), 0);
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
    int64_t start_ = 0;            // where the playback's first frame enters the recording
    int64_t recordingAtOpen_ = 0;  // which recording the playback went into
};

}  // namespace orv::test
