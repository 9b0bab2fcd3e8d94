// The live analyser through a private PipeWire graph: the generator window
// plays a tone into the graph's null sink, orv-measure monitor records the
// sink's monitor as a real process, and the Analyser window records what
// the generator plays; both read the generator's frequency and level.
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <csignal>
#include <memory>

#include "generator/analyser/AnalyserForm.h"
#include "generator/audioout/SystemWaveOut.h"
#include "tests/soundserver/PipeWireServer.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

using test::PipeWireServer;

constexpr double kHz = 997.0;
constexpr double kLevelDbfs = -20.0;
// Far above a clean 16-bit tone's THD+N, far below that of a tone with a gap.
constexpr double kCleanThdNDb = -60.0;

class AnalyserServerTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        const QString missing = PipeWireServer::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(server_.Start(folder_.path())) << server_.Error().toStdString();
        ASSERT_TRUE(server_.UseInThisProcess());
        GeneratorTest::SetUp();
        auto pipewire = std::make_unique<PipeWireWaveOut>();
        ASSERT_TRUE(pipewire->Available()) << "The graph does not answer this process";
        system_ = std::make_unique<SystemWaveOut>(std::move(pipewire), std::make_unique<AlsaWaveOut>());
        service_ = system_.get();
        Create();
        ChooseRate(settings_->FsList->findText(QString::number(PipeWireServer::kRate)));
        gen_->fEdit->setText(QString::number(kHz));
        gen_->Amplitude->setText(QString::number(kLevelDbfs));
        // One long tone: a loop would start its phase again.
        gen_->Loop->setChecked(false);
        gen_->Duration->setText("60");
        Start();
    }

    void TearDown() override
    {
        if (gen_)
            gen_->AudioOut1->StopNow();
        GeneratorTest::TearDown();
    }

    QTemporaryDir folder_;
    PipeWireServer server_;
    std::unique_ptr<SystemWaveOut> system_;
};

// The figures of a channel of a monitor line or of the window.
struct Reading {
    double Hz = 0.0;
    double LevelDbfs = 0.0;
};

TEST_F(AnalyserServerTest, MonitorAndWindowReadWhatTheGeneratorPlays)
{
    QProcess monitor;
    monitor.setProcessEnvironment(server_.Environment());
    monitor.start(QStringLiteral(ORV_MEASURE),
                  {"monitor", "--input", "Monitor of Orvana test sink", "--seconds", "3", "--json"});
    // The generator is served while the monitor records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();
    const QList<QByteArray> lines = monitor.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << "one line a second; the last at the end";
    // A second the loaded machine cut short (a gap in what the generator
    // played) shows as THD+N far above the clean tone's; the clean seconds
    // read the tone.
    std::vector<Reading> fromMonitor;
    int clean = 0;
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        ASSERT_TRUE(o.contains("time_s")) << line.toStdString();
        ASSERT_EQ(o["channels"].toArray().size(), 2);
        bool whole = true;
        std::vector<Reading> readings;
        for (const QJsonValue& c : o["channels"].toArray()) {
            EXPECT_TRUE(c["noise_dbfs"].isNull());
            ASSERT_TRUE(c["frequency_hz"].isDouble()) << line.toStdString();
            ASSERT_TRUE(c["thd_n_db"].isDouble());
            whole = whole && c["thd_n_db"].toDouble() < kCleanThdNDb;
            readings.push_back({c["frequency_hz"].toDouble(), c["level_dbfs"].toDouble()});
        }
        if (!whole) {
            std::cerr << "a second with a gap: " << line.toStdString() << "\n";
            continue;
        }
        ++clean;
        fromMonitor = readings;
        for (const Reading& r : readings) {
            EXPECT_NEAR(r.Hz, kHz, 0.01) << line.toStdString();
            EXPECT_NEAR(r.LevelDbfs, kLevelDbfs, 0.05) << line.toStdString();
        }
    }
    ASSERT_GE(clean, 1) << "no second without a gap";
    EXPECT_NEAR(QJsonDocument::fromJson(lines.back()).object()["time_s"].toDouble(), 3.0, 0.02);

    // The window, opened from the generator's menu, records what it plays.
    QAction* item = nullptr;
    for (QAction* a : gen_->Tools1->actions())
        if (a->text() == "&Analyser")
            item = a;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F12));
    item->trigger();
    auto* form = gen_->findChild<analyser::TAnalyserForm*>();
    ASSERT_TRUE(form);
    item->trigger();
    EXPECT_EQ(gen_->findChildren<analyser::TAnalyserForm*>().size(), 1) << "one Analyser per generator";
    EXPECT_EQ(form->InputList->currentText(), "What this generator plays");
    const auto shown = [&] {
        const auto& f = form->Shown();
        if (!f || f->Channels.size() != 2)
            return false;
        for (const analyser::ChannelFrame& c : f->Channels)
            if (!c.Tone.FrequencyHz || *c.Tone.ThdNDb >= kCleanThdNDb)
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(shown, 10000)) << form->StatusLabel->text().toStdString();
    for (size_t c = 0; c < 2; ++c) {
        const analyser::ToneReadout& t = form->Shown()->Channels[c].Tone;
        EXPECT_NEAR(*t.FrequencyHz, fromMonitor[c].Hz, 0.01);
        EXPECT_NEAR(*t.LevelDbfs, fromMonitor[c].LevelDbfs, 0.05);
    }
    form->close();
}

// Without --seconds it records until a signal, which ends it cleanly after
// one more line.
TEST_F(AnalyserServerTest, MonitorEndsCleanlyOnASignal)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess monitor;
        monitor.setProcessEnvironment(server_.Environment());
        monitor.start(QStringLiteral(ORV_MEASURE), {"monitor", "--input", "Monitor of Orvana test sink"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.canReadLine(); }, 10000));
        const QByteArray first = monitor.readLine();
        EXPECT_TRUE(first.startsWith("1.000 s: 1: ")) << first.toStdString();
        ::kill(static_cast<pid_t>(monitor.processId()), signal);
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();
        const QByteArray last = monitor.readAllStandardOutput();
        EXPECT_TRUE(last.endsWith("\n") && last.contains(" s: 1: ") && last.contains(" Hz, "))
            << "the last line at the end: " << last.toStdString();
    }
}

}  // namespace
}  // namespace orv
