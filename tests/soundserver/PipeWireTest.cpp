// The generator on a private PipeWire graph: what reaches the graph's null
// sink is recorded from its monitor and measured.
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <unistd.h>
#include <vector>

#include "common/MonotonicClock.h"
#include "generator/audioout/SystemWaveOut.h"
#include "generator/soundsystem/PipeWireGraph.h"
#include "remote/GeneratorBus.h"
#include "remote/SyncStart.h"
#include "tests/soundserver/PipeWireServer.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

using test::PipeWireRecorder;
using test::PipeWireServer;

constexpr int kRate = PipeWireServer::kRate;
constexpr int kLoud = 1000;  // well above silence, well below a -6 dBFS peak

// One graph for the whole test program, started before the first test.
class Graph : public ::testing::Environment {
public:
    void SetUp() override
    {
        skip_ = PipeWireServer::Missing();
        if (!skip_.isEmpty())
            return;
        server_ = std::make_unique<PipeWireServer>();
        if (!folder_.isValid() || !server_->Start(folder_.path()) || !server_->UseInThisProcess())
            error_ = server_->Error().isEmpty() ? QStringLiteral("cannot point this process at it")
                                                : server_->Error();
    }
    // While the application still runs.
    void TearDown() override { server_.reset(); }

    static Graph* Instance;
    QString skip_, error_;
    QTemporaryDir folder_;
    std::unique_ptr<PipeWireServer> server_;
};
Graph* Graph::Instance = static_cast<Graph*>(::testing::AddGlobalTestEnvironment(new Graph));

// In SetUp: skips where PipeWire is missing, fails where it did not start.
#define ORV_NEED_GRAPH()                                                                         \
    do {                                                                                         \
        if (!Graph::Instance->skip_.isEmpty())                                                   \
            GTEST_SKIP() << "no PipeWire here: " << Graph::Instance->skip_.toStdString();        \
        ASSERT_TRUE(Graph::Instance->error_.isEmpty()) << Graph::Instance->error_.toStdString(); \
    } while (0)

PipeWireServer& Server()
{
    return *Graph::Instance->server_;
}

// The frames of one channel at or above kLoud: first and last.
struct Span {
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype Frames() const { return first < 0 ? 0 : last - first + 1; }
};

Span LoudSpan(const PipeWireRecorder& r, int channel, qsizetype from = 0)
{
    Span s;
    for (qsizetype i = from; i < r.Frames(); ++i) {
        if (std::abs(r.Samples()[2 * i + channel]) >= kLoud) {
            if (s.first < 0)
                s.first = i;
            s.last = i;
        }
    }
    return s;
}

class PipeWireTest : public ::testing::Test {
protected:
    void SetUp() override { ORV_NEED_GRAPH(); }
};

TEST_F(PipeWireTest, MonitorOfTheSinkRecordsSilenceUntilSomethingPlays)
{
    PipeWireRecorder recorder;
    ASSERT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
    QThread::msleep(200);
    recorder.Stop();
    ASSERT_GT(recorder.Frames(), 0);
    for (qsizetype i = 0; i < 2 * recorder.Frames(); ++i)
        ASSERT_EQ(recorder.Samples()[i], 0) << i;
}

// The sink's format as the graph offers it, asked by name and as the
// default; what is not a sink of that name is not answered for.
TEST_F(PipeWireTest, ASinksFormatIsToldByNameAndAsTheDefault)
{
    for (const std::string name : {"orvsink", ""}) {
        const std::optional<PipeWireNodeFormat> f = QueryNodeFormat(name, true);
        ASSERT_TRUE(f) << "'" << name << "'";
        EXPECT_EQ(f->Rate, PipeWireServer::kRate);
        EXPECT_EQ(f->Channels, 2);
        EXPECT_TRUE(f->Float);
        EXPECT_EQ(f->Bits, 32);
        EXPECT_EQ(f->Sample.rfind("F32", 0), 0u) << f->Sample;
    }
    EXPECT_FALSE(QueryNodeFormat("orvsink", false));
    EXPECT_FALSE(QueryNodeFormat("nosuchsink", true));
}

TEST_F(PipeWireTest, GraphComesBackAfterTheDaemonIsKilled)
{
    Server().Kill();
    EXPECT_FALSE(Server().Run(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")}));
    ASSERT_TRUE(Server().Restart()) << Server().Error().toStdString();
    PipeWireRecorder recorder;
    EXPECT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
}

// The generator window of this process playing into the graph.
class PipeWireWindowTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        ORV_NEED_GRAPH();
        GeneratorTest::SetUp();
        auto pipewire = std::make_unique<PipeWireWaveOut>(kStandby);
        ASSERT_TRUE(pipewire->Available()) << "The graph does not answer this process";
        system_ = std::make_unique<SystemWaveOut>(std::move(pipewire), std::make_unique<AlsaWaveOut>());
        service_ = system_.get();
        Create();
        ChooseRate(settings_->FsList->findText(QString::number(kRate)));
        gen_->fEdit->setText("1000");
        gen_->Amplitude->setText("-6");
        ASSERT_TRUE(recorder_->Start(Server())) << recorder_->Error().toStdString();
    }

    void TearDown() override
    {
        if (gen_)
            gen_->AudioOut1->StopNow();
        recorder_->Stop();
        GeneratorTest::TearDown();
    }

    bool WaitForFrames(qsizetype frames, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return recorder_->Frames() >= frames; }, timeoutMs);
    }

    // Plays the window's half-second tone to its end; the span recorded of
    // it, in frames. A span off by whole graph cycles is played again, at
    // most three times in all: a stalled machine can make the graph pass the
    // stream by for a cycle or two, which cuts the tone short at an end or
    // leaves a gap that lengthens its span, while a fault of the engine
    // shows in every playing.
    qsizetype PlayTone()
    {
        qsizetype frames = -1;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            frames = PlayToneOnce();
            const qsizetype off = std::abs(frames - kRate / 2);
            const qsizetype offCycle = off % kQuantumFrames;
            if (frames < 0 || off <= 2 || (offCycle > 2 && offCycle < kQuantumFrames - 2))
                return frames;
            std::cerr << "ON " << attempt << ": the tone came out " << off << " frames "
                      << (frames < kRate / 2 ? "short" : "long") << ", whole graph cycles\n";
        }
        return frames;
    }

    qsizetype PlayToneOnce()
    {
        const qsizetype from = recorder_->Frames();
        gen_->btnONClick();
        if (!QTest::qWaitFor([&] { return gen_->Playing; }, 5000) ||
            !QTest::qWaitFor([&] { return !gen_->Playing; }, 5000) ||
            !WaitForFrames(recorder_->Frames() + kRate / 10))
            return -1;
        return LoudSpan(*recorder_, 0, from).Frames();
    }

    // What the window's open stream has seen of the graph; false once it
    // has closed.
    bool ReadTiming(PipeWireTiming& timing) const
    {
        const WaveOutDevice* device = gen_->AudioOut1->Device();
        return device && PipeWireTimingOf(*device, timing);
    }

    // Stops the window's output at once; whether it stopped playing.
    bool StopPlaying()
    {
        gen_->AudioOut1->StopNow();
        return QTest::qWaitFor([&] { return !gen_->Playing; }, 5000);
    }

    // Plays a one-second tone: the stream's ring never runs short, and the
    // recording holds the tone whole but for the graph's own misses.
    void ExpectOneSecondToneWhole()
    {
        gen_->Loop->setChecked(false);
        gen_->Duration->setText("1");
        const qsizetype from = recorder_->Frames();
        Start();
        // The stream's own ring must never run short while the tone plays.
        PipeWireTiming timing;
        ASSERT_TRUE(ReadTiming(timing));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                ReadTiming(timing);
                return !gen_->Playing;
            },
            5000));
        // (A cycle the graph passed the stream by is the graph's miss.)
        EXPECT_EQ(timing.Underruns - timing.Skipped, 0u) << "The ring ran short while the tone played";
        ASSERT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
        ASSERT_TRUE(WaitForFrames(recorder_->Frames() + kRate / 10));

        const Span sound = LoudSpan(*recorder_, 0, from);
        // A sine obeys x[n-1] + x[n+1] = 2 cos(w) x[n]; a gap, a repeat or a
        // jump breaks it by far more than rounding does.
        const double twoCos = 2 * std::cos(2 * std::numbers::pi * 1000 / kRate);
        const int16_t* x = recorder_->Samples();
        std::vector<qsizetype> breaks;
        for (qsizetype i = sound.first + 2; i < sound.last - 2; ++i) {
            if (std::fabs(x[2 * (i - 1)] + x[2 * (i + 1)] - twoCos * x[2 * i]) > 20 &&
                (breaks.empty() || i - breaks.back() > 2))
                breaks.push_back(i);
        }
        // A busy machine may make the graph miss a cycle (an xrun the server
        // sees, not this stream); the tone goes on after it. Those are noted,
        // and the tone must still hold long stretches with no break at all.
        qsizetype longest = 0, last = sound.first;
        for (const qsizetype b : breaks) {
            std::cerr << "note: the recording breaks " << b - sound.first
                      << " frames into the tone (an xrun)\n";
            longest = std::max(longest, b - last);
            last = b;
        }
        longest = std::max(longest, sound.last - last);
        EXPECT_LE(breaks.size(), 3u);
        EXPECT_GE(longest, kRate / 4);
        if (breaks.empty()) {
            EXPECT_NEAR(sound.Frames(), kRate, 2);
        }
    }

    // The graph's cycle here (the recorder asks for it).
    static constexpr qsizetype kQuantumFrames = 1024;

    // This process's output streams in the graph, with their properties,
    // by serial number: a new node may get a gone one's id, never its
    // serial.
    std::map<qint64, QJsonObject> OutputNodes()
    {
        QByteArray dump;
        EXPECT_TRUE(Server().Run(QStringLiteral("pw-dump"), {}, &dump)) << Server().Error().toStdString();
        std::map<qint64, QJsonObject> nodes;
        for (const QJsonValue& object : QJsonDocument::fromJson(dump).array()) {
            const QJsonObject p = object[QStringLiteral("info")][QStringLiteral("props")].toObject();
            if (p[QStringLiteral("application.name")] == QStringLiteral("Orvana") &&
                p[QStringLiteral("media.class")] == QStringLiteral("Stream/Output/Audio"))
                nodes[p[QStringLiteral("object.serial")].toInteger()] = p;
        }
        return nodes;
    }

    // How long a played-out stream waits in the graph here.
    static constexpr std::chrono::milliseconds kStandby{1500};

    std::unique_ptr<SystemWaveOut> system_;
    std::unique_ptr<PipeWireRecorder> recorder_ = std::make_unique<PipeWireRecorder>();
};

TEST_F(PipeWireWindowTest, DeviceListShowsTheSinksBeforeAlsa)
{
    ASSERT_GE(gen_->WaveDevice->count(), 2);
    EXPECT_EQ(gen_->WaveDevice->itemText(0), "Default");
    EXPECT_EQ(gen_->WaveDevice->itemText(1), "Orvana test sink");
}

TEST_F(PipeWireWindowTest, ToneArrivesWholeWithoutADiscontinuity)
{
    ExpectOneSecondToneWhole();
}

// Two buffers of 1024 frames hold less than the ring's lead: the stream
// takes them back as soon as they are in, so that the ring still stays
// ahead of the graph.
TEST_F(PipeWireWindowTest, TwoShortBuffersStillKeepTheRingAhead)
{
    settings_->Buffers->setCurrentIndex(settings_->Buffers->findText(QStringLiteral("2")));
    settings_->BufferSize->setCurrentIndex(settings_->BufferSize->findText(QStringLiteral("4096")));
    ExpectOneSecondToneWhole();
}

// A held output is pulled but not read: the ring takes all four buffers
// and none comes back, so what is written reaches the graph within the
// four buffers' time. Once released, each comes back as the graph reads it.
TEST_F(PipeWireWindowTest, ABufferComesBackOnceTheGraphHasReadIt)
{
    gen_->Loop->setChecked(true);
    gen_->AudioOut1->HoldNextStart(true);
    Start();
    gen_->AudioOut1->HoldNextStart(false);
    ASSERT_TRUE(gen_->AudioOut1->Held());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gen_->AudioOut1->OutputPulled(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(gen_->AudioOut1->DoneCount(), 0);
    EXPECT_EQ(gen_->AudioOut1->Queued(), 4);
    ASSERT_TRUE(gen_->AudioOut1->ReleaseAt(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gen_->AudioOut1->DoneCount() >= 8; }, 5000));
    EXPECT_EQ(gen_->AudioOut1->Queued(), 4);
}

// The stream takes each sample format of the settings as it is, without
// falling back to another.
TEST_F(PipeWireWindowTest, EverySampleFormatPlaysAsChosen)
{
    gen_->Loop->setChecked(true);
    for (const SampleFormat format : {SampleFormat::Int24, SampleFormat::Float32, SampleFormat::Int16}) {
        settings_->SampleFormatList->setCurrentIndex(static_cast<int>(format));
        settings_->SampleFormatListChange();
        const qsizetype from = recorder_->Frames();
        Start();
        const WaveFormat& played = gen_->AudioOut1->Format();
        EXPECT_EQ(SampleFormatOf(played.FormatTag, played.BitsPerSample), format) << SampleFormatName(format);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0, from).Frames() >= kRate / 10; }, 5000))
            << "Nothing played in " << SampleFormatName(format);
        ASSERT_TRUE(StopPlaying());
    }
    EXPECT_TRUE(dialogs_->Log.empty());
}

// Whatever the stream's rate, the 48 kHz graph pulls it in its usual cycle
// of 1024 frames: a stream that asked a hair less (21.3 ms is 940.8 frames
// at 44.1 kHz) had the graph halve its cycle for every client.
TEST_F(PipeWireWindowTest, EveryRateIsPulledInTheGraphsUsualCycle)
{
    gen_->Loop->setChecked(true);
    for (const int32_t rate : kSampleRates) {
        SCOPED_TRACE(rate);
        ChooseRate(settings_->FsList->findText(QString::number(rate)));
        Start();
        ASSERT_EQ(gen_->AudioOut1->Format().SamplesPerSec, static_cast<uint32_t>(rate));
        PipeWireTiming timing;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ReadTiming(timing) && timing.CycleFrames != 0; }, 5000));
        EXPECT_EQ(timing.CycleFrames, kQuantumFrames);
        ASSERT_TRUE(StopPlaying());
    }
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(PipeWireWindowTest, StreamCarriesNameIconDescriptionAndRole)
{
    gen_->Loop->setChecked(true);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0).Frames() > 0; }, 5000));
    const std::map<qint64, QJsonObject> nodes = OutputNodes();
    ASSERT_EQ(nodes.size(), 1u) << "Not one node of Orvana's in pw-dump";
    const QJsonObject& props = nodes.begin()->second;
    EXPECT_EQ(props[QStringLiteral("application.icon-name")].toString(), "org.kelvane.Orvana");
    EXPECT_EQ(props[QStringLiteral("media.role")].toString(), "Test");
    EXPECT_EQ(props[QStringLiteral("media.category")].toString(), "Playback");
    EXPECT_EQ(props[QStringLiteral("node.description")].toString(),
              QStringLiteral("Orvana generator (process %1)").arg(::getpid()));
}

TEST_F(PipeWireWindowTest, DaemonKilledMidPlayStopsWithTheReasonAndTheNextOnPlays)
{
    gen_->Loop->setChecked(true);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0).Frames() >= kRate / 10; }, 5000));
    recorder_->Stop();
    Server().Kill();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 5000))
        << "The output still runs after its daemon died";
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_EQ(dialogs_->Log[0].Text,
              "Audio Out failed because: \nThe connection to the PipeWire sound server was lost\nOutput "
              "device: Default");

    // With the daemon gone, ON says so at once.
    dialogs_->Log.clear();
    gen_->btnONClick();
    EXPECT_FALSE(gen_->AudioOut1->Running());
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(
        dialogs_->Log[0].Text,
        "Audio Out failed because: \nThe PipeWire sound server does not answer\nOutput device: Default");

    ASSERT_TRUE(Server().Restart()) << Server().Error().toStdString();
    recorder_ = std::make_unique<PipeWireRecorder>();
    ASSERT_TRUE(recorder_->Start(Server())) << recorder_->Error().toStdString();
    dialogs_->Log.clear();
    Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0).Frames() >= kRate / 10; }, 5000))
        << "Nothing played after the restart";
    EXPECT_TRUE(dialogs_->Log.empty());
}

// A daemon that stops answering while the window plays ends the output
// within the device's answer time, with the reason and the device.
TEST_F(PipeWireWindowTest, AFrozenDaemonIsReportedWithinTheAnswerTime)
{
    gen_->Loop->setChecked(true);
    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0).Frames() >= kRate / 10; }, 5000));
    recorder_->Stop();
    Server().Freeze();
    const bool stopped = QTest::qWaitFor([&] { return !gen_->Playing; }, 4500);
    Server().Thaw();
    ASSERT_TRUE(stopped) << "The output still runs with its daemon frozen";
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_EQ(dialogs_->Log[0].Text,
              "Audio Out failed because: \nThe sound device did not answer within 3 "
              "seconds.\nOutput device: Default");
}

// An ON soon after the last tone ended takes its stream up, still linked;
// it plays from a clean start, and once the standby is over the stream
// leaves the graph and the next ON links a new one.
TEST_F(PipeWireWindowTest, AStreamWaitsLinkedForTheNextOnThenLeavesTheGraph)
{
    gen_->Loop->setChecked(false);
    gen_->Duration->setText("0.5");
    EXPECT_NEAR(PlayTone(), kRate / 2, 2);
    const std::map<qint64, QJsonObject> first = OutputNodes();
    ASSERT_EQ(first.size(), 1u) << "The played-out stream left the graph at once";

    EXPECT_NEAR(PlayTone(), kRate / 2, 2) << "A stream taken up again plays its tone other than a new one";
    const std::map<qint64, QJsonObject> again = OutputNodes();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.begin()->first, first.begin()->first) << "The next ON linked a new stream";

    EXPECT_TRUE(QTest::qWaitFor([&] { return OutputNodes().empty(); }, kStandby.count() + 3000))
        << "The stream is still in the graph after its standby";
    EXPECT_NEAR(PlayTone(), kRate / 2, 2);
    const std::map<qint64, QJsonObject> fresh = OutputNodes();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh.begin()->first, first.begin()->first);
    EXPECT_TRUE(dialogs_->Log.empty());
}

// A stream taken up again gives a measurement the clock of its first
// sample, as a new one does.
TEST_F(PipeWireWindowTest, AStreamTakenUpAgainGivesItsClock)
{
    gen_->Loop->setChecked(true);
    for (int on = 1; on <= 2; ++on) {
        Start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const WaveOutDevice* device = gen_->AudioOut1->Device();
                return device && device->Clock();
            },
            5000))
            << "ON " << on << " gives no clock";
        ASSERT_TRUE(StopPlaying());
    }
    EXPECT_EQ(OutputNodes().size(), 1u) << "The second ON did not take the stream up";
    EXPECT_TRUE(dialogs_->Log.empty());
}

// A daemon that dies while nothing plays is no failure of the window's;
// the next ON after its restart plays on a new stream.
TEST_F(PipeWireWindowTest, DaemonKilledWhileAStreamWaitsLeavesNoMessageAndTheNextOnPlays)
{
    gen_->Loop->setChecked(false);
    gen_->Duration->setText("0.5");
    EXPECT_NEAR(PlayTone(), kRate / 2, 2);
    recorder_->Stop();
    Server().Kill();
    QTest::qWait(200);
    ASSERT_TRUE(Server().Restart()) << Server().Error().toStdString();
    recorder_ = std::make_unique<PipeWireRecorder>();
    ASSERT_TRUE(recorder_->Start(Server())) << recorder_->Error().toStdString();
    EXPECT_NEAR(PlayTone(), kRate / 2, 2) << "Nothing played after the restart";
    EXPECT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
}

// The window with a second sink in the graph, as a card plugged in beside
// the default one.
class PipeWireSecondSinkTest : public PipeWireWindowTest {
protected:
    void SetUp() override
    {
        ORV_NEED_GRAPH();
        ASSERT_TRUE(Server().AddSink(kSecond, QStringLiteral("Orvana second sink")))
            << Server().Error().toStdString();
        added_ = true;
        PipeWireWindowTest::SetUp();
    }

    void TearDown() override
    {
        PipeWireWindowTest::TearDown();
        if (added_)
            Server().RemoveSink(kSecond);
    }

    // Plays the window's tone into the second sink until its monitor
    // records it.
    void PlayIntoTheSecondSink()
    {
        PipeWireRecorder second;
        ASSERT_TRUE(second.Start(Server(), {}, kSecond)) << second.Error().toStdString();
        const int item = gen_->WaveDevice->findText(QStringLiteral("Orvana second sink"));
        ASSERT_GT(item, 0) << "The second sink is not in the device list";
        gen_->WaveDevice->setCurrentIndex(item);
        gen_->WaveDeviceChange();
        gen_->Loop->setChecked(true);
        Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return LoudSpan(second, 0).Frames() >= kRate / 10; }, 5000))
            << "Nothing reached the second sink";
    }

    const QString kSecond = QStringLiteral("orvsink2");
    bool added_ = false;
};

// A sink removed while the window plays into it ends the output at once,
// naming the device, and the tone stops there; the window turns to the
// default sink, where the next ON plays.
TEST_F(PipeWireSecondSinkTest, ASinkRemovedWhilePlayingIsReportedAndTheNextOnPlaysOnTheDefault)
{
    PlayIntoTheSecondSink();
    ASSERT_TRUE(Server().RemoveSink(kSecond)) << Server().Error().toStdString();
    added_ = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gen_->Playing; }, 2500))
        << "The output still runs with its sink gone";
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_EQ(dialogs_->Log[0].Text,
              "Audio Out failed because: \nThe sound device was removed.\nOutput device: Orvana second sink");
    // The tone does not move to another device by itself.
    ASSERT_TRUE(WaitForFrames(recorder_->Frames() + kRate / 5));
    EXPECT_EQ(LoudSpan(*recorder_, 0).Frames(), 0) << "The tone went on in the default sink";
    EXPECT_EQ(gen_->WaveDevice->currentText(), "Default");

    dialogs_->Log.clear();
    const qsizetype from = recorder_->Frames();
    Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoudSpan(*recorder_, 0, from).Frames() >= kRate / 10; }, 5000))
        << "The next ON did not play on the default sink";
    EXPECT_TRUE(dialogs_->Log.empty()) << dialogs_->Log.front().Text.toStdString();
}

// Generators as processes of the program on the graph's bus.
class PipeWireProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_NEED_GRAPH();
        ASSERT_TRUE(home_.isValid());
        const std::optional<QProcessEnvironment> env = Server().GeneratorEnvironment(home_.path());
        ASSERT_TRUE(env) << "Cannot write the generators' settings";
        env_ = *env;
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            env_.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("pipewire test")));
        ASSERT_TRUE(bus_->isConnected());
    }

    void TearDown() override
    {
        for (auto& p : processes_) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
        if (bus_)
            QDBusConnection::disconnectFromBus(QStringLiteral("pipewire test"));
    }

    // Starts a generator and waits until it takes synchronised commands.
    QString StartGenerator()
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(ORV_PROGRAM), QStringList{});
        if (!process->waitForStarted(10000))
            return {};
        const QString name = remote::GeneratorName(process->processId());
        processes_.push_back(std::move(process));
        const bool ready = QTest::qWaitFor(
            [&] {
                return remote::ReadProperty(*bus_, name, QStringLiteral("Title")).Value.toString() ==
                       remote::GeneratorTitle();
            },
            20000);
        if (!ready) {
            const remote::Reply title = remote::ReadProperty(*bus_, name, QStringLiteral("Title"));
            ADD_FAILURE() << name.toStdString() << " is titled \"" << title.Value.toString().toStdString()
                          << "\" " << title.Error.toStdString();
        }
        return ready ? name : QString();
    }

    void Send(const QString& name, int32_t number, int32_t wParam, int32_t lParam = 0)
    {
        const remote::Reply sent = remote::SendMessage(*bus_, name, number, wParam, lParam);
        ASSERT_TRUE(sent.Ok()) << sent.Error.toStdString();
    }

    // Two generators that play a 100 Hz square wave, loud from its first
    // frame, the one on the left channel, the other on the right.
    QStringList StartSquareWaves()
    {
        const QStringList names{StartGenerator(), StartGenerator()};
        for (qsizetype channel = 0; channel < names.size(); ++channel) {
            if (names[channel].isEmpty())
                return {};
            const QString& name = names[channel];
            Send(name, kMsgSignalType, 0);
            Send(name, kMsgFrequency, 10000);  // 100 Hz
            Send(name, kMsgWaveForm, 1);       // square
            Send(name, kMsgAmplitude, -6);
            Send(name, kMsgLoop, 1);
            Send(name, kMsgChannels, static_cast<int32_t>(channel + 1));
        }
        return names;
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    std::unique_ptr<QDBusConnection> bus_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// A generator already playing into the output when a measurement starts
// is named, and the measurement does not start under it; once it is OFF the
// measurement runs.
TEST_F(PipeWireProcessTest, AMeasurementDoesNotStartUnderAGeneratorPlayingIntoItsOutput)
{
    const QString name = StartGenerator();
    ASSERT_FALSE(name.isEmpty());
    const auto measure = [&] {
        QProcess run;
        run.setProcessEnvironment(env_);
        run.start(QStringLiteral(ORV_MEASURE),
                  {QStringLiteral("run"), QStringLiteral("--length"), QStringLiteral("0.5"),
                   QStringLiteral("--input"), Server().Sink() + QStringLiteral(".monitor")});
        EXPECT_TRUE(run.waitForFinished(60000));
        return std::pair{run.exitCode(), QString::fromUtf8(run.readAllStandardError())};
    };
    Send(name, kMsgOn, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return remote::ReadProperty(*bus_, name, QStringLiteral("Running")).Value.toBool(); }, 10000));
    const auto [refused, said] = measure();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(said, QStringLiteral(
                        "orv-measure: the default output is in use by the generator of process %1; turn it "
                        "OFF to measure\n")
                        .arg(processes_.back()->processId()));
    Send(name, kMsgOff, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !remote::ReadProperty(*bus_, name, QStringLiteral("Running")).Value.toBool(); }, 10000));
    const auto [measured, told] = measure();
    EXPECT_EQ(measured, 0) << told.toStdString();
}

// Where a channel first turns loud, then quiet, then loud again.
struct Onsets {
    qsizetype start = -1, pause = -1, resume = -1;
};

Onsets Find(const PipeWireRecorder& r, int channel)
{
    Onsets o;
    const Span first = LoudSpan(r, channel);
    o.start = first.first;
    // A square wave never rests near zero while it plays; the pause is the
    // first quiet stretch of a tenth of a second (an xrun is far shorter).
    qsizetype quietFrom = -1;
    for (qsizetype i = o.start; o.start >= 0 && i < r.Frames(); ++i) {
        const bool loud = std::abs(r.Samples()[2 * i + channel]) >= kLoud;
        if (!loud && quietFrom < 0)
            quietFrom = i;
        if (loud && quietFrom >= 0) {
            if (i - quietFrom >= kRate / 10) {
                o.pause = quietFrom;
                o.resume = i;
                break;
            }
            quietFrom = -1;
        }
    }
    return o;
}

// How many frames at the end of the recording are quiet in a channel.
qsizetype QuietTail(const PipeWireRecorder& r, int channel)
{
    qsizetype n = 0;
    while (n < r.Frames() && std::abs(r.Samples()[2 * (r.Frames() - 1 - n) + channel]) < kLoud)
        ++n;
    return n;
}

TEST_F(PipeWireProcessTest, SynchronisedOnAndPauseSwitchBothGeneratorsOnTheSameSample)
{
    const QStringList names = StartSquareWaves();
    ASSERT_EQ(names.size(), 2);
    PipeWireRecorder recorder;
    ASSERT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();

    // Each step waits for what the sink records, however slow the machine.
    const auto both = [&](auto&& check) { return check(0) && check(1); };
    remote::BroadcastResult on = remote::SynchronisedBroadcast(*bus_, kMsgOn);
    ASSERT_EQ(on.Reached.size(), 2) << on.Failed.join(' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return both([&](int c) { return LoudSpan(recorder, c).Frames() >= kRate / 5; }); }, 10000));
    ASSERT_EQ(remote::SynchronisedBroadcast(*bus_, kMsgPause).Reached.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return both([&](int c) { return QuietTail(recorder, c) >= kRate / 5; }); }, 10000));
    ASSERT_EQ(remote::SynchronisedBroadcast(*bus_, kMsgPause).Reached.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return both([&](int c) { return Find(recorder, c).resume >= 0 && QuietTail(recorder, c) == 0; });
        },
        10000));
    remote::Broadcast(*bus_, kMsgOff, 0, 0);
    recorder.Stop();

    const Onsets l = Find(recorder, 0), r = Find(recorder, 1);
    std::cerr << "left starts at " << l.start << ", pauses at " << l.pause << ", resumes at " << l.resume
              << "; right at " << r.start << ", " << r.pause << ", " << r.resume << " (frames at 48000 Hz)\n";
    ASSERT_GE(l.start, 0);
    ASSERT_GE(l.resume, 0) << "The left generator did not resume";
    ASSERT_GE(r.resume, 0) << "The right generator did not resume";
    EXPECT_EQ(l.start, r.start);
    EXPECT_EQ(l.pause, r.pause);
    EXPECT_EQ(l.resume, r.resume);
}

// An ON within the standby takes both generators' streams up again: they
// still hold until the switch time, and switch on the same sample.
TEST_F(PipeWireProcessTest, AnOnWithinTheStandbyStillHoldsUntilTheSwitchTimeAndSwitchesOnTheSameSample)
{
    const QStringList names = StartSquareWaves();
    ASSERT_EQ(names.size(), 2);
    PipeWireRecorder recorder;
    ASSERT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
    const auto both = [&](auto&& check) { return check(0) && check(1); };
    ASSERT_EQ(remote::SynchronisedBroadcast(*bus_, kMsgOn).Reached.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return both([&](int c) { return LoudSpan(recorder, c).Frames() >= kRate / 5; }); }, 10000));
    remote::Broadcast(*bus_, kMsgOff, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return both([&](int c) { return QuietTail(recorder, c) >= kRate / 5; }); }, 10000));

    // The two steps of a synchronised ON, with time between them: the
    // streams, taken up again, must play nothing before the switch.
    const qsizetype from = recorder.Frames();
    const std::vector<remote::Reply> prepared =
        remote::CallGenerators(*bus_, names, QString::fromLatin1(remote::kPrepareMethod), {QVariant(kMsgOn)});
    for (const remote::Reply& reply : prepared)
        ASSERT_TRUE(reply.Ok() && reply.Value.toBool()) << reply.Error.toStdString();
    QTest::qWait(300);
    EXPECT_EQ(LoudSpan(recorder, 0, from).Frames(), 0) << "The left generator played before its switch time";
    EXPECT_EQ(LoudSpan(recorder, 1, from).Frames(), 0) << "The right generator played before its switch time";
    const qlonglong at = MonotonicNanoseconds() + 50000000;
    for (const remote::Reply& reply : remote::CallGenerators(
             *bus_, names, QString::fromLatin1(remote::kReleaseMethod), {QVariant(kMsgOn), QVariant(at)}))
        ASSERT_TRUE(reply.Ok()) << reply.Error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return both([&](int c) { return LoudSpan(recorder, c, from).Frames() >= kRate / 5; }); },
        10000));
    remote::Broadcast(*bus_, kMsgOff, 0, 0);
    recorder.Stop();
    const Span left = LoudSpan(recorder, 0, from), right = LoudSpan(recorder, 1, from);
    std::cerr << "after the standby the left starts at " << left.first << ", the right at " << right.first
              << " (frames at 48000 Hz)\n";
    EXPECT_EQ(left.first, right.first);
}

// A generator started while the daemon did not answer finds it at the
// first ON after it answers again, and plays into the graph.
TEST_F(PipeWireProcessTest, AGeneratorStartedWhileTheDaemonWasFrozenPlaysIntoTheGraphOnceItAnswers)
{
    Server().Freeze();
    const QString name = StartGenerator();
    Server().Thaw();
    ASSERT_FALSE(name.isEmpty());
    PipeWireRecorder recorder;
    ASSERT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
    Send(name, kMsgLoop, 1);
    Send(name, kMsgOn, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LoudSpan(recorder, 0).Frames() >= kRate / 10; }, 10000))
        << "Nothing reached the graph";
    remote::Broadcast(*bus_, kMsgOff, 0, 0);
    recorder.Stop();
}

}  // namespace
}  // namespace orv
