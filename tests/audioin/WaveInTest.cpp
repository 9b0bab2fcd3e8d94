// The recording side: the threaded device's buffer and command rules (shown
// on the file double, which records known bytes) and ALSA's capture.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "generator/audioin/AlsaWaveIn.h"
#include "generator/audioin/FileWaveIn.h"
#include "tests/audioin/Recording.h"
#include "tests/audioout/QtSupport.h"

namespace orv {
namespace {

using test::Buffer;
using test::Format;

// Writes 1000 known bytes to a raw file in a temporary folder for each test. Every test opens a
// FileWaveIn on that file, and receiver_ collects the device's notifications.
class FileDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("in.raw")).toStdString();
        // The cast keeps the low byte, for example i = 37 gives 262, stored as 6. The pattern
        // repeats every 256 bytes.
        for (int i = 0; i < 1000; ++i)
            content_.push_back(static_cast<uint8_t>(i * 7 + 3));
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content_.data()),
                   static_cast<std::streamsize>(content_.size()));
    }

    WaveResult Open(FileWaveIn& in)
    {
        // Index -1 with 16-bit stereo at 48000 Hz, so a frame (BlockAlign) is 2 * 2 = 4 bytes.
        return in.Open(-1, Format(kFormatPcm, 2, 16, 48000), &receiver_, device_);
    }

    QTemporaryDir dir_;
    std::string path_;
    std::vector<uint8_t> content_;
    test::Receiver receiver_;
    std::unique_ptr<WaveInDevice> device_;
};

TEST_F(FileDevice, FillsBuffersInQueueOrderOnlyOnceStartedThenHearsSilence)
{
    FileWaveIn in(path_);
    ASSERT_EQ(Open(in), kWaveOk);
    Buffer a(400), b(400), c(400);
    for (Buffer* x : {&a, &b, &c})
        ASSERT_EQ(device_->AddBuffer(&x->header), kWaveOk);
    // Deliver, wait 20 ms, and deliver again, so a device that filled buffers before Start would
    // have shown Data by now. Only Open may appear.
    test::Deliver();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::Deliver();
    EXPECT_EQ(receiver_.events, std::vector<WaveInNotification>{WaveInNotification::Open});

    ASSERT_EQ(device_->Start(), kWaveOk);
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.data.size() == 3; }));
    // Three buffers of 400 bytes make 1200 bytes. The first 1000 are the file in order, and the
    // last 200 must be zero: past the file's end the device gives silence, not an overrun.
    EXPECT_EQ(receiver_.data, (std::vector<WaveHeader*>{&a.header, &b.header, &c.header}));
    std::vector<uint8_t> got;
    for (Buffer* x : {&a, &b, &c}) {
        EXPECT_EQ(x->header.BytesRecorded, 400u);
        EXPECT_TRUE(x->header.Flags & kHeaderDone);
        got.insert(got.end(), x->bytes.begin(), x->bytes.end());
    }
    EXPECT_TRUE(std::equal(content_.begin(), content_.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 1000, got.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(receiver_.Count(WaveInNotification::Overrun), 0);

    ASSERT_EQ(device_->Close(), kWaveOk);
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));
    // Once closed, the device refuses Start with -EBADFD.
    EXPECT_EQ(device_->Start(), -EBADFD);
}

TEST_F(FileDevice, ResetAndCloseHandEveryQueuedBufferBackBeforeClose)
{
    FileWaveIn in(path_);
    ASSERT_EQ(Open(in), kWaveOk);
    Buffer a(400), b(400);
    device_->AddBuffer(&a.header);
    device_->AddBuffer(&b.header);
    // Reset without Start hands both buffers back with no bytes recorded.
    device_->Reset();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.data.size() == 2; }));
    EXPECT_EQ(a.header.BytesRecorded, 0u);

    Buffer c(400);
    device_->AddBuffer(&c.header);
    // Close also hands back buffer c. Its Data arrives before the Close notification, which comes
    // last.
    device_->Close();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));
    ASSERT_EQ(receiver_.data.size(), 3u);
    EXPECT_EQ(receiver_.data.back(), &c.header);
    EXPECT_EQ(receiver_.events.back(), WaveInNotification::Close);
}

TEST_F(FileDevice, AMissingFileOrBadBufferIsRefused)
{
    FileWaveIn missing(dir_.filePath(QStringLiteral("none.raw")).toStdString());
    const WaveResult code = Open(missing);
    EXPECT_EQ(code, -ENOENT);
    EXPECT_EQ(missing.ErrorText(code), "No such file or directory");
    EXPECT_FALSE(device_);

    FileWaveIn in(path_);
    // Only index -1 opens this device, so index 1 is -ENODEV. A format with 0 channels is -EINVAL.
    EXPECT_EQ(in.Open(1, Format(kFormatPcm, 2, 16, 48000), &receiver_, device_), -ENODEV);
    EXPECT_EQ(in.Open(-1, Format(kFormatPcm, 0, 16, 48000), &receiver_, device_), -EINVAL);
    ASSERT_EQ(Open(in), kWaveOk);
    // 3 bytes is less than the 4-byte frame of this format.
    Buffer small(3);  // less than one frame
    EXPECT_EQ(device_->AddBuffer(&small.header), -EINVAL);
    EXPECT_EQ(device_->AddBuffer(nullptr), -EINVAL);
}

TEST(AlsaWaveIn, RecordsFromTheNullDeviceAndRefusesWhatItCannotOpen)
{
    test::App();
    // The device list holds only "null", so index 1 is -ENODEV. 24-bit stereo is refused with some
    // negative code.
    AlsaWaveIn alsa({"null"});
    test::Receiver receiver;
    std::unique_ptr<WaveInDevice> device;
    EXPECT_EQ(alsa.Open(1, Format(kFormatPcm, 2, 16, 48000), &receiver, device), -ENODEV);
    EXPECT_LT(alsa.Open(0, Format(kFormatPcm, 2, 24, 48000), &receiver, device), 0);

    // 32-bit float stereo has 8-byte frames, so each 4096-byte buffer is 512 frames, and the null
    // device fills each one completely.
    ASSERT_EQ(alsa.Open(0, Format(kFormatFloat, 2, 32, 48000), &receiver, device), kWaveOk);
    Buffer a(4096), b(4096);
    std::fill(a.bytes.begin(), a.bytes.end(), uint8_t{0x55});
    device->AddBuffer(&a.header);
    device->AddBuffer(&b.header);
    device->Start();
    ASSERT_TRUE(test::WaitFor([&] { return receiver.data.size() == 2; }));
    EXPECT_EQ(a.header.BytesRecorded, 4096u);
    EXPECT_EQ(receiver.failure, kWaveOk);
    device->Close();
    ASSERT_TRUE(test::WaitFor([&] { return receiver.Count(WaveInNotification::Close) == 1; }));

    // The hinted listing must give each device name on a single line.
    const AlsaWaveIn hinted;
    for (const std::string& d : hinted.DeviceNames())
        EXPECT_EQ(d.find('\n'), std::string::npos) << d;
}

}  // namespace
}  // namespace orv
