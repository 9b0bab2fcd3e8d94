// orv-measure run as a real process through a private sound server's null
// sink, recorded from its monitor: a loopback that adds nothing but the
// server's own timing. PulseAudio is reached through ALSA; a PipeWire graph
// natively, where output and input share the graph's clock.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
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

Outcome MeasureOnce(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORV_MEASURE), args);
    const bool ended = p.waitForFinished(timeoutMs);
    EXPECT_TRUE(ended) << args.join(' ').toStdString();
    if (!ended)
        p.kill(), p.waitForFinished(3000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Runs orv-measure. A run that the machine kept from its sound threads in
// each of its own attempts (a stalled virtual processor passes the streams
// by for a cycle) is rightly refused; so is one whose recording ALSA's pulse
// plug-in cut without a sign, which leaves no response where the sweep
// plays. It is run again, at most three times in all, and said so, since
// these tests are about what a run measures. A fault of the playback or the
// recording would show in every run. timeoutMs bounds each run: a report
// plays its 28 s suite, and one measured again plays it twice.
Outcome Measure(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 60000)
{
    Outcome o;
    for (int run = 1; run <= 3; ++run) {
        o = MeasureOnce(args, env, timeoutMs);
        if (o.Exit != 1 ||
            (o.Err.find("the system did not keep up (in each of ") == std::string::npos &&
             o.Err.find("holds no response to the sweep where the signal plays it") == std::string::npos))
            break;
        std::cerr << "note: orv-measure " << args.join(' ').toStdString() << ", run " << run << ": " << o.Err;
    }
    return o;
}

// A busy machine may make a run measure again; it says so, and nothing else.
void ExpectOnlyRepeats(const std::string& err)
{
    for (const QString& line : QString::fromStdString(err).split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QStringLiteral("orv-measure: attempt ")) &&
                    line.contains(" measured again: "))
            << line.toStdString();
}

// The report plays its 28 s suite in real time and analyses it; an
// instrumented build cannot keep the sound threads fed meanwhile, so the
// report runs through real servers in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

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
        ExpectOnlyRepeats(o.Err);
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

// A 44.1 kHz report through the 48 kHz null sink: the server resamples the
// stream on its way in and back, and the report says so; at the sink's own
// rate it does not.
TEST_F(ServerRun, TheReportThroughTheNullSinkSaysWhenTheStreamWasResampled)
{
    if (kInstrumented)
        GTEST_SKIP() << "the report's real-time run is left to the plain build";
    // ALSA's pulse plug-in can lose a stretch of the 28 s suite without a
    // sign the capture sees: the report then refuses, or reads the gap as a
    // level change and an image. Until lost frames are detected on that
    // path, its result cannot be held to the truth here.
    if (qEnvironmentVariableIsEmpty("ORV_TEST_PULSE_REPORT"))
        GTEST_SKIP() << "lost frames through ALSA's pulse plug-in go unseen; ORV_TEST_PULSE_REPORT=1 runs it";
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const QString html = dir_.filePath(QStringLiteral("report-%1.html").arg(rate));
        const Outcome o = Measure({"report", "--rate", QString::number(rate), "-o", html}, env_, 200000);
        ASSERT_EQ(o.Exit, 0) << o.Err;
        QFile json(dir_.filePath(QStringLiteral("report-%1.json").arg(rate)));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject path = QJsonDocument::fromJson(json.readAll()).object().value("path").toObject();
        const bool resampled = path.value("band_limit").toBool() || path.value("images").toBool() ||
                               path.value("rate_error").toBool();
        EXPECT_EQ(resampled, rate != kRate) << QJsonDocument(path).toJson().toStdString();
        EXPECT_EQ(o.Out.find("Warning: ") != std::string::npos, rate != kRate) << o.Out;
    }
}

TEST_F(ServerRun, ADeviceThatFailsOrIsMissingEndsTheRunWithItsName)
{
    QProcessEnvironment gone = env_;
    gone.insert(QStringLiteral("PULSE_SERVER"),
                QStringLiteral("unix:") + dir_.filePath(QStringLiteral("none")));
    struct Case {
        QStringList Args;
        QProcessEnvironment Env;
        std::string Message;
    };
    const Case cases[] = {
        {{"run", "--length", "0.5"}, gone, "orv-measure: Cannot record from the default input: "},
        {{"run", "--output", "No such device"},
         env_,
         "orv-measure: no output device is named \"No such device\""},
    };
    for (const Case& c : cases) {
        const Outcome o = Measure(c.Args, c.Env);
        EXPECT_EQ(o.Exit, 1);
        EXPECT_EQ(o.Err.rfind(c.Message, 0), 0u) << o.Err;
        EXPECT_EQ(o.Out, "");
    }
}

TEST_F(ServerRun, SigtermStopsTheRunAndTheReportCleanly)
{
    struct Case {
        QStringList Args;
        std::string Message;
    };
    const QString html = dir_.filePath(QStringLiteral("stopped.html"));
    const Case cases[] = {{{"run", "--length", "10"}, "orv-measure: interrupted; nothing was measured\n"},
                          {{"report", "-o", html}, "orv-measure: interrupted; nothing was written\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(ORV_MEASURE), c.Args);
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(test::WaitFor([&] { return test::CatchesSigterm(p.processId()); }, 10000));
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(p.readAllStandardError().toStdString(), c.Message);
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
    }
    EXPECT_FALSE(QFile::exists(html));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("stopped.json"))));
}

TEST_F(ServerRun, ASecondRunOnTheSameDevicesIsRefusedWhileTheFirstRuns)
{
    QProcess first;
    first.setProcessEnvironment(env_);
    first.start(QStringLiteral(ORV_MEASURE), {"run", "--length", "10"});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(test::WaitFor([&] { return test::CatchesSigterm(first.processId()); }, 10000));
    const qint64 holder = first.processId();
    const Outcome second = Measure({"run", "--length", "0.5"}, env_);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(second.Exit, 1);
    EXPECT_EQ(second.Err,
              "orv-measure: the default output is in use by the measurement of orv-measure (process " +
                  std::to_string(holder) + "); measure once it has ended\n");
    EXPECT_EQ(second.Out, "");
    // Once the first has ended the devices are free again.
    const Outcome third = Measure({"run", "--length", "0.5", "--json"}, env_);
    EXPECT_EQ(third.Exit, 0) << third.Err;
}

TEST_F(ServerRun, KeepsTheSignalAndTheRecordingForAnalyseAlsoOfARefusedRun)
{
    const QString done = dir_.filePath(QStringLiteral("done"));
    const Outcome run = Measure({"run", "--length", "0.5", "--json", "--keep", done}, env_);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const Outcome again = Measure({"analyse", done + "/signal.wav", done + "/recording.wav", "--json"}, env_);
    ASSERT_EQ(again.Exit, 0) << again.Err;
    // The recording holds all the run analysed, from the first played frame.
    EXPECT_EQ(again.Out, run.Out);

    const QString refused = dir_.filePath(QStringLiteral("refused"));
    const Outcome clipped = Measure({"run", "--length", "0.5", "--level", "0", "--keep", refused}, env_);
    EXPECT_EQ(clipped.Exit, 1);
    EXPECT_NE(clipped.Err.find("clips at the level check"), std::string::npos) << clipped.Err;
    EXPECT_TRUE(QFileInfo(refused + "/signal.wav").size() > 0);
    EXPECT_TRUE(QFileInfo(refused + "/recording.wav").size() > 0);
}

// The input that records the graph's null sink, as devices lists it; empty
// (and a failure noted) when it is not listed.
QString MonitorInput(const test::PipeWireServer& graph)
{
    const Outcome devices = Measure({"devices"}, graph.Environment());
    EXPECT_EQ(devices.Exit, 0) << devices.Err;
    for (const QString& line : QString::fromStdString(devices.Out).split('\n'))
        if (line.startsWith(QStringLiteral("input: Monitor of ")))
            return line.mid(7);
    ADD_FAILURE() << "no monitor among the devices: " << devices.Out;
    return {};
}

// A private graph, its null sink the default output and its monitor found.
class GraphRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::App();
        if (const QString missing = test::PipeWireServer::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(graph.Start(dir.filePath(QStringLiteral("graph")))) << graph.Error().toStdString();
        monitor = MonitorInput(graph);
        ASSERT_FALSE(monitor.isEmpty());
    }

    QTemporaryDir dir;
    test::PipeWireServer graph;
    QString monitor;
};

// The graph's null sink as the output, its monitor as the input.
TEST_F(GraphRun, ThroughTheSinksMonitorTheSameLatencyEveryRun)
{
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

// The report through the graph's null sink and its monitor: a float path
// that adds nothing, so every figure lies at the limit of 32-bit floats and
// no check of the path speaks.
TEST_F(GraphRun, TheReportThroughTheSinksMonitorFindsAPerfectPathAndWritesItsFiles)
{
    if (kInstrumented)
        GTEST_SKIP() << "the report's real-time run is left to the plain build";
    const QString html = dir.filePath(QStringLiteral("card.html"));
    const Outcome o = Measure({"report", "--input", monitor, "-o", html}, graph.Environment(), 200000);
    ASSERT_EQ(o.Exit, 0) << o.Err;
    ExpectOnlyRepeats(o.Err);
    EXPECT_EQ(o.Out, (html + ": the report; " + dir.filePath(QStringLiteral("card.json")) + ": its figures\n")
                         .toStdString());
    QFile json(dir.filePath(QStringLiteral("card.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonArray channels = r.value("channels").toArray();
    ASSERT_EQ(channels.size(), 2);
    for (const QJsonValue& c : channels) {
        EXPECT_LT(c.toObject().value("thd_n_db").toDouble(), -130.0);
        EXPECT_NEAR(c.toObject().value("tone_dbfs").toDouble(), -1.0, 0.001);
        EXPECT_NEAR(c.toObject().value("frequency_error_ppm").toDouble(), 0.0, 0.1);
    }
    const QJsonObject crosstalk = r.value("crosstalk_db").toObject();
    EXPECT_LT(crosstalk.value("left_to_right").toDouble(0.0), -130.0);
    EXPECT_LT(crosstalk.value("right_to_left").toDouble(0.0), -130.0);
    const QJsonObject path = r.value("path").toObject();
    EXPECT_EQ(path.value("warnings").toArray().size(), 0) << QJsonDocument(path).toJson().toStdString();
    // The graph told its sink's format, which is the streams'.
    EXPECT_EQ(path.value("graph_format"), QJsonValue(false));
    EXPECT_EQ(path.value("graph").toObject().value("rate").toInt(), kRate);
    for (const char* side : {"output", "input"}) {
        const QJsonObject f = path.value("graph").toObject().value(side).toObject();
        EXPECT_EQ(f.value("rate").toInt(), kRate) << side;
        EXPECT_EQ(f.value("channels").toInt(), 2) << side;
    }
    EXPECT_EQ(r.value("devices").toObject().value("remixed"), QJsonValue(false));
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // Self-contained: its plots inline, nothing fetched, nothing run.
    EXPECT_EQ(text.count(QStringLiteral("<svg ")), 8);
    for (const char* absent : {"<script", "src=", "href=", "@import", "url("})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
    EXPECT_TRUE(text.contains(QStringLiteral("No clipping")));
    EXPECT_TRUE(text.contains(monitor.toHtmlEscaped()));
}

// A stream at 44.1 kHz into the 48 kHz graph: the graph's check says the
// server resampled it, as the sink told. One channel into the stereo sink:
// the sweep's result says the server mixed it.
TEST_F(GraphRun, TheResultsSayWhatTheGraphDidToAStreamOfAnotherRateOrChannels)
{
    if (kInstrumented)
        GTEST_SKIP() << "the report's real-time run is left to the plain build";
    const QString html = dir.filePath(QStringLiteral("resampled.html"));
    const Outcome report =
        Measure({"report", "--input", monitor, "--rate", "44100", "-o", html}, graph.Environment(), 200000);
    ASSERT_EQ(report.Exit, 0) << report.Err;
    EXPECT_NE(report.Out.find(
                  "Warning: The sound server changes the signal: the output runs at 48000 Hz, the stream "
                  "at 44100 Hz: the server resamples it; the input runs at 48000 Hz"),
              std::string::npos)
        << report.Out;
    QFile json(dir.filePath(QStringLiteral("resampled.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(r.value("path").toObject().value("graph_format"), QJsonValue(true));

    const Outcome mono = Measure({"run", "--channels", "1", "--length", "1", "--input", monitor, "--json"},
                                 graph.Environment());
    ASSERT_EQ(mono.Exit, 0) << mono.Err;
    const QJsonObject devices =
        QJsonDocument::fromJson(QByteArray::fromStdString(mono.Out)).object().value("devices").toObject();
    EXPECT_EQ(devices.value("output_channels").toInt(), 2) << mono.Out;
    EXPECT_EQ(devices.value("input_channels").toInt(), 2);
    EXPECT_EQ(devices.value("remixed"), QJsonValue(true));
}

// One channel into the stereo sink and back from its monitor: the server
// copies it to both channels and sums them at -3.01 dB each, +3.01 dB in
// all. The suite plays that much lower, so it passes the level check and
// arrives at its own levels, with nothing clipped, and the report says so.
TEST_F(GraphRun, AMonoReportThroughTheStereoSinkPlaysBelowTheServersMixAndPasses)
{
    if (kInstrumented)
        GTEST_SKIP() << "the report's real-time run is left to the plain build";
    const QString html = dir.filePath(QStringLiteral("mono.html"));
    const Outcome o =
        Measure({"report", "--channels", "1", "--input", monitor, "-o", html}, graph.Environment(), 200000);
    ASSERT_EQ(o.Exit, 0) << o.Err;
    ExpectOnlyRepeats(o.Err);
    EXPECT_NE(
        o.Out.find("Warning: The sound server changes the signal: the output has 2 channels, the stream "
                   "1 channel: the server mixes them; the input has 2 channels, the stream 1 channel: "
                   "the server mixes them. Its mix raises a signal alike on every channel by 3.01 dB, "
                   "so the suite played that much lower"),
        std::string::npos)
        << o.Out;
    QFile json(dir.filePath(QStringLiteral("mono.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // One channel's figures stand at the top.
    const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_FALSE(r.contains("channels"));
    EXPECT_NEAR(r.value("tone_dbfs").toDouble(), -1.0, 0.01);
    EXPECT_NEAR(r.value("gain_db").toDouble(), 0.0, 0.01);
    const QJsonObject path = r.value("path").toObject();
    for (const char* check : {"clipping", "level_change", "band_limit", "images", "rate_error"})
        EXPECT_EQ(path.value(check), QJsonValue(false)) << check;
    const QJsonObject told = path.value("graph").toObject();
    EXPECT_NEAR(told.value("mix_gain_db").toDouble(), 3.0103, 1e-4);
    EXPECT_NEAR(told.value("headroom_db").toDouble(), 3.0103, 1e-4);
    EXPECT_EQ(told.value("rate").toInt(), kRate);
}

// The graph forced to 44.1 kHz under a sink and streams at 48 kHz: the
// devices' formats tell nothing of it, the rate the graph ran at does.
TEST_F(GraphRun, TheReportSaysTheServerResamplesWhenTheGraphIsForcedToAnotherRate)
{
    if (kInstrumented)
        GTEST_SKIP() << "the report's real-time run is left to the plain build";
    ASSERT_TRUE(
        graph.Run(QStringLiteral("pw-metadata"), {"-n", "settings", "0", "clock.force-rate", "44100"}))
        << graph.Error().toStdString();
    const QString html = dir.filePath(QStringLiteral("forced.html"));
    const Outcome o = Measure({"report", "--input", monitor, "-o", html}, graph.Environment(), 200000);
    ASSERT_EQ(o.Exit, 0) << o.Err;
    EXPECT_NE(
        o.Out.find("Warning: The sound server changes the signal: the graph runs at 44100 Hz, the stream "
                   "at 48000 Hz: the server resamples it."),
        std::string::npos)
        << o.Out;
    QFile json(dir.filePath(QStringLiteral("forced.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject path = QJsonDocument::fromJson(json.readAll()).object().value("path").toObject();
    EXPECT_EQ(path.value("graph_format"), QJsonValue(true));
    EXPECT_EQ(path.value("graph").toObject().value("rate").toInt(), 44100);
    EXPECT_EQ(path.value("graph").toObject().value("output").toObject().value("rate").toInt(), kRate);
}

}  // namespace
}  // namespace orv
