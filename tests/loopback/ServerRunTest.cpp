// orv-measure run as a real process through a private PulseAudio server:
// ALSA's default device plays into its null sink and records the sink's
// monitor, a loopback that adds nothing but the server's own timing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/CatchesSigterm.h"
#include "tests/audioout/QtSupport.h"
#include "tests/soundserver/PulseServer.h"

namespace orv {
namespace {

constexpr int kRate = 48000;

class ServerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        ASSERT_TRUE(dir_.isValid());
        if (!server_.Start(dir_.filePath(QStringLiteral("server")), kRate))
            GTEST_SKIP() << server_.Error().toStdString();
        ASSERT_TRUE(test::UsePulseAsDefault(dir_.path(), server_));
        env_ = QProcessEnvironment::systemEnvironment();
        // The pulse plugin records the client library's default source; no
        // PipeWire daemon of the session may take the recording instead.
        env_.insert(QStringLiteral("PULSE_SOURCE"), server_.Sink() + QStringLiteral(".monitor"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("server/run")));
        env_.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    }

    struct Outcome {
        int Exit = -1;
        std::string Out;
        std::string Err;
    };

    Outcome Run(const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORV_MEASURE), args);
        const bool ended = p.waitForFinished(60000);
        EXPECT_TRUE(ended) << args.join(' ').toStdString();
        if (!ended)
            p.kill(), p.waitForFinished(3000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    QTemporaryDir dir_;
    test::PulseServer server_;
    QProcessEnvironment env_;
};

TEST_F(ServerRun, ThroughTheNullSinkAndItsMonitorFlatWithoutDistortionAndTheSameLatencyEveryRun)
{
    std::vector<double> latencies;
    for (int run = 0; run < 3; ++run) {
        const Outcome o = Run({"run", "--length", "0.5", "--json"}, env_);
        SCOPED_TRACE(o.Out);
        ASSERT_EQ(o.Exit, 0) << o.Err;
        EXPECT_EQ(o.Err, "");
        const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(o.Out)).object();
        ASSERT_FALSE(r.isEmpty()) << o.Out;
        EXPECT_NEAR(r.value("gain_db").toDouble(), 0.0, 0.05);
        EXPECT_EQ(r.value("polarity").toString(), QStringLiteral("normal"));
        for (const QJsonValue& point : r.value("response").toArray()) {
            const double hz = point.toArray().at(0).toDouble();
            if (hz >= 30 && hz <= 18000)
                EXPECT_NEAR(point.toArray().at(1).toDouble(), 0.0, 0.5) << hz << " Hz";
        }
        const QJsonObject harmonics = r.value("harmonics_db").toObject();
        for (const QString& k : harmonics.keys())
            EXPECT_LT(harmonics.value(k).toDouble(-200.0), -80.0) << "harmonic " << k.toStdString();
        latencies.push_back(r.value("latency_ms").toDouble());
    }
    // The server renders ahead in blocks and times its streams to a few
    // milliseconds; nothing else lies between output and input.
    const auto [least, most] = std::minmax_element(latencies.begin(), latencies.end());
    EXPECT_LT(*most - *least, 15.0) << *least << " to " << *most << " ms";
    for (const double ms : latencies)
        EXPECT_LT(std::abs(ms), 20.0);
}

TEST_F(ServerRun, ADeviceThatFailsOrIsMissingEndsTheRunWithItsName)
{
    QProcessEnvironment gone = env_;
    gone.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir_.filePath(QStringLiteral("none")));
    struct Case {
        QStringList Args;
        QProcessEnvironment Env;
        std::string Message;
    };
    const Case cases[] = {
        {{"run", "--length", "0.5"}, gone, "orv-measure: Cannot record from the default input: "},
        {{"run", "--output", "No such device"}, env_, "orv-measure: no output device is named \"No such device\""},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.Args, c.Env);
        EXPECT_EQ(o.Exit, 1);
        EXPECT_EQ(o.Err.rfind(c.Message, 0), 0u) << o.Err;
        EXPECT_EQ(o.Out, "");
    }
}

TEST_F(ServerRun, SigtermStopsTheRunCleanly)
{
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QStringLiteral(ORV_MEASURE), {"run", "--length", "10"});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(test::WaitFor([&] { return test::CatchesSigterm(p.processId()); }, 10000));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardError().toStdString(), "orv-measure: interrupted; nothing was measured\n");
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
}

}  // namespace
}  // namespace orv
