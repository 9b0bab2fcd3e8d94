// The live analyser through a private PipeWire graph: the generator window
// plays a tone into the graph's null sink, orv-measure monitor records the
// sink's monitor as a real process, and the Analyser window records what
// the generator plays; both read the generator's frequency and level. A
// second sink that is recorded and removed is lost to both, not replaced
// by the one that plays, until a sink of its name returns.
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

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
// The sink that goes and returns, beside the one the generator plays into.
const QString kLostSink = QStringLiteral("orvlost");
const QString kLostSinkDescription = QStringLiteral("Orvana lost sink");
const QString kLostMonitor = QStringLiteral("Monitor of Orvana lost sink");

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
    double ThdNDb = 0.0;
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
            // A gap is a change within the second: no figures then.
            if (c["changed"].toBool()) {
                whole = false;
                continue;
            }
            EXPECT_TRUE(c["noise_dbfs"].isNull());
            ASSERT_TRUE(c["frequency_hz"].isDouble()) << line.toStdString();
            ASSERT_TRUE(c["thd_n_db"].isDouble());
            whole = whole && c["thd_n_db"].toDouble() < kCleanThdNDb;
            // The clean tone has no harmonic clear of its noise.
            EXPECT_TRUE(c["thd_db"].isNull()) << line.toStdString();
            EXPECT_TRUE(c["thd_below_db"].isDouble()) << line.toStdString();
            readings.push_back(
                {c["frequency_hz"].toDouble(), c["level_dbfs"].toDouble(), c["thd_n_db"].toDouble()});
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
        // The same figures: THD+N alike, and THD a bound in both.
        EXPECT_NEAR(*t.ThdNDb, fromMonitor[c].ThdNDb, 1.0);
        EXPECT_FALSE(t.ThdDb);
        EXPECT_TRUE(t.ThdBoundDb);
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

// The monitor records the second sink; the sink is removed while the
// generator plays its tone into the first: the monitor says once that it
// is lost and prints lost lines without figures a second apart, never the
// first sink's tone, and records the sink again once one of its name is
// back. A second monitor prints the same as text; a third, given 4
// seconds, ends on time while the sink is gone.
TEST_F(AnalyserServerTest, MonitorSaysARemovedSinkIsLostUntilItReturns)
{
    ASSERT_TRUE(server_.AddSink(kLostSink, kLostSinkDescription)) << server_.Error().toStdString();
    QProcess monitor;
    monitor.setProcessEnvironment(server_.Environment());
    monitor.start(QStringLiteral(ORV_MEASURE), {"monitor", "--input", kLostMonitor, "--json"});
    QProcess text;
    text.setProcessEnvironment(server_.Environment());
    text.start(QStringLiteral(ORV_MEASURE), {"monitor", "--input", kLostMonitor});
    QProcess bounded;
    bounded.setProcessEnvironment(server_.Environment());
    bounded.start(QStringLiteral(ORV_MEASURE),
                  {"monitor", "--input", kLostMonitor, "--seconds", "4", "--json"});
    std::vector<QJsonObject> lines;
    QByteArray errors;
    QString printed;  // by the text monitor
    const auto read = [&] {
        errors += monitor.readAllStandardError();
        while (monitor.canReadLine())
            lines.push_back(QJsonDocument::fromJson(monitor.readLine()).object());
        printed += QString::fromUtf8(text.readAllStandardOutput());
    };
    // Waits until the newest line is lost or recorded, as lost says.
    const auto waitForLost = [&](bool lost) {
        return QTest::qWaitFor(
            [&] {
                read();
                return !lines.empty() && lines.back()["lost"] == QJsonValue(lost);
            },
            20000);
    };
    ASSERT_TRUE(waitForLost(false)) << errors.toStdString();

    ASSERT_TRUE(server_.RemoveSink(kLostSink)) << server_.Error().toStdString();
    ASSERT_TRUE(waitForLost(true)) << errors.toStdString();
    const size_t firstLost = lines.size() - 1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            read();
            return lines.size() >= firstLost + 3;
        },
        20000));
    for (size_t k = firstLost + 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k]["lost"], QJsonValue(true));
        const double step = lines[k]["time_s"].toDouble() - lines[k - 1]["time_s"].toDouble();
        EXPECT_GT(step, 0.95) << "a lost line a second";
        EXPECT_LT(step, 2.0) << "a lost line a second";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bounded.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(bounded.exitCode(), 0) << bounded.readAllStandardError().toStdString();
    const QJsonObject last =
        QJsonDocument::fromJson(bounded.readAllStandardOutput().trimmed().split('\n').back()).object();
    EXPECT_EQ(last["lost"], QJsonValue(true));
    EXPECT_NEAR(last["time_s"].toDouble(), 4.0, 0.05);

    ASSERT_TRUE(server_.AddSink(kLostSink, kLostSinkDescription)) << server_.Error().toStdString();
    ASSERT_TRUE(waitForLost(false)) << errors.toStdString();
    const QString silence = QStringLiteral(" s: 1: digital silence; 2: digital silence\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            read();
            return printed.contains(QStringLiteral("lost")) && printed.endsWith(silence);
        },
        20000))
        << printed.toStdString();
    for (QProcess* p : {&monitor, &text})
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return monitor.state() == QProcess::NotRunning && text.state() == QProcess::NotRunning; },
        10000));
    read();
    EXPECT_EQ(monitor.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(text.exitCode(), 0);
    EXPECT_TRUE(
        printed.contains(QRegularExpression("^\\d+\\.\\d{3} s: input lost\\n\\d+\\.\\d{3} s: input lost\\n",
                                            QRegularExpression::MultilineOption)))
        << printed.toStdString();
    EXPECT_TRUE(printed.endsWith(silence)) << printed.toStdString();

    // The removed sink was silent throughout: no line reads a tone, and a
    // lost line has no figure at all.
    double time = 0.0;
    for (const QJsonObject& line : lines) {
        SCOPED_TRACE(QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
        ASSERT_TRUE(line["lost"].isBool());
        EXPECT_GE(line["time_s"].toDouble(), time);
        time = line["time_s"].toDouble();
        ASSERT_EQ(line["channels"].toArray().size(), 2);
        for (const QJsonValue& c : line["channels"].toArray()) {
            EXPECT_TRUE(c["frequency_hz"].isNull());
            if (line["lost"].toBool()) {
                for (const QString& key : c.toObject().keys())
                    EXPECT_TRUE(c[key].isNull() || key == "changed") << key.toStdString();
            }
        }
    }
    const std::string said = errors.toStdString();
    const std::string name = "\"" + kLostMonitor.toStdString() + "\"";
    EXPECT_NE(said.find("orv-measure: " + name + " was lost: "), std::string::npos) << said;
    EXPECT_EQ(said.find(" was lost: "), said.rfind(" was lost: ")) << "said once: " << said;
    EXPECT_NE(said.find("orv-measure: " + name + " is back; recording again.\n"), std::string::npos) << said;
}

// The same for the window: while the sink is gone its figures, plots and
// meters are blank and its status says the sink is lost.
TEST_F(AnalyserServerTest, TheWindowBlanksARemovedSinkUntilItReturns)
{
    ASSERT_TRUE(server_.AddSink(kLostSink, kLostSinkDescription)) << server_.Error().toStdString();
    analyser::TAnalyserForm form([] { return QStringLiteral("Default"); }, analyser::SystemInputs());
    form.show();
    const int index = form.InputList->findText(kLostMonitor);
    ASSERT_GE(index, 0);
    form.InputList->setCurrentIndex(index);
    form.InputListChange();
    // What the sink plays: silence, not the other sink's tone.
    const auto showsSilence = [&] {
        return form.Shown() && !form.Shown()->Channels[0].Tone.FrequencyHz &&
               form.Readouts[0][1]->text() == "silence";
    };
    ASSERT_TRUE(QTest::qWaitFor(showsSilence, 10000)) << form.StatusLabel->text().toStdString();

    ASSERT_TRUE(server_.RemoveSink(kLostSink)) << server_.Error().toStdString();
    const QString lost = kLostMonitor + QStringLiteral(" was lost: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusLabel->text().contains(lost); }, 10000))
        << form.StatusLabel->text().toStdString();
    const QString status = form.StatusLabel->text();
    // Its tries to open it again, a second apart, change none of it.
    QTest::qWait(2500);
    EXPECT_EQ(form.StatusLabel->text(), status);
    EXPECT_FALSE(form.Shown());
    for (const auto& channel : form.Readouts)
        for (const QLabel* label : channel)
            EXPECT_EQ(label->text().toStdString(), "");

    ASSERT_TRUE(server_.AddSink(kLostSink, kLostSinkDescription)) << server_.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.StatusLabel->text().endsWith(" is back; recording again."); }, 15000))
        << form.StatusLabel->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(showsSilence, 10000)) << form.StatusLabel->text().toStdString();
    form.close();
}

}  // namespace
}  // namespace orv
