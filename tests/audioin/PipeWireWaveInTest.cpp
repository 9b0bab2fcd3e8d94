// PipeWire's capture on a private graph: a generator's render played into
// the null sink is recorded back from the sink's monitor, whole; a daemon
// that dies while recording, or none at all, is reported as such.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "generator/audioin/PipeWireWaveIn.h"
#include "tests/audioin/Recording.h"
#include "tests/audioout/QtSupport.h"
#include "tests/soundserver/PipeWireServer.h"

namespace orv {
namespace {

using test::PipeWireServer;

class PipeWireCapture : public ::testing::Test {
protected:
    // The test is skipped where PipeWire is missing. Otherwise a private server is started in the
    // temporary directory and this process is pointed at it.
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
    void OpenMonitor(PipeWireWaveIn& pw)
    {
        ASSERT_TRUE(pw.Available());
        int monitor = -1;
        // The search looks for an input whose target is the server's sink and that is a monitor.
        // If several match, the last one wins.
        for (size_t k = 0; k < pw.Inputs().size(); ++k) {
            if (pw.Inputs()[k].Target == server_.Sink().toStdString() && pw.Inputs()[k].Monitor)
                monitor = static_cast<int>(k);
        }
        ASSERT_GE(monitor, 0) << "the sink's monitor is not listed";
        // rfind with position 0 equal to 0 checks that the name begins with "Monitor of ".
        EXPECT_EQ(pw.DeviceNames()[static_cast<size_t>(monitor)].rfind("Monitor of ", 0), 0u);
        ASSERT_EQ(pw.Open(monitor, test::Format(kFormatFloat, 2, 32, PipeWireServer::kRate), &receiver_, device_),
                  kWaveOk);
    }

    QTemporaryDir dir_;
    PipeWireServer server_;
    test::Receiver receiver_;
    std::unique_ptr<WaveInDevice> device_;
};

TEST_F(PipeWireCapture, RecordsAGeneratorsToneFromTheSinksMonitorWhole)
{
    // Silence around the tone: the player's own start and end are not what
    // is measured here.
    const QString wave = dir_.filePath(QStringLiteral("tone.wav"));
    QProcess render;
    // Half a second of silence comes on each side of the tone, rendered at the server's rate into
    // a WAV file in the temporary directory.
    render.start(QStringLiteral(ORV_RENDER_PROGRAM),
                 {QStringLiteral("-e"), QStringLiteral("delay 0.5"), QStringLiteral("-e"),
                  QStringLiteral("tone 1000 1 -6 0 M 0 0"), QStringLiteral("-e"), QStringLiteral("delay 0.5"),
                  QStringLiteral("--rate"),
                  QString::number(PipeWireServer::kRate), QStringLiteral("-o"), wave});
    ASSERT_TRUE(render.waitForFinished(20000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();

    PipeWireWaveIn pw;
    OpenMonitor(pw);
    test::Collector collector(*device_, receiver_, 8, PipeWireServer::kRate / 10);
    device_->Start();
    QProcess play;
    play.setProcessEnvironment(server_.Environment());
    play.start(QStringLiteral("pw-play"), {QStringLiteral("--target"), server_.Sink(), wave});
    // Each poll takes the collected buffers. Polling ends once pw-play has exited and more than 3
    // s of frames are in, or after 15 s.
    ASSERT_TRUE(test::WaitFor([&] {
        collector.Take();
        return play.state() == QProcess::NotRunning &&
               collector.Frames() > 3 * static_cast<size_t>(PipeWireServer::kRate);
    }, 15000)) << play.readAllStandardError().toStdString();
    device_->Close();
    ASSERT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    // Nothing may have been lost and no failure reported during the whole recording.
    EXPECT_EQ(receiver_.lost, 0u);
    EXPECT_EQ(receiver_.failure, kWaveOk);
    // The left channel must hold the whole tone at 1000 Hz and -6.02 dB.
    test::ExpectWholeTone(collector.Left(), PipeWireServer::kRate, 1000, -6.02);
}

TEST_F(PipeWireCapture, ADaemonThatDiesWhileRecordingIsReportedAndNoneAtAllIsNamed)
{
    PipeWireWaveIn pw;
    OpenMonitor(pw);
    test::Collector collector(*device_, receiver_, 4, 4800);
    device_->Start();
    // At least 4800 frames must arrive first, so the kill hits a stream that is really running.
    ASSERT_TRUE(test::WaitFor([&] { collector.Take(); return collector.Frames() > 4800; }));
    server_.Kill();
    // Killing the server must produce exactly one Failure notification, carrying kCaptureLost.
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Failure) == 1; }));
    EXPECT_EQ(receiver_.failure, kCaptureLost);
    EXPECT_EQ(pw.ErrorText(receiver_.failure), "The connection to the PipeWire sound server was lost");
    device_->Close();
    // Closing after the failure must still produce exactly one Close notification.
    ASSERT_TRUE(test::WaitFor([&] { return receiver_.Count(WaveInNotification::Close) == 1; }));

    // With the daemon dead, a fresh instance reports that it is unavailable. An open returns a
    // negative code, leaves the device empty, and has error text for that code.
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
