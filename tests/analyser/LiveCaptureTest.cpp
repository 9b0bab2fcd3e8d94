// The live pipeline on the capture's test double: what it records is read
// right, a change shows within the stated delay, a frame comes with the
// newest buffer once the one before was taken, and an input that vanishes
// and returns is recorded again, with the status saying so.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generator/analyser/LiveCapture.h"
#include "generator/audioin/FakeWaveIn.h"
#include "tests/analyser/Signals.h"
#include "tests/audioout/QtSupport.h"

namespace orv::analyser {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::Interleave;
using test::Tone;
using test::ToneSpec;

constexpr double kRate = 48000.0;
constexpr size_t kBufferFrames = 960;  // the buffers recorded: 20 ms

class LiveCaptureTest : public ::testing::Test {
protected:
    // SetUp opens the capture by the name "Fake input" as stereo at kRate, with 960-frame buffers
    // and an 8192-point FFT. The fake lists a second device so that a later test can drop "Fake
    // input" while the list stays non-empty.
    void SetUp() override
    {
        test::App();
        fake_.Devices = {"Fake input", "Other input"};
        LiveSettings s;
        s.FftSize = 8192;
        capture_ = std::make_unique<LiveCapture>(OpenByName(fake_, "Fake input"), "Fake input", kRate, 2,
                                                 kBufferFrames, s);
        // The third value is how long silence may last before the input counts as lost: the
        // silent-input test sets 100 ms and sees "nothing arrived for 0.1 s". The 60 s used here
        // keeps that from happening in the other tests.
        capture_->SetTimings(0ms, 20ms, 60000ms);
    }

    void Feed(const ToneSpec& tone, double seconds, double startSeconds = 0.0)
    {
        // Seconds become frames at kRate, so 0.5 s gives 24000 frames. The mono tone goes to both
        // channels and is queued in the fake as float bytes. startSeconds moves the tone's time
        // axis, so a second Feed can carry on where the first stopped.
        const auto frames = static_cast<size_t>(seconds * kRate);
        fake_.Feed(Bytes(Interleave(Tone(tone, kRate, frames, startSeconds), 2)));
    }

    // Records `seconds` of what was fed, buffer by buffer.
    void Record(double seconds)
    {
        // The loop steps one 960-frame buffer at a time and rounds a partial buffer up. So 0.5 s
        // (24000 frames) takes 25 buffers and 0.3 s (14400 frames) takes 15.
        for (size_t done = 0; done < static_cast<size_t>(seconds * kRate); done += kBufferFrames) {
            // The test stops as soon as the fake cannot complete a buffer. Deliver lets the
            // capture handle each buffer before the next one completes.
            ASSERT_TRUE(fake_.CompleteOne());
            test::Deliver();
        }
    }

    FakeWaveIn fake_;
    std::unique_ptr<LiveCapture> capture_;
};

TEST_F(LiveCaptureTest, AToneOfKnownFrequencyAndLevelReadsSo)
{
    capture_->Start();
    test::Deliver();
    ASSERT_TRUE(capture_->Recording()) << capture_->Status().toStdString();
    // The capture must have asked the device for float samples at kRate.
    EXPECT_EQ(fake_.LastFormat().FormatTag, kFormatFloat);
    EXPECT_EQ(fake_.LastFormat().SamplesPerSec, 48000u);
    // The noise level of -400 dBFS is below Tone's -300 cutoff, so no noise is added and the
    // signal is a bare sine.
    Feed({997.0, -20.0, {}, -400.0}, 0.5);
    Record(0.5);
    const auto frame = capture_->Analyse();
    ASSERT_TRUE(frame);
    for (const ChannelFrame& c : frame->Channels) {
        ASSERT_TRUE(c.Tone.FrequencyHz);
        EXPECT_NEAR(*c.Tone.FrequencyHz, 997.0, 0.0005);
        EXPECT_NEAR(*c.Tone.LevelDbfs, -20.0, 0.005);
        // LevelDbfs is the sine's peak against full scale, so the peak meter reads it unchanged.
        EXPECT_NEAR(c.PeakDbfs, -20.0, 0.01);
    }
}

TEST_F(LiveCaptureTest, AKnownThdPlusNoiseReadsWithinHalfADecibel)
{
    capture_->Start();
    test::Deliver();
    // The 2nd harmonic is at -50 dB against the fundamental, and white noise has an RMS of -70
    // dBFS across the whole band.
    const ToneSpec tone{1000.0, -10.0, {-50.0}, -70.0};
    Feed(tone, 0.5);
    Record(0.5);
    const auto frame = capture_->Analyse();
    ASSERT_TRUE(frame);
    // Noise in 20 Hz to 20 kHz is -70 + 10·log10(19980/24000) = -70.80 dBFS. A -10 dBFS peak sine
    // has an RMS of -13.01 dBFS, so the noise sits at -57.79 dB against the fundamental.
    const double noise = test::BandNoiseDb(-70.0, 20.0, 20000.0, kRate) - (-10.0 - 10.0 * std::log10(2.0));
    // The -50 dB harmonic adds a power of 1e-5. Then 1.66e-6 + 1e-5 gives about -49.33 dB, the
    // expected THD+N.
    const double expected = 10.0 * std::log10(std::pow(10.0, noise / 10.0) + 1e-5);
    for (const ChannelFrame& c : frame->Channels) {
        ASSERT_TRUE(c.Tone.ThdNDb);
        EXPECT_NEAR(*c.Tone.ThdNDb, expected, 0.5);
    }
}

TEST_F(LiveCaptureTest, AFrequencyStepShowsWithinTheReadoutTime)
{
    capture_->Start();
    test::Deliver();
    Feed({997.0, -20.0, {}, -400.0}, 0.5);
    // The 2500 Hz tone is queued behind the first and starts at 0.5 s on the time axis. The first
    // Record(0.5) therefore reaches only the 997 Hz tone.
    Feed({2500.0, -6.0, {}, -400.0}, 0.5, 0.5);
    Record(0.5);
    auto frame = capture_->Analyse();
    ASSERT_TRUE(frame && frame->Channels[0].Tone.FrequencyHz);
    EXPECT_NEAR(*frame->Channels[0].Tone.FrequencyHz, 997.0, 0.001);
    // The first frame once a readout's stretch of the new tone has arrived.
    Record(kReadoutSeconds);
    frame = capture_->Analyse();
    ASSERT_TRUE(frame && frame->Channels[0].Tone.FrequencyHz);
    // After the readout time, no trace of the 997 Hz tone may pull the reading outside these
    // tolerances.
    EXPECT_NEAR(*frame->Channels[0].Tone.FrequencyHz, 2500.0, 0.001);
    EXPECT_NEAR(*frame->Channels[0].Tone.LevelDbfs, -6.0, 0.005);
}

TEST_F(LiveCaptureTest, AFrameComesWithTheNewestBufferAndOnlyOnceTheOneBeforeWasTaken)
{
    // A 1 ms frame interval with buffers 3 ms apart makes a frame due at every buffer. Only the
    // rule that the previous frame must be taken can hold one back.
    capture_->SetTimings(1ms, 20ms, 60000ms);
    std::vector<std::shared_ptr<const LiveFrame>> frames;
    QObject::connect(capture_.get(), &LiveCapture::Framed,
                     [&](std::shared_ptr<const LiveFrame> frame) { frames.push_back(std::move(frame)); });
    capture_->Start();
    test::Deliver();
    Feed({997.0, -20.0, {}, -400.0}, 1.0);
    // Buffers more than a frame interval apart: frames are due at each.
    const auto recordOne = [this] {
        std::this_thread::sleep_for(3ms);
        ASSERT_TRUE(fake_.CompleteOne());
        test::Deliver();
    };
    // The test records until 8192 + 9600 = 17792 frames have arrived, ten buffers past the first
    // full FFT block.
    while (capture_->TotalFrames() < 8192 + 10 * kBufferFrames)
        recordOne();
    ASSERT_EQ(frames.size(), 1u) << "the window has not taken the first";
    // The first frame covers ceil(8192/960) = 9 buffers, that is 8640 frames: the buffer that
    // first completes the 8192-frame block.
    EXPECT_EQ(frames[0]->RecordedFrames, (8192 + kBufferFrames - 1) / kBufferFrames * kBufferFrames)
        << "the first frame with the buffer that completes a block";
    // Taking the frame lets the next buffer produce a frame at once.
    capture_->FrameTaken();
    recordOne();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]->RecordedFrames, capture_->TotalFrames()) << "made with the newest buffer";
    recordOne();
    // Without a new FrameTaken, the next buffer brings no third frame.
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(LiveCaptureTest, AnInputThatVanishesAndReturnsIsRecordedAgain)
{
    std::vector<std::pair<QString, bool>> statuses;
    QObject::connect(capture_.get(), &LiveCapture::StatusChanged,
                     [&](const QString& text, bool recording) { statuses.emplace_back(text, recording); });
    capture_->Start();
    test::Deliver();
    Feed({997.0, -20.0, {}, -400.0}, 0.3);
    Record(0.3);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].first.toStdString(), "Recording from Fake input.");

    // Lost, and not there at the first try to open it again.
    fake_.Devices = {"Other input"};
    // The open device fails, and "Fake input" is gone from the list. The first reopen by name
    // therefore has nothing to find.
    fake_.Fail(-5);
    test::Deliver();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1].first.toStdString(),
              "Fake input was lost: the device failed. Waiting for it to return.");
    EXPECT_FALSE(statuses[1].second);
    // Each try to open it again fails, and the status stays that it is lost.
    ASSERT_TRUE(
        test::WaitFor([&] { return capture_->OpenError() == "there is no input named \"Fake input\""; }));
    // Reopen attempts that keep failing add no status, so the count stays at two.
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_FALSE(capture_->Recording());
    EXPECT_TRUE(capture_->InputLost());

    // Back: recorded afresh, what came before forgotten.
    fake_.Devices = {"Other input", "Fake input"};
    // With the name listed again, a later retry opens it. WaitFor polls until it does.
    ASSERT_TRUE(test::WaitFor([&] { return capture_->Recording(); }));
    EXPECT_EQ(statuses.back().first.toStdString(), "Fake input is back; recording again.");
    EXPECT_TRUE(statuses.back().second);
    EXPECT_EQ(statuses.size(), 3u);
    EXPECT_FALSE(capture_->InputLost());
    // "Fake input" is now second in the list, so index 1 shows that the device was found by its
    // name.
    EXPECT_EQ(fake_.LastDeviceId(), 1);
    // No frame is available until new audio arrives, because the audio recorded before the loss
    // was dropped.
    EXPECT_FALSE(capture_->Analyse());
    Feed({1500.0, -3.0, {}, -400.0}, 0.3);
    Record(0.3);
    const auto frame = capture_->Analyse();
    ASSERT_TRUE(frame && frame->Channels[1].Tone.FrequencyHz);
    EXPECT_NEAR(*frame->Channels[1].Tone.FrequencyHz, 1500.0, 0.001);
    // Both recordings count toward the total: 14400 frames each, 28800 frames in all.
    EXPECT_GE(capture_->TotalFrames(), static_cast<uint64_t>(0.6 * kRate));
}

TEST_F(LiveCaptureTest, AnInputThatFallsSilentIsOpenedAgain)
{
    // Nothing is fed, so after 100 ms without data the input counts as lost. It stays listed, so
    // reopening it succeeds.
    capture_->SetTimings(0ms, 20ms, 100ms);
    capture_->Start();
    test::Deliver();
    ASSERT_TRUE(capture_->Recording());
    ASSERT_TRUE(test::WaitFor([&] { return !capture_->Recording(); }));
    EXPECT_EQ(capture_->Status().toStdString(),
              "Fake input was lost: nothing arrived for 0.1 s. Waiting for it to return.");
    ASSERT_TRUE(test::WaitFor([&] { return capture_->Recording(); }));
    EXPECT_EQ(capture_->Status().toStdString(), "Fake input is back; recording again.");
}

}  // namespace
}  // namespace orv::analyser
