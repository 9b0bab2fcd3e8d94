// Recording from real sound servers: a generator's render played through a
// private PulseAudio server and recorded by ALSA's capture, and into a
// private PipeWire graph's null sink and recorded from its monitor; a
// PipeWire daemon that dies while recording, or none at all.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <memory>
#include <vector>

#include "common/MonotonicClock.h"
#include "generator/audioin/AlsaWaveIn.h"
#include "generator/audioin/PipeWireWaveIn.h"
#include "generator/soundsystem/SoundErrors.h"
#include "tests/audioin/Recording.h"
#include "tests/audioout/QtSupport.h"
#include "tests/soundserver/PipeWireServer.h"
#include "tests/soundserver/PulseServer.h"

namespace orv {
namespace {

using test::PipeWireServer;

// Renders a second of a 1 kHz tone at -6 dBFS between half seconds of
// silence, so that the player's own start and end are not what is measured.
QString RenderTone(const QTemporaryDir& dir, uint32_t rate)
{
    const QString wave = dir.filePath(QStringLiteral("tone.wav"));
    QProcess render;
    render.start(QStringLiteral(ORV_RENDER_PROGRAM),
                 {QStringLiteral("-e"), QStringLiteral("delay 0.5"), QStringLiteral("-e"),
                  QStringLiteral("tone 1000 1 -6 0 M 0 0"), QStringLiteral("-e"), QStringLiteral("delay 0.5"),
                  QStringLiteral("--rate"), QString::number(rate), QStringLiteral("-o"), wave});
    if (!render.waitForFinished(20000) || render.exitCode() != 0) {
        ADD_FAILURE() << render.readAllStandardError().toStdString();
        return {};
    }
    return wave;
}

// Records the opened device while player plays the tone (RenderTone's, at
// rate): what the recording got wrong, or nothing.
std::string RecordTonePlayed(WaveInDevice& device, test::Receiver& receiver, uint16_t formatTag,
                             uint32_t rate, const QString& player, const QStringList& args,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    test::Collector collector(device, receiver, 8, rate / 10, formatTag);
    device.Start();
    QProcess play;
    play.setProcessEnvironment(env);
    play.start(player, args);
    const bool ended = test::WaitFor(
        [&] {
            collector.Take();
            return play.state() == QProcess::NotRunning && collector.Frames() > 3 * rate;
        },
        15000);
    // The buffers stay the device's until its Close arrives.
    device.Close();
    if (!test::WaitFor([&] { return receiver.Count(WaveInNotification::Close) == 1; }))
        return "the device did not close";
    std::ostringstream fault;
    if (!ended || play.exitCode() != 0)
        fault << player.toStdString() << ": " << play.readAllStandardError().toStdString() << "; ";
    if (receiver.lost != 0)
        fault << receiver.lost << " frames lost; ";
    if (receiver.failure != kWaveOk)
        fault << "failure " << receiver.failure << "; ";
    fault << test::WholeToneFault(collector.Left(), rate, 1000, -6.02);
    return fault.str();
}

// A generator's tone played through a private PulseAudio server while
// ALSA's capture records the sink's monitor: what the recording got wrong,
// or nothing. Not being able to start the server is a skip, in skip.
std::string RecordThroughPulse(const QTemporaryDir& dir, int attempt, const QString& wave, uint32_t rate,
                               QString& skip)
{
    test::PulseServer server;
    if (!server.Start(dir.filePath(QStringLiteral("server%1").arg(attempt)), static_cast<int>(rate))) {
        skip = server.Error();
        return {};
    }
    // The pulse plugin records the client library's default source.
    if (!test::UsePulseAsDefault(dir.path(), server) ||
        ::setenv("PULSE_SOURCE", (server.Sink() + QStringLiteral(".monitor")).toUtf8().constData(), 1) != 0)
        return "the client's configuration was not written";
    AlsaWaveIn alsa({"pulse"});
    test::Receiver receiver;
    std::unique_ptr<WaveInDevice> device;
    if (const WaveResult opened = alsa.Open(0, test::Format(kFormatPcm, 2, 16, rate), &receiver, device);
        opened != kWaveOk)
        return "the pulse device did not open: " + std::to_string(opened);
    return RecordTonePlayed(*device, receiver, kFormatPcm, rate, QStringLiteral("paplay"),
                            {QStringLiteral("--device=") + server.Sink(), wave});
}

// Records until a recording comes out whole, at most three times: a
// crowded or stalled machine may spoil one, while a fault of the capture
// itself shows in every recording. record gives what its recording got
// wrong, or nothing, or a reason to skip in skip; each spoilt recording is
// named on stderr and in the failure.
void ExpectAWholeRecording(const std::function<std::string(int attempt, QString& skip)>& record)
{
    std::string faults;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QString skip;
        const std::string fault = record(attempt, skip);
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        if (fault.empty())
            return;
        const std::string said = "recording " + std::to_string(attempt) + ": " + fault + "\n";
        std::cerr << said;
        faults += said;
    }
    ADD_FAILURE() << faults;
}

// ALSA's capture through the pulse plug-in records the sink's monitor whole.
// paplay's deep buffer keeps a busy machine's playback underruns out of what
// is tested here. The plug-in relays the recording through libpulse's thread
// of normal priority, which loses what it falls behind on without a word: an
// instrumented build runs too slowly for it, so this runs in the plain one.
TEST(AlsaWaveIn, RecordsAGeneratorsToneFromTheSinksMonitorWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pulse plug-in's recording thread falls behind in an instrumented build";
#endif
    test::App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kRate = 48000;
    const QString wave = RenderTone(dir, kRate);
    ASSERT_FALSE(wave.isEmpty());
    ExpectAWholeRecording(
        [&](int attempt, QString& skip) { return RecordThroughPulse(dir, attempt, wave, kRate, skip); });
}

class PipeWireCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        if (const QString missing = PipeWireServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Start(dir_.path())) << server_.Error().toStdString();
        ASSERT_TRUE(server_.UseInThisProcess());
    }

    // Opens the monitor of the graph's sink as 32-bit float stereo.
    void OpenMonitor(PipeWireWaveIn& pw) { OpenMonitor(pw, receiver_, device_); }

    void OpenMonitor(PipeWireWaveIn& pw, test::Receiver& receiver, std::unique_ptr<WaveInDevice>& device)
    {
        ASSERT_TRUE(pw.Available());
        int monitor = -1;
        for (size_t k = 0; k < pw.Inputs().size(); ++k) {
            if (pw.Inputs()[k].Target == server_.Sink().toStdString() && pw.Inputs()[k].Monitor)
                monitor = static_cast<int>(k);
        }
        ASSERT_GE(monitor, 0) << "the sink's monitor is not listed";
        EXPECT_EQ(pw.DeviceNames()[static_cast<size_t>(monitor)].rfind("Monitor of ", 0), 0u);
        ASSERT_EQ(
            pw.Open(monitor, test::Format(kFormatFloat, 2, 32, PipeWireServer::kRate), &receiver, device),
            kWaveOk);
    }

    // The tone played into the graph's sink while its monitor is recorded:
    // what the recording got wrong, or nothing.
    std::string RecordThroughGraph(const QString& wave)
    {
        PipeWireWaveIn pw;
        test::Receiver receiver;
        std::unique_ptr<WaveInDevice> device;
        OpenMonitor(pw, receiver, device);
        if (!device)
            return "the monitor did not open";
        return RecordTonePlayed(*device, receiver, kFormatFloat, PipeWireServer::kRate,
                                QStringLiteral("pw-play"), {QStringLiteral("--target"), server_.Sink(), wave},
                                server_.Environment());
    }

    QTemporaryDir dir_;
    PipeWireServer server_;
    test::Receiver receiver_;
    std::unique_ptr<WaveInDevice> device_;
};

// A stalled virtual processor passes the streams by now and then; the
// capture then says it lost frames, as it must, and the tone is recorded
// again.
TEST_F(PipeWireCapture, RecordsAGeneratorsToneFromTheSinksMonitorWhole)
{
    const QString wave = RenderTone(dir_, PipeWireServer::kRate);
    ASSERT_FALSE(wave.isEmpty());
    ExpectAWholeRecording([&](int, QString&) { return RecordThroughGraph(wave); });
}

// Each pairing of the clock places the recording's first frame at the same
// moment on the monotonic clock, between the start and the first data.
TEST_F(PipeWireCapture, TellsWhenItsFramesEntered)
{
    PipeWireWaveIn pw;
    OpenMonitor(pw);
    test::Collector collector(*device_, receiver_, 8, PipeWireServer::kRate / 20);
    const int64_t started = MonotonicNanoseconds();
    device_->Start();
    const auto firstFrameAt = [&] {
        const std::optional<StreamClock> c = device_->Clock();
        return c ? std::optional<double>(static_cast<double>(c->Nanoseconds) -
                                         static_cast<double>(c->Frame) * 1e9 / PipeWireServer::kRate)
                 : std::nullopt;
    };
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return collector.Frames() > PipeWireServer::kRate / 10;
    }));
    const int64_t firstData = MonotonicNanoseconds();
    const std::optional<double> early = firstFrameAt();
    ASSERT_TRUE(early);
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return collector.Frames() > PipeWireServer::kRate / 2;
    }));
    const std::optional<double> late = firstFrameAt();
    ASSERT_TRUE(late);
    device_->Close();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));
    EXPECT_GT(*early, static_cast<double>(started) - 0.1e9);
    EXPECT_LT(*early, static_cast<double>(firstData));
    EXPECT_NEAR(*late, *early, 2e6);
}

// A caller that gives no buffer back for longer than the capture's ring
// holds, while the sink plays, hears of every frame it missed: what it was
// given and what it was told it lost add up to what the graph recorded.
TEST_F(PipeWireCapture, ACallerHeldBackLongerThanTheRingIsToldOfEveryFrameItLost)
{
    const QString wave = RenderTone(dir_, PipeWireServer::kRate);
    ASSERT_FALSE(wave.isEmpty());
    constexpr uint32_t kRate = PipeWireServer::kRate;

    PipeWireWaveIn pw;
    OpenMonitor(pw);
    // 0.4 s of buffers; the ring holds a second.
    test::Collector collector(*device_, receiver_, 4, kRate / 10);
    const int64_t started = MonotonicNanoseconds();
    device_->Start();
    QProcess play;
    play.setProcessEnvironment(server_.Environment());
    play.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), server_.Sink(), wave});
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return collector.Frames() > kRate / 4;
    }));
    // Held back for 1.5 s: the events queue up unseen, no buffer comes back.
    const int64_t heldFrom = MonotonicNanoseconds();
    while (MonotonicNanoseconds() - heldFrom < 1'500'000'000)
        ::usleep(10'000);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            collector.Take();
            return play.state() == QProcess::NotRunning &&
                   collector.Frames() + receiver_.lost > 3 * static_cast<size_t>(kRate);
        },
        15000))
        << play.readAllStandardError().toStdString();
    device_->Close();
    const int64_t closed = MonotonicNanoseconds();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));
    collector.Take();
    EXPECT_EQ(receiver_.failure, kWaveOk);
    // 1.1 s had no buffer to go to.
    EXPECT_GE(receiver_.Count(WaveInNotification::Overrun), 1);
    EXPECT_GT(receiver_.lost, static_cast<uint64_t>(kRate) * 8 / 10);
    const double elapsed = static_cast<double>(closed - started) * 1e-9 * kRate;
    EXPECT_LE(static_cast<double>(collector.Frames() + receiver_.lost), elapsed + 0.1 * kRate);
    EXPECT_GE(static_cast<double>(collector.Frames() + receiver_.lost), elapsed - 0.3 * kRate);
}

// A sink removed while its monitor records ends the recording as removed:
// the stream is not moved to another sink.
TEST_F(PipeWireCapture, ASinkRemovedWhileItsMonitorRecordsIsReportedRemoved)
{
    const QString gone = QStringLiteral("orvgone");
    ASSERT_TRUE(server_.AddSink(gone, QStringLiteral("Orvana gone sink"))) << server_.Error().toStdString();
    PipeWireWaveIn pw;
    int monitor = -1;
    for (size_t k = 0; k < pw.Inputs().size(); ++k)
        if (pw.Inputs()[k].Target == gone.toStdString() && pw.Inputs()[k].Monitor)
            monitor = static_cast<int>(k);
    ASSERT_GE(monitor, 0) << "the sink's monitor is not listed";
    ASSERT_EQ(pw.Open(monitor, test::Format(kFormatFloat, 2, 32, PipeWireServer::kRate), &receiver_, device_),
              kWaveOk);
    test::Collector collector(*device_, receiver_, 4, 4800);
    device_->Start();
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return collector.Frames() > 4800;
    }));
    ASSERT_TRUE(server_.RemoveSink(gone)) << server_.Error().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Failure) == 1; }));
    EXPECT_EQ(receiver_.failure, kDeviceRemoved);
    EXPECT_EQ(pw.ErrorText(receiver_.failure), "The sound device was removed.");
    device_->Close();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));
}

TEST_F(PipeWireCapture, ADaemonThatDiesWhileRecordingIsReportedAndNoneAtAllIsNamed)
{
    PipeWireWaveIn pw;
    OpenMonitor(pw);
    test::Collector collector(*device_, receiver_, 4, 4800);
    device_->Start();
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return collector.Frames() > 4800;
    }));
    server_.Kill();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Failure) == 1; }));
    EXPECT_EQ(receiver_.failure, kPipeWireLost);
    EXPECT_EQ(pw.ErrorText(receiver_.failure), "The connection to the PipeWire sound server was lost");
    device_->Close();
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));

    PipeWireWaveIn none;
    EXPECT_FALSE(none.Available());
    std::unique_ptr<WaveInDevice> device;
    const WaveResult code = none.Open(-1, test::Format(kFormatFloat, 2, 32, 48000), &receiver_, device);
    EXPECT_LT(code, 0);
    EXPECT_FALSE(device);
    EXPECT_FALSE(none.ErrorText(code).empty());
}

}  // namespace
}  // namespace orv
