// orv-measure run as a real process through a private sound server's null
// sink, recorded from its monitor: a loopback that adds nothing but the
// server's own timing. PulseAudio is reached through ALSA; a PipeWire graph
// natively, where output and input share the graph's clock.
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
#include "tests/soundserver/PipeWireServer.h"
#include "tests/soundserver/PulseServer.h"

namespace orv {
namespace {

constexpr int kRate = 48000;

struct Outcome {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

Outcome Measure(const QStringList& args, const QProcessEnvironment& env)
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

// A channel of a perfect loop: flat, without distortion, at unity gain.
void ExpectPerfect(const QJsonObject& r)
{
    EXPECT_NEAR(r.value("gain_db").toDouble(), 0.0, 0.05);
    EXPECT_EQ(r.value("polarity").toString(), QStringLiteral("normal"));
    for (const QJsonValue& point : r.value("response").toArray()) {
        const double hz = point.toArray().at(0).toDouble();
        if (hz >= 30 && hz <= 18000) {
            EXPECT_NEAR(point.toArray().at(1).toDouble(), 0.0, 0.5) << hz << " Hz";
        }
    }
    const QJsonObject harmonics = r.value("harmonics_db").toObject();
    for (const QString& k : harmonics.keys())
        EXPECT_LT(harmonics.value(k).toDouble(-200.0), -80.0) << "harmonic " << k.toStdString();
}

// Runs a short measurement `runs` times, each channel of each a perfect
// loop; gives the latencies in milliseconds.
std::vector<double> PerfectLoopLatencies(const QStringList& args, const QProcessEnvironment& env, int runs)
{
    std::vector<double> latencies;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        const Outcome o = Measure(QStringList{"run", "--length", "0.5", "--json"} + args, env);
        EXPECT_EQ(o.Exit, 0) << o.Err;
        EXPECT_EQ(o.Err, "");
        const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(o.Out)).object();
        EXPECT_FALSE(r.isEmpty()) << o.Out;
        if (o.Exit != 0 || r.isEmpty())
            break;
        std::vector<QJsonObject> channels;
        for (const QJsonValue& c : r.value("channels").toArray())
            channels.push_back(c.toObject());
        if (channels.empty())
            channels.push_back(r);
        for (const QJsonObject& c : channels) {
            ExpectPerfect(c);
            latencies.push_back(c.value("latency_ms").toDouble());
        }
    }
    return latencies;
}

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

    QTemporaryDir dir_;
    test::PulseServer server_;
    QProcessEnvironment env_;
};

TEST_F(ServerRun, ThroughTheNullSinkAndItsMonitorFlatWithoutDistortionAndTheSameLatencyEveryRun)
{
    const std::vector<double> latencies = PerfectLoopLatencies({}, env_, 3);
    ASSERT_EQ(latencies.size(), 3u);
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
        const Outcome o = Measure(c.Args, c.Env);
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

// The graph's null sink as the output, its monitor as the input.
TEST(GraphRun, ThroughTheSinksMonitorTheSameLatencyEveryRun)
{
    test::App();
    if (const QString missing = test::PipeWireServer::Missing(); !missing.isEmpty())
        GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::PipeWireServer graph;
    ASSERT_TRUE(graph.Start(dir.filePath(QStringLiteral("graph")))) << graph.Error().toStdString();
    const Outcome devices = Measure({"devices"}, graph.Environment());
    ASSERT_EQ(devices.Exit, 0) << devices.Err;
    QString monitor;
    for (const QString& line : QString::fromStdString(devices.Out).split('\n'))
        if (line.startsWith(QStringLiteral("input: Monitor of ")))
            monitor = line.mid(7);
    ASSERT_FALSE(monitor.isEmpty()) << devices.Out;

    // Both channels, one after the other: a mono signal would reach the
    // stereo sink on both and come back from the monitor as their sum.
    const std::vector<double> latencies =
        PerfectLoopLatencies({"--channels", "2", "--input", monitor}, graph.Environment(), 3);
    ASSERT_EQ(latencies.size(), 6u);
    // One clock drives both streams: the same latency to a sample.
    const auto [least, most] = std::minmax_element(latencies.begin(), latencies.end());
    EXPECT_LT(*most - *least, 1000.0 / kRate) << *least << " to " << *most << " ms";
    // And its value: the sink hands its monitor what it played one graph
    // cycle (1024 frames) later, and both streams' clocks account for the
    // rest, the output's delay to the device and the input's from it.
    for (const double ms : latencies)
        EXPECT_NEAR(ms, 1024 * 1000.0 / kRate, 1000.0 / kRate);
}

}  // namespace
}  // namespace orv
