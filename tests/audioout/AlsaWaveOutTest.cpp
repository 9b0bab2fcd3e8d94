/*
 * Tests ALSA playback at two levels: AlsaWaveOut devices opened directly, with the notifications
 * they post gathered by a Receiver, and the TAudioOut component driven by fill callbacks that
 * count, pause, stop and end on their own. Output goes to the null PCM, or to ALSA's file plugin
 * writing either a per-test raw file, whose bytes are compared with what was queued, or a named
 * pipe whose reading the test controls. A pipe read late stands for a device that drains slowly,
 * and a pipe never read stands for one that stops answering. The GUI-thread tests time the gaps
 * between 5 ms timer ticks and bound them by kServedWithinMs, and the frozen-device tests bound
 * how long Open and StopNow may take.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generator/audioout/AlsaWaveOut.h"
#include "generator/audioout/AudioOut.h"
#include "generator/soundsystem/SoundErrors.h"
#include "tests/audioout/QtSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The longest the GUI thread may go without serving its events while the
// device stalls for 400 ms. Serving takes a few milliseconds; the rest of
// the bound is room for a shared, loaded machine, which deschedules the
// thread for up to about 100 ms (sanitizer builds run slower still). A
// thread held by the sound system shows the whole stall.
constexpr qint64 kServedWithinMs = 200;

// A file plugin PCM writing to a file of this test alone.
class RawFile {
public:
    // The process id and tag keep concurrent test processes and different tests off each other's
    // file. The file is removed first so that bytes left by an earlier run are never read back.
    explicit RawFile(const std::string& tag)
        : path_("/tmp/orv-audioout-" + std::to_string(::getpid()) + "-" + tag + ".raw")
    {
        std::remove(path_.c_str());
    }
    ~RawFile() { std::remove(path_.c_str()); }
    // An ALSA file plugin PCM string in raw form, so the file holds exactly the bytes written to
    // the device, with no header.
    std::string Pcm() const { return "file:'" + path_ + "',raw"; }
    // Reads the whole file. If the file does not exist, the stream fails to open and the iterator
    // range is empty, so the result is an empty vector.
    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

// Records the notifications of one device opened directly on the service.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // This is called for every event, before the type check, so it also runs for events that
        // are not wave-out notifications.
        ReceiveHandOver();
        if (e->type() != WaveOutEvent::EventType())
            return QObject::event(e);
        const auto* w = static_cast<WaveOutEvent*>(e);
        events.push_back(w->What);
        // Done headers are kept in the order their events arrive, so the tests can compare the
        // order in which buffers came back.
        if (w->What == WaveOutNotification::Done)
            done.push_back(w->Header);
        return true;
    }
    int Count(WaveOutNotification what) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }
    std::vector<WaveOutNotification> events;
    std::vector<WaveHeader*> done;
};

// FormatTag is left as WaveFormat's default. BlockAlign is bytes per frame, for example 16 / 8 * 2
// = 4 for 16-bit stereo, and AvgBytesPerSec is then 4 * 22050 = 88200.
WaveFormat Format(uint16_t channels, uint16_t bits, uint32_t rate)
{
    WaveFormat f;
    f.Channels = channels;
    f.BitsPerSample = bits;
    f.SamplesPerSec = rate;
    f.BlockAlign = static_cast<uint16_t>(bits / 8 * channels);
    f.AvgBytesPerSec = f.BlockAlign * rate;
    return f;
}

TEST(AlsaWaveOut, ListsPlaybackDevicesByDescriptionAndTakesExplicitNames)
{
    const AlsaWaveOut hinted;
    // Description names and PCM names pair up by index, so the two lists must be the same length.
    ASSERT_EQ(hinted.DeviceNames().size(), hinted.PcmNames().size());
    for (const std::string& d : hinted.DeviceNames()) {
        EXPECT_FALSE(d.empty());
        EXPECT_EQ(d.find('\n'), std::string::npos) << d;
    }
    const auto& names = hinted.PcmNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "null"), names.end());

    // An explicit list is used as given, without hinting: the device names are the strings passed
    // in.
    const AlsaWaveOut given({"null", "file:'/tmp/a.raw',raw"});
    EXPECT_EQ(given.DeviceNames(), (std::vector<std::string>{"null", "file:'/tmp/a.raw',raw"}));
}

TEST(AlsaWaveOut, RejectsUnknownDevicesAndFormatsWithAlsaTexts)
{
    test::App();
    AlsaWaveOut alsa({"null"});
    Receiver receiver;
    std::unique_ptr<WaveOutDevice> device;
    // The list has only index 0, so index 1 fails with "No such device". A rate of 0 is refused
    // with some non-empty text. Neither failed Open leaves a device or posts any notification.
    const WaveResult noDevice = alsa.Open(1, Format(1, 16, 22050), 8192, &receiver, device);
    EXPECT_LT(noDevice, 0);
    EXPECT_EQ(alsa.ErrorText(noDevice), "No such device");
    const WaveResult badFormat = alsa.Open(0, Format(1, 16, 0), 8192, &receiver, device);
    EXPECT_LT(badFormat, 0);
    EXPECT_FALSE(alsa.ErrorText(badFormat).empty());
    EXPECT_EQ(device, nullptr);
    test::Deliver();
    EXPECT_TRUE(receiver.events.empty());
}

TEST(AlsaWaveOut, BuffersAboutOneWaveBufferOfItsOwn)
{
    test::App();
    RawFile file("latency");
    AlsaWaveOut alsa({"null", file.Pcm()});
    struct Case {
        WaveFormat format;
        int32_t bytes;
    };
    const std::vector<Case> cases{
        {Format(2, 16, 22050), 8192}, {Format(1, 8, 44100), 4096}, {Format(2, 16, 96000), 64536}};
    // Id 0 is the null PCM and id 1 is the file PCM. Each case bounds ALSA's buffer at the wave
    // buffer's frames plus a quarter. For example, 8192 bytes at BlockAlign 4 is 2048 frames, so
    // the bound is 2560. For 4096 bytes of 8-bit mono it is 4096 frames, so the bound is 5120.
    for (int id = 0; id < 2; ++id) {
        for (const Case& c : cases) {
            Receiver receiver;
            std::unique_ptr<WaveOutDevice> device;
            ASSERT_EQ(alsa.Open(id, c.format, c.bytes, &receiver, device), 0);
            AlsaBuffering b;
            ASSERT_TRUE(AlsaBufferingOf(*device, b));
            const unsigned long waveFrames = static_cast<unsigned long>(c.bytes) / c.format.BlockAlign;
            EXPECT_GT(b.BufferFrames, 0u);
            EXPECT_LE(b.BufferFrames, waveFrames + waveFrames / 4) << id << " " << c.bytes;
            EXPECT_LE(b.PeriodFrames, b.BufferFrames);
            EXPECT_EQ(device->Close(), 0);
            ASSERT_TRUE(test::WaitFor([&] { return receiver.Count(WaveOutNotification::Close) > 0; }));
            // Nothing was written, so no Done can appear between Open and Close.
            ASSERT_EQ(receiver.events.size(), 2u);
            EXPECT_EQ(receiver.events.front(), WaveOutNotification::Open);
            EXPECT_EQ(receiver.events.back(), WaveOutNotification::Close);
        }
    }
}

// Three buffers of distinct sizes, each filled with its own byte.
struct ThreeBuffers {
    ThreeBuffers()
    {
        // The sizes differ and each buffer is filled with its own byte (0x41, 0x42 or 0x43), so a
        // reordered, lost or repeated buffer shows up in the file's bytes.
        const uint32_t sizes[3] = {4000, 1000, 2402};
        for (int i = 0; i < 3; ++i) {
            data[i].assign(sizes[i], static_cast<uint8_t>(0x41 + i));
            headers[i].Data = data[i].data();
            headers[i].BufferLength = sizes[i];
        }
    }
    std::vector<uint8_t> data[3];
    WaveHeader headers[3];
};

TEST(AlsaWaveOut, PlaysWrittenBuffersInOrderAndClosesAfterTheLastDone)
{
    test::App();
    RawFile file("order");
    AlsaWaveOut alsa({file.Pcm()});
    Receiver receiver;
    std::unique_ptr<WaveOutDevice> device;
    ASSERT_EQ(alsa.Open(0, Format(1, 16, 22050), 4000, &receiver, device), 0);
    ThreeBuffers b;
    for (WaveHeader& h : b.headers) {
        ASSERT_EQ(device->Prepare(&h), 0);
        ASSERT_EQ(device->Write(&h), 0);
    }
    ASSERT_TRUE(test::WaitFor([&] { return receiver.done.size() == 3; }));
    EXPECT_EQ(receiver.done, (std::vector<WaveHeader*>{&b.headers[0], &b.headers[1], &b.headers[2]}));
    EXPECT_EQ(device->Close(), 0);
    // Write is refused as soon as Close has returned, even before the Close notification has been
    // delivered.
    EXPECT_NE(device->Write(&b.headers[0]), 0);  // closed for good
    ASSERT_TRUE(test::WaitFor([&] { return receiver.Count(WaveOutNotification::Close) > 0; }));
    // Events that were still pending are delivered here, so a count of exactly one proves that no
    // second Close was posted.
    test::Deliver();
    EXPECT_EQ(receiver.events.back(), WaveOutNotification::Close);
    EXPECT_EQ(receiver.Count(WaveOutNotification::Close), 1);

    std::vector<uint8_t> expected;
    for (const auto& d : b.data)
        expected.insert(expected.end(), d.begin(), d.end());
    // The file must hold the three buffers concatenated in the order they were queued: 4000 + 1000
    // + 2402 = 7402 bytes.
    EXPECT_EQ(file.Bytes(), expected);
}

TEST(AlsaWaveOut, ResetHandsBackEveryQueuedBufferAtOnceInOrder)
{
    test::App();
    AlsaWaveOut alsa({"null"});
    Receiver receiver;
    std::unique_ptr<WaveOutDevice> device;
    ASSERT_EQ(alsa.Open(0, Format(1, 16, 22050), 4000, &receiver, device), 0);
    ASSERT_EQ(device->Pause(), 0);  // nothing is played while paused
    ThreeBuffers b;
    for (WaveHeader& h : b.headers)
        ASSERT_EQ(device->Write(&h), 0);
    test::Deliver();
    EXPECT_TRUE(receiver.done.empty());
    ASSERT_EQ(device->Reset(), 0);
    // Reset posts all three Done events before it returns, so one Deliver, with no waiting, finds
    // them in queue order.
    test::Deliver();  // posted before Reset returned
    EXPECT_EQ(receiver.done, (std::vector<WaveHeader*>{&b.headers[0], &b.headers[1], &b.headers[2]}));
    // Restart after a Reset succeeds, and Close then hands back nothing more: done stays at three.
    EXPECT_EQ(device->Restart(), 0);
    EXPECT_EQ(device->Close(), 0);
    ASSERT_TRUE(test::WaitFor([&] { return receiver.Count(WaveOutNotification::Close) > 0; }));
    EXPECT_EQ(receiver.done.size(), 3u);
    EXPECT_EQ(receiver.events.back(), WaveOutNotification::Close);
}

TEST(AlsaWaveOut, CloseHandsBackWhatIsStillQueued)
{
    test::App();
    AlsaWaveOut alsa({"null"});
    Receiver receiver;
    std::unique_ptr<WaveOutDevice> device;
    ASSERT_EQ(alsa.Open(0, Format(2, 16, 22050), 4000, &receiver, device), 0);
    ASSERT_EQ(device->Pause(), 0);
    ThreeBuffers b;
    for (WaveHeader& h : b.headers)
        ASSERT_EQ(device->Write(&h), 0);
    EXPECT_EQ(device->Close(), 0);
    // The device is destroyed right after Close. One Deliver must then find the three Done events
    // and a Close as the last event, so all of them were posted by Close.
    device.reset();
    test::Deliver();
    EXPECT_EQ(receiver.done.size(), 3u);
    EXPECT_EQ(receiver.events.back(), WaveOutNotification::Close);
}

TEST(AlsaWaveOut, DefaultDeviceWithoutSoundCardFailsWithAlsaText)
{
    test::App();
    // A hang fails the test instead of blocking the run.
    auto result = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    std::future<std::pair<bool, std::string>> answer = result->get_future();
    std::thread([result] {
        AlsaWaveOut alsa;
        TAudioOut out(alsa);
        TAudioOut* ref = &out;
        out.OnFillBuffer = [](uint8_t*, int32_t&) { return true; };
        const bool started = out.StartPlayback(&ref);
        out.StopNow();
        result->set_value({started, out.ErrorText()});
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [started, text] = answer.get();
    // A successful start means a default device exists, so the test is skipped. Otherwise the
    // error text must be a real failure, not "Success".
    if (started)
        GTEST_SKIP() << "a default playback device exists here";
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "Success");
}

// Reads a pipe until the plugin writing it has closed it (or nothing came
// for 10 s), handing over the size of each piece read.
void ReadPipeToItsEnd(int fd, const std::function<void(size_t)>& got)
{
    char bytes[4096];
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        // A poll timeout of 10 s or a poll error ends the read.
        if (::poll(&in, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        // A read of 0 means the writer closed the pipe. EAGAIN, from the non-blocking descriptor,
        // and EINTR are retried; any other error ends the read.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            got(static_cast<size_t>(n));
    }
}

// A component on real ALSA whose fill writes a counting pattern and returns
// false after a set number of buffers.
class AlsaPlaybackTest : public ::testing::Test {
protected:
    void Play(const std::string& pcm, bool stereo, uint16_t bits, int32_t bufferSize, int buffers,
              int goodFills)
    {
        test::App();
        // The service lists only the given pcm, so device 0 is that pcm. The rate is fixed at
        // 22050 frames per second.
        alsa = std::make_unique<AlsaWaveOut>(std::vector<std::string>{pcm});
        out = std::make_unique<TAudioOut>(*alsa);
        AudioOut1 = out.get();
        out->SetStereo(stereo);
        out->SetQuantization(bits);
        out->SetFrameRate(22050);
        out->SetNumBuffers(buffers);
        out->SetBufferSize(bufferSize);
        out->SetWaveDevice(0);
        out->OnStart = [this](QObject*) { ++starts; };
        out->OnStop = [this](QObject*) { ++stops; };
        // Each fill writes counter * 7 + 3, truncated to a byte, with the counter carried across
        // buffers, and appends the bytes to produced for the later comparison. Once goodFills
        // buffers have been filled, the callback returns false, which is how the output ends by
        // itself.
        out->OnFillBuffer = [this, goodFills](uint8_t* buffer, int32_t& size) {
            if (fills >= goodFills)
                return false;
            ++fills;
            for (int32_t i = 0; i < size; ++i)
                buffer[i] = static_cast<uint8_t>(counter++ * 7 + 3);
            produced.insert(produced.end(), buffer, buffer + size);
            return true;
        };
        ASSERT_TRUE(out->StartPlayback(&AudioOut1)) << out->ErrorText();
    }

    void TearDown() override
    {
        // The component is destroyed first and then whatever it posted is delivered, while the
        // fixture that its callbacks update still exists.
        out.reset();
        test::Deliver();
    }

    std::unique_ptr<AlsaWaveOut> alsa;
    std::unique_ptr<TAudioOut> out;
    TAudioOut* AudioOut1 = nullptr;
    std::vector<uint8_t> produced;
    uint32_t counter = 0;
    int fills = 0;
    int starts = 0;
    int stops = 0;
};

TEST_F(AlsaPlaybackTest, ToneThroughTheFilePluginArrivesByteForByteAndEndsByItself)
{
    RawFile file("tone16");
    // 11 fills of 4096 bytes make 45056 bytes. DoneCount must equal the 11 filled buffers: the
    // refused twelfth fill is not counted.
    Play(file.Pcm(), true, 16, 4096, 4, 11);
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }));
    test::Deliver();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(out->DeviceOpen());
    EXPECT_FALSE(out->Running());
    EXPECT_EQ(out->DoneCount(), 11);
    EXPECT_EQ(produced.size(), 11u * 4096);
    EXPECT_EQ(file.Bytes(), produced);
}

TEST_F(AlsaPlaybackTest, EightBitMonoThroughTheFilePlugin)
{
    RawFile file("tone8");
    // 8-bit mono with 1000-byte buffers, 3 of them, ends after 5 fills.
    Play(file.Pcm(), false, 8, 1000, 3, 5);
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(file.Bytes(), produced);
}

TEST_F(AlsaPlaybackTest, ToneToNullEndsByItself)
{
    // Only two buffers on the null device still carry 20 fills through to Done.
    Play("null", false, 16, 8192, 2, 20);
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }));
    test::Deliver();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(out->DoneCount(), 20);
}

TEST_F(AlsaPlaybackTest, StartedPausedPlaysNothingUntilUnpaused)
{
    RawFile file("paused");
    test::App();
    // Paused before the start: the output begins paused.
    alsa = std::make_unique<AlsaWaveOut>(std::vector<std::string>{file.Pcm()});
    out = std::make_unique<TAudioOut>(*alsa);
    AudioOut1 = out.get();
    out->SetWaveDevice(0);
    // The pause is set before StartPlayback. Start is reported, but no buffer completes in 50
    // rounds of event processing. After unpausing, all six fills, bytes 1 to 6, reach the file.
    out->SetPaused(true);
    out->OnStart = [this](QObject*) { ++starts; };
    out->OnStop = [this](QObject*) { ++stops; };
    out->OnFillBuffer = [this](uint8_t* buffer, int32_t& size) {
        if (fills >= 6)
            return false;
        ++fills;
        std::fill(buffer, buffer + size, static_cast<uint8_t>(fills));
        produced.insert(produced.end(), buffer, buffer + size);
        return true;
    };
    ASSERT_TRUE(out->StartPlayback(&AudioOut1)) << out->ErrorText();
    ASSERT_TRUE(test::WaitFor([this] { return starts == 1; }));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(out->DoneCount(), 0);
    out->SetPaused(false);
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }));
    EXPECT_EQ(out->DoneCount(), 6);
    EXPECT_EQ(file.Bytes(), produced);
}

TEST_F(AlsaPlaybackTest, StopNowWhilePlayingStopsOnceAndCountsNothingAfter)
{
    // A fill limit of 1 << 30 is never reached, so only StopNow ends this output. The device is
    // closed when StopNow returns, and DoneCount does not move afterwards.
    Play("null", true, 16, 4096, 4, 1 << 30);
    ASSERT_TRUE(test::WaitFor([this] { return out->DoneCount() >= 8; }));
    out->StopNow();
    EXPECT_FALSE(out->DeviceOpen());
    const int32_t done = out->DoneCount();
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }));
    test::Deliver();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(out->DoneCount(), done);

    // A new start on the same component works.
    ASSERT_TRUE(out->StartPlayback(&AudioOut1)) << out->ErrorText();
    ASSERT_TRUE(test::WaitFor([this] { return starts == 2 && out->DoneCount() >= 4; }));
    out->StopNow();
    ASSERT_TRUE(test::WaitFor([this] { return stops == 2; }));
}

TEST_F(AlsaPlaybackTest, PauseWhilePlayingHoldsTheOutputUntilUnpaused)
{
    Play("null", true, 16, 4096, 4, 1 << 30);
    ASSERT_TRUE(test::WaitFor([this] { return out->DoneCount() >= 8; }));
    // Pausing reports no error. Done events for buffers played before the pause are delivered
    // first; after that, DoneCount stays fixed over 50 rounds while the output still counts as
    // Running.
    out->SetPaused(true);
    EXPECT_EQ(out->ErrorText(), "");
    test::Deliver();  // what was played before the pause
    const int32_t done = out->DoneCount();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(out->DoneCount(), done);
    EXPECT_TRUE(out->Running());
    out->SetPaused(false);
    EXPECT_EQ(out->ErrorText(), "");
    ASSERT_TRUE(test::WaitFor([this, done] { return out->DoneCount() >= done + 8; }));
    out->StopNow();
    ASSERT_TRUE(test::WaitFor([this] { return stops == 1; }));
}

// A device that takes long to drain: the file plugin keeps the last ALSA
// buffer back until the drain and then writes it into a pipe that takes
// less and is read only once the test lets it.
class SlowDrainTest : public AlsaPlaybackTest {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX of folder_ in place.
        ASSERT_NE(::mkdtemp(folder_), nullptr);
        fifo_ = std::string(folder_) + "/device";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        // The reader is opened non-blocking before playback, so the plugin's open of the pipe for
        // writing finds a reader. F_SETPIPE_SZ shrinks the pipe to 4096 bytes, less than the 8192
        // bytes played, so the last write waits for the reader.
        reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
        ASSERT_GE(::fcntl(reader_, F_SETPIPE_SZ, 4096), 0);
    }

    void TearDown() override
    {
        // The reading thread is joined before the descriptor it reads is closed.
        if (device_.joinable())
            device_.join();
        if (reader_ >= 0)
            ::close(reader_);
        fs::remove_all(folder_);
        AlsaPlaybackTest::TearDown();
    }

    std::string Pcm() const { return "file:'" + fifo_ + "',raw"; }

    // Reads the pipe to its end on a thread of its own once readable holds.
    void ReadWhen(std::function<bool()> readable)
    {
        // Polls readable every 5 ms, then sets reading and adds each piece read to arrived.
        device_ = std::thread([this, readable = std::move(readable)] {
            while (!readable())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reading = true;
            ReadPipeToItsEnd(reader_, [this](size_t n) { arrived += n; });
        });
    }

    // Half a buffer of mono audio: less than the plugin keeps back, more
    // than the pipe takes. The notifications are noted in order.
    bool StartHalfBuffer(std::vector<std::string> pcms, int device)
    {
        test::App();
        if (!alsa) {
            // The service and component are made only on the first call. A later call reuses both,
            // ignores pcms, and changes only the device index and the fill count.
            alsa = std::make_unique<AlsaWaveOut>(std::move(pcms));
            out = std::make_unique<TAudioOut>(*alsa);
            AudioOut1 = out.get();
            out->SetStereo(false);
            out->SetNumBuffers(2);
            out->SetBufferSize(16384);
            out->OnStart = [this](QObject*) { order.push_back("start"); };
            out->OnStop = [this](QObject*) {
                order.push_back("stop");
                ++stops;
            };
            out->OnFillBuffer = [this](uint8_t* buffer, int32_t& size) {
                // The first fill gives 8192 bytes of 0x55, which is half of the 16384-byte buffer.
                // Every later fill sets size to 0 and returns false, ending the output.
                size = fills++ == 0 ? 8192 : 0;
                std::fill(buffer, buffer + size, uint8_t{0x55});
                return size > 0;
            };
        }
        out->SetWaveDevice(device);
        fills = 0;
        return out->StartPlayback(&AudioOut1);
    }

    std::atomic<bool> reading{false};
    std::atomic<size_t> arrived{0};
    std::vector<std::string> order;

private:
    char folder_[32] = "/tmp/orv-drain-XXXXXX";
    std::string fifo_;
    int reader_ = -1;
    std::thread device_;
};

// The GUI thread goes on serving its events while the device drains.
TEST_F(SlowDrainTest, TheGuiThreadIsNeverHeld)
{
    std::atomic<bool> started{false};
    std::atomic<int> drainTicks{0};  // events served while the device drains
    std::chrono::steady_clock::time_point begin;
    // Read 400 ms after the start, not before events were served in the
    // drain (or after 2 s, when none were).
    ReadWhen([&] {
        if (!started)
            return false;
        const auto waited = std::chrono::steady_clock::now() - begin;
        return waited >= std::chrono::milliseconds(400) &&
               (drainTicks >= 5 || waited >= std::chrono::seconds(2));
    });
    EXPECT_TRUE(StartHalfBuffer({Pcm()}, 0)) << out->ErrorText();
    // From here on the output ends by itself and closes.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        // A tick counts as a drain tick only while the device is already closed and the reader has
        // not begun, that is, while the drain is blocked on the pipe.
        if (!out->DeviceOpen() && !reading)
            ++drainTicks;
    });
    tick.start(5);
    begin = std::chrono::steady_clock::now();
    started = true;
    ASSERT_TRUE(test::WaitFor([this] { return stops > 0; }, 10000));
    tick.stop();
    test::Deliver();
    EXPECT_EQ(order, (std::vector<std::string>{"start", "stop"}));
    // The reader waits at least 400 ms, so a stop reported sooner would mean the drain did not
    // wait for the device.
    EXPECT_GE(clock.elapsed(), 400);  // the drain did wait for the device
    EXPECT_GE(drainTicks, 5);
    EXPECT_LT(longest, kServedWithinMs) << "the GUI thread was held for " << longest << " ms";
    // All 8192 bytes must eventually come through the pipe, so nothing was dropped while draining.
    EXPECT_TRUE(test::WaitFor([this] { return arrived == 8192u; }));
}

// A start while the last output still drains: that output's stop is
// reported first, so the window never shows a playing output as stopped.
TEST_F(SlowDrainTest, AStartDuringTheLastDrainReportsItsStopFirst)
{
    const auto begin = std::chrono::steady_clock::now();
    // The reader starts 300 ms in. Device 0 is the pipe and device 1 is the null PCM. The second
    // start, with an empty list, reuses the service from the first call.
    ReadWhen([begin] { return std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(300); });
    EXPECT_TRUE(StartHalfBuffer({Pcm(), "null"}, 0)) << out->ErrorText();
    // The device counts as closed once its drain has begun, and the second start is issued while
    // that drain is still blocked.
    ASSERT_TRUE(test::WaitFor([this] { return !out->DeviceOpen(); }));
    EXPECT_TRUE(StartHalfBuffer({}, 1)) << out->ErrorText();
    EXPECT_TRUE(test::WaitFor([this] { return order.size() >= 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

TEST_F(AlsaPlaybackTest, DestroyingAPlayingComponentLeavesNoThreadBehind)
{
    // Destroying the component while it plays reports no stop: stops stays 0 after event
    // processing.
    Play("null", true, 16, 4096, 4, 1 << 30);
    ASSERT_TRUE(test::WaitFor([this] { return out->DoneCount() >= 4; }));
    out.reset();
    AudioOut1 = nullptr;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(stops, 0);
}

// A device behind a pipe that nobody reads: the file plugin blocks in its
// open, or in its writes once the pipe is full, as ALSA does when a sound
// server stops answering. The GUI thread waits a few seconds at most.
class FrozenDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        ASSERT_NE(::mkdtemp(folder_), nullptr);
        fifo_ = std::string(folder_) + "/device";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        // No reader is opened here, so the file plugin's open of the pipe for writing blocks until
        // a test opens one.
        alsa_ = std::make_unique<AlsaWaveOut>(std::vector<std::string>{"file:'" + fifo_ + "',raw"});
    }

    void TearDown() override
    {
        // Any reader left open is read to its end, so the writer that was given up on can finish
        // before the folder is removed.
        if (reader_ >= 0)
            ReadToTheEnd();
        fs::remove_all(folder_);
    }

    void OpenReader()
    {
        reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
        ASSERT_GE(::fcntl(reader_, F_SETPIPE_SZ, 4096), 0);
    }

    // Lets the thread that was given up on go on, until it has closed the
    // pipe: it ends by itself.
    void ReadToTheEnd()
    {
        // Opening a reader when none exists is what releases a writer still blocked in its open.
        if (reader_ < 0)
            OpenReader();
        ReadPipeToItsEnd(reader_, [](size_t) {});
        ::close(reader_);
        reader_ = -1;
    }

    std::unique_ptr<AlsaWaveOut> alsa_;
    int reader_ = -1;

private:
    char folder_[32] = "/tmp/orv-frozen-XXXXXX";
    std::string fifo_;
};

TEST_F(FrozenDeviceTest, AnOpenThatHangsFailsWithinTheBound)
{
    Receiver receiver;
    std::unique_ptr<WaveOutDevice> device;
    QElapsedTimer clock;
    clock.start();
    // Open must give up well within 5 s with kDeviceNoAnswer and the 3-second text, leaving no
    // device. The receiver must get no event, even after the blocked open is released.
    const WaveResult code = alsa_->Open(0, Format(1, 16, 22050), 4096, &receiver, device);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(code, kDeviceNoAnswer);
    EXPECT_EQ(alsa_->ErrorText(code), "The sound device did not answer within 3 seconds.");
    EXPECT_EQ(device, nullptr);
    ReadToTheEnd();
    test::Deliver();
    EXPECT_TRUE(receiver.events.empty());
}

TEST_F(FrozenDeviceTest, StoppingADeviceThatTakesNoDataReturnsAndReportsIt)
{
    OpenReader();
    TAudioOut out(*alsa_);
    TAudioOut* ref = &out;
    int stops = 0;
    out.OnStop = [&stops](QObject*) { ++stops; };
    out.OnFillBuffer = [](uint8_t* buffer, int32_t& size) {
        std::fill(buffer, buffer + size, uint8_t{0x11});
        return true;
    };
    out.SetWaveDevice(0);
    out.SetBufferSize(4096);
    ASSERT_TRUE(out.StartPlayback(&ref)) << out.ErrorText();
    // The pipe fills and the playback thread blocks in ALSA.
    ASSERT_TRUE(test::WaitFor([this] {
        int held = 0;
        return ::ioctl(reader_, FIONREAD, &held) == 0 && held >= 4096;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QElapsedTimer clock;
    clock.start();
    out.StopNow();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(out.DeviceOpen());
    ASSERT_TRUE(test::WaitFor([&] { return stops > 0; }));
    // FailureText names the timeout. Stop is counted exactly once, even after the blocked thread
    // is released by reading.
    EXPECT_EQ(out.FailureText(), "The sound device did not answer within 3 seconds.");
    ReadToTheEnd();
    test::Deliver();
    EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace orv
