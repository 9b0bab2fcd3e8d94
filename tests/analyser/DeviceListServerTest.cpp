// The device lists against a private PipeWire graph: orv-measure as a real
// process tells a daemon that is not there from one that does not answer
// (stopped with SIGSTOP) and from one that does; the Analyser's Input list
// holds no ALSA plug-in and shows a sink added after the window opened.
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/analyser/AnalyserForm.h"
#include "generator/soundsystem/AlsaPcms.h"
#include "generator/soundsystem/PcmHints.h"
#include "tests/soundserver/PipeWireServer.h"

namespace orv {
namespace {

using test::PipeWireServer;

const QString kSilent =
    QStringLiteral("orv-measure: the PipeWire daemon does not answer (stopped or frozen?)");

class DeviceListServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = PipeWireServer::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "no PipeWire here: " << missing.toStdString();
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(server_.Start(folder_.path())) << server_.Error().toStdString();
    }

    // A daemon a test stopped never outlives it stopped.
    void TearDown() override { server_.Thaw(); }

    struct Outcome {
        int Status = -1;
        QString Out;
        QString Err;
        qint64 Ms = 0;
    };

    static Outcome Measure(const QProcessEnvironment& env, const QStringList& args)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(ORV_MEASURE), args);
        const bool finished = process.waitForFinished(30000);
        EXPECT_TRUE(finished) << args.join(' ').toStdString() << " did not end";
        if (!finished)
            process.kill();
        process.waitForFinished(5000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError()), clock.elapsed()};
    }

    QTemporaryDir folder_;
    PipeWireServer server_;
};

// No socket means no daemon: ALSA's list, nothing said. A daemon that
// answers gives its nodes. A stopped one is named, and ALSA's list follows.
TEST_F(DeviceListServerTest, DevicesTellsAMissingAFrozenAndAnAnsweringDaemonApart)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QProcessEnvironment none = server_.Environment();
    none.insert(QStringLiteral("XDG_RUNTIME_DIR"), empty.path());
    none.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), empty.path());

    const Outcome absent = Measure(none, {QStringLiteral("devices")});
    EXPECT_EQ(absent.Status, 0);
    EXPECT_EQ(absent.Err, QString());
    EXPECT_TRUE(absent.Out.startsWith(QStringLiteral("output: Default (default)\n")))
        << absent.Out.toStdString();

    const Outcome answering = Measure(server_.Environment(), {QStringLiteral("devices")});
    EXPECT_EQ(answering.Status, 0);
    EXPECT_EQ(answering.Err, QString());
    EXPECT_TRUE(answering.Out.contains(QStringLiteral(" (orvsink)\n"))) << answering.Out.toStdString();
    EXPECT_FALSE(answering.Out.contains(QStringLiteral("(default)"))) << answering.Out.toStdString();

    server_.Freeze();
    const Outcome frozen = Measure(server_.Environment(), {QStringLiteral("devices")});
    server_.Thaw();
    EXPECT_EQ(frozen.Status, 0);
    EXPECT_EQ(frozen.Err, kSilent + QStringLiteral("; listing ALSA's devices instead\n"));
    EXPECT_TRUE(frozen.Out.startsWith(QStringLiteral("output: Default (default)\n")))
        << frozen.Out.toStdString();
    EXPECT_FALSE(frozen.Out.contains(QStringLiteral("orvsink")));
}

// What records or plays through the default would wait on the stopped
// daemon: each command says so at once instead of failing on ALSA later.
struct FrozenCase {
    QStringList Args;
    QString Said;
};

const QString kMeasureWithout =
    QStringLiteral("; give ALSA devices with --output and --input to measure without it\n");

class FrozenDaemonTest : public DeviceListServerTest, public ::testing::WithParamInterface<FrozenCase> {};

TEST_P(FrozenDaemonTest, IsNamedWithinAFewSeconds)
{
    QStringList args = GetParam().Args;
    args.replaceInStrings(QStringLiteral("FOLDER"), folder_.path());
    server_.Freeze();
    const Outcome o = Measure(server_.Environment(), args);
    EXPECT_EQ(o.Status, 1);
    EXPECT_EQ(o.Err, GetParam().Said);
    // The daemon is given 2 s to answer; the rest is room for a loaded
    // machine, far below the 8 s a measurement took to fail on ALSA.
    EXPECT_LT(o.Ms, 7000);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FrozenDaemonTest,
    ::testing::Values(
        FrozenCase{{QStringLiteral("run"), QStringLiteral("--length"), QStringLiteral("0.5")},
                   kSilent + kMeasureWithout},
        // The default input would still reach the daemon.
        FrozenCase{{QStringLiteral("run"), QStringLiteral("--length"), QStringLiteral("0.5"),
                    QStringLiteral("--output"), QStringLiteral("null")},
                   kSilent + kMeasureWithout},
        FrozenCase{{QStringLiteral("report"), QStringLiteral("-o"), QStringLiteral("FOLDER/report.html")},
                   kSilent + kMeasureWithout},
        FrozenCase{{QStringLiteral("monitor"), QStringLiteral("--seconds"), QStringLiteral("1")},
                   kSilent + QStringLiteral("; give an ALSA device with --input to record without it\n")}));

// ALSA's PCMs named on the command line need no daemon: they are opened,
// whatever the measurement then finds.
TEST_F(DeviceListServerTest, AnAlsaPcmNamedStillMeasuresWhileTheDaemonIsFrozen)
{
    server_.Freeze();
    const Outcome o = Measure(
        server_.Environment(),
        {QStringLiteral("run"), QStringLiteral("--length"), QStringLiteral("0.5"), QStringLiteral("--output"),
         QStringLiteral("null"), QStringLiteral("--input"), QStringLiteral("null")});
    EXPECT_FALSE(o.Err.contains(QStringLiteral("PipeWire"))) << o.Err.toStdString();
    EXPECT_FALSE(o.Err.contains(QStringLiteral(" device is named "))) << o.Err.toStdString();
}

TEST_F(DeviceListServerTest, TheAnalysersInputListHoldsNoPlugInAndShowsASinkAddedSinceItOpened)
{
    ASSERT_TRUE(server_.UseInThisProcess());
    analyser::TAnalyserForm form([] { return QStringLiteral("Default"); }, analyser::SystemInputs());
    form.show();
    const auto items = [&] {
        QStringList texts;
        for (int i = 0; i < form.InputList->count(); ++i)
            texts << form.InputList->itemText(i);
        return texts;
    };
    std::vector<std::string> pcms;
    std::vector<std::string> descriptions;
    ListAlsaPcms(true, pcms, descriptions);
    for (size_t k = 0; k < pcms.size(); ++k)
        if (!IsDevicePcm(pcms[k]))
            EXPECT_FALSE(items().contains(QString::fromStdString(descriptions[k])))
                << pcms[k] << " is listed: " << items().join(" | ").toStdString();
    const QStringList before = items();
    EXPECT_EQ(before.mid(0, 2), (QStringList{QString::fromUtf8(analyser::kGeneratorInput),
                                             QString::fromUtf8(analyser::kDefaultDevice)}));
    EXPECT_EQ(before.size(), before.mid(2).filter(QStringLiteral("Monitor of ")).size() + 2)
        << before.join(" | ").toStdString();

    const QString late = QStringLiteral("Monitor of Orvana late sink");
    EXPECT_FALSE(before.contains(late));
    ASSERT_TRUE(server_.AddSink(QStringLiteral("orvlate"), QStringLiteral("Orvana late sink")))
        << server_.Error().toStdString();
    form.InputList->showPopup();
    form.InputList->hidePopup();
    EXPECT_TRUE(items().contains(late)) << items().join(" | ").toStdString();
    EXPECT_EQ(form.InputList->currentIndex(), 0);

    ASSERT_TRUE(server_.RemoveSink(QStringLiteral("orvlate"))) << server_.Error().toStdString();
    form.InputList->showPopup();
    form.InputList->hidePopup();
    EXPECT_FALSE(items().contains(late)) << items().join(" | ").toStdString();
    form.close();
}

}  // namespace
}  // namespace orv
