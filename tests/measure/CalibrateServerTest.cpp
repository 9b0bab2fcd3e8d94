// orv-measure calibrate and level --input through a private PipeWire graph:
// a tone of known level played into the graph's null sink and recorded from
// its monitor as a calibrator's tone, then another tone metered in the unit
// that calibration gives; noise refused as a calibrator; a live meter that
// ends on a signal after its last line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "measure/WaveData.h"
#include "tests/soundserver/PipeWireServer.h"

namespace orv::measure {
namespace {

using test::PipeWireServer;

constexpr double kPi = 3.14159265358979323846;
// The monitor of the private sink: recording from it hears whatever Play sends to the sink.
const QString kMonitor = QStringLiteral("orvsink.monitor");

class CalibrateServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty string gives the reason PipeWire cannot run here, and the test is skipped
        // instead of failed.
        const QString missing = PipeWireServer::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(server_.Start(folder_.path())) << server_.Error().toStdString();
    }

    // Also runs after a skip, when player_ is still null and StopPlaying returns at once.
    void TearDown() override { StopPlaying(); }

    // A stereo file of 20 s: a 1 kHz sine at levelDbfs, or white noise of
    // that peak; played into the sink until stopped.
    void Play(double levelDbfs, bool noise = false)
    {
        // Only one player runs at a time, so a new tone replaces the old one.
        StopPlaying();
        constexpr int kRate = PipeWireServer::kRate;
        // Converts dBFS to linear peak, e.g. -20 dBFS gives 10^(-1) = 0.1 and -30 dBFS about
        // 0.0316.
        const double peak = std::pow(10.0, levelDbfs / 20.0);
        Audio a{kRate, 2, {}};
        // A fixed seed makes the noise the same on every run.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> uniform(-peak, peak);
        for (int i = 0; i < 20 * kRate; ++i) {
            // Both channels get the same sample.
            const double v = noise ? uniform(random) : peak * std::sin(2.0 * kPi * 1000.0 * i / kRate);
            a.Samples.push_back(static_cast<float>(v));
            a.Samples.push_back(static_cast<float>(v));
        }
        const QString path = folder_.filePath(QStringLiteral("play.wav"));
        // An empty string from WriteRecordingFile means the file was written.
        ASSERT_EQ(WriteRecordingFile(path.toStdString(), a), "");
        player_ = std::make_unique<QProcess>();
        player_->setProcessEnvironment(server_.Environment());
        player_->start(QStringLiteral("pw-play"), {QStringLiteral("--target"), server_.Sink(), path});
        // This only shows that pw-play was launched, not that sound reaches the sink yet.
        ASSERT_TRUE(player_->waitForStarted(10000));
    }

    void StopPlaying()
    {
        if (!player_)
            return;
        // pw-play would otherwise play its 20 s file to the end; killing it and waiting reaps it
        // before the pointer is dropped.
        player_->kill();
        player_->waitForFinished(10000);
        player_.reset();
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = server_.Environment();
        // Points the program's settings into config_, the same file Settings() opens.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        return env;
    }

    struct Outcome {
        int Exit = -1;
        QByteArray Out;
        std::string Err;
    };
    // On a 60 s timeout the process is killed and reaped, and the default Outcome is returned. A
    // crash also reads as Exit -1.
    Outcome Run(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral(ORV_MEASURE), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError().toStdString()};
    }

    // The settings as the programs keep them.
    std::unique_ptr<QSettings> Settings() const
    {
        // A fresh object on each call, so it reads what is on disk at that moment.
        return std::make_unique<QSettings>(config_.filePath(QStringLiteral("Kelvane/Orvana.conf")),
                                           QSettings::IniFormat);
    }

    QTemporaryDir folder_;
    QTemporaryDir config_;
    PipeWireServer server_;
    std::unique_ptr<QProcess> player_;
};

std::vector<QJsonObject> Lines(const QByteArray& out)
{
    std::vector<QJsonObject> lines;
    // trimmed() drops the last newline, so no empty line is parsed. A line that is not JSON gives
    // an empty object.
    for (const QByteArray& line : out.trimmed().split('\n'))
        lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

TEST_F(CalibrateServerTest, ACalibratorsToneGivesTheUnitALaterToneIsMeteredIn)
{
    // A -20 dBFS tone taken as 94 dBSPL puts full scale at 94 - (-20) = 114 dBSPL.
    Play(-20.0);
    const Outcome cal = Run({"calibrate", "--input", kMonitor, "--reference", "94", "--unit", "dBSPL",
                             "--seconds", "1", "--json"});
    ASSERT_EQ(cal.Exit, 0) << cal.Err;
    const QJsonObject kept = QJsonDocument::fromJson(cal.Out).object();
    EXPECT_EQ(kept["unit"].toString(), "dBSPL");
    EXPECT_NEAR(kept["full_scale"].toDouble(), 114.0, 0.05);
    EXPECT_NEAR(kept["measured_dbfs"].toDouble(), -20.0, 0.05);
    EXPECT_EQ(kept["device"].toString(), kMonitor);
    // The kept setting is exactly the JSON that was printed.
    EXPECT_EQ(Settings()->value(QStringLiteral("Calibration/") + kMonitor).toString().toUtf8(),
              cal.Out.trimmed());

    // Under that calibration a -30 dBFS tone should read 114 - 30 = 84 dBSPL.
    Play(-30.0);
    const Outcome level = Run({"level", "--input", kMonitor, "--seconds", "3", "--json"});
    ASSERT_EQ(level.Exit, 0) << level.Err;
    const std::vector<QJsonObject> lines = Lines(level.Out);
    // Three seconds give at least two per-second lines plus the final one.
    ASSERT_GE(lines.size(), 3u) << level.Out.toStdString();
    const QJsonObject last = lines.back();
    EXPECT_TRUE(last["final"].toBool());
    EXPECT_NEAR(last["time_s"].toDouble(), 3.0, 0.001);
    EXPECT_EQ(last["unit"].toString(), "dBSPL");
    EXPECT_EQ(last["calibration"]["date"].toString(), kept["date"].toString());
    EXPECT_EQ(last["calibration"]["reference"].toDouble(), 94.0);
    for (const QJsonValue channel : last["channels"].toArray())
        EXPECT_NEAR(channel["leq"].toDouble(), 84.0, 0.05);
    // A second's Leq reads the tone too, but one whose second held a stall
    // of the machine may read less.
    int steady = 0;
    // Every line but the last is a running line and not final.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i]["final"].toBool());
        steady += std::fabs(lines[i]["channels"][0]["leq_1s"].toDouble() - 84.0) < 0.05;
    }
    // At most one running line, besides the first, may miss 84 dBSPL.
    EXPECT_GE(steady, static_cast<int>(lines.size()) - 2);
}

TEST_F(CalibrateServerTest, NoiseIsNoCalibratorAndAKeptCalibrationThatIsNoneIsNotUsed)
{
    // White noise with a -10 dBFS peak, which calibrate must refuse as a tone.
    Play(-10.0, true);
    const Outcome cal = Run({"calibrate", "--input", kMonitor, "--reference", "94", "--unit", "dBSPL"});
    EXPECT_EQ(cal.Exit, 1);
    EXPECT_EQ(cal.Out, "");
    EXPECT_EQ(cal.Err.rfind("orv-measure: no calibration: ", 0), 0u) << cal.Err;
    // The refusal is a single line: its only newline is the last character.
    EXPECT_EQ(cal.Err.find('\n'), cal.Err.size() - 1) << cal.Err;
    EXPECT_NE(cal.Err.find("; nothing was kept\n"), std::string::npos) << cal.Err;
    // The refusal kept nothing at all in the settings.
    EXPECT_TRUE(Settings()->allKeys().isEmpty());

    // Without a calibration the meter reads dBFS, until a signal ends it
    // after its last line.
    QProcess meter;
    meter.setProcessEnvironment(Environment());
    meter.start(QStringLiteral(ORV_MEASURE), {"level", "--input", kMonitor, "--json"});
    // Waits for the first line on stdout, so the signal arrives while the meter is running.
    ASSERT_TRUE(meter.waitForReadyRead(30000)) << meter.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(meter.processId()), SIGTERM);
    ASSERT_TRUE(meter.waitForFinished(10000));
    // SIGTERM must end the meter as a normal exit with code 0, after it writes a final line.
    EXPECT_EQ(meter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(meter.exitCode(), 0) << meter.readAllStandardError().toStdString();
    const QJsonObject last = Lines(meter.readAllStandardOutput()).back();
    EXPECT_TRUE(last["final"].toBool());
    EXPECT_EQ(last["unit"].toString(), "dBFS");
    EXPECT_FALSE(last.contains("calibration"));

    // An entry lacking its figures, written straight into the program's settings file.
    Settings()->setValue(QStringLiteral("Calibration/") + kMonitor, QStringLiteral("{\"unit\": \"dBSPL\"}"));
    const Outcome level = Run({"level", "--input", kMonitor, "--seconds", "1"});
    EXPECT_EQ(level.Exit, 1);
    EXPECT_EQ(level.Out, "");
    EXPECT_EQ(level.Err.rfind("orv-measure: the calibration kept for orvsink.monitor is unreadable (", 0), 0u)
        << level.Err;
    // The refusal is a single line on stderr.
    EXPECT_EQ(level.Err.find('\n'), level.Err.size() - 1) << level.Err;

    // A full scale given outranks even a kept calibration that is none.
    const Outcome given =
        Run({"level", "--input", kMonitor, "--seconds", "0.5", "--json", "--full-scale", "0", "dBV"});
    ASSERT_EQ(given.Exit, 0) << given.Err;
    // The unit comes from --full-scale, and no calibration is reported.
    EXPECT_EQ(Lines(given.Out).back()["unit"].toString(), "dBV");
    EXPECT_FALSE(Lines(given.Out).back().contains("calibration"));
}

}  // namespace
}  // namespace orv::measure
