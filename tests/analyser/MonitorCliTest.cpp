// orv-measure monitor's command line: what it refuses, and why.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case runs the orv-measure binary with a bad command line. It must exit with 1, print
// nothing to stdout, and print exactly "orv-measure: ", the message and a newline to stderr.
TEST(MonitorCliTest, BadCommandLinesAreRefusedWithTheirReason)
{
    // The temporary directory starts empty and serves as a runtime directory for every case.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const struct {
        QStringList Args;
        std::string Message;
    } cases[] = {
        {{"monitor", "x"}, "monitor takes no file (see orv-measure --help)"},
        {{"monitor", "--seconds", "0"}, "--seconds 0 is not a number above 0 and at most 1000000"},
        {{"monitor", "--seconds", "ten"}, "--seconds ten is not a number above 0 and at most 1000000"},
        {{"monitor", "--seconds"}, "--seconds needs a value (see orv-measure --help)"},
        {{"monitor", "--smooth", "3"}, "--smooth does not apply to monitor (see orv-measure --help)"},
        {{"monitor", "--a-weighting"}, "--a-weighting does not apply to monitor (see orv-measure --help)"},
        {{"monitor", "--input", "No such device"},
         "no input device is named \"No such device\" (see orv-measure devices)"},
        {{"run", "--seconds", "3"}, "--seconds does not apply to run (see orv-measure --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcess p;
        // No sound server answers here: the device list is ALSA's alone.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both runtime variables point at the empty directory, so a client looking for a server
        // socket there finds none.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORV_MEASURE), c.Args);
        // A process that has not finished within 30 s fails its case instead of stalling the test.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
        EXPECT_EQ(p.readAllStandardError().toStdString(), "orv-measure: " + c.Message + "\n");
    }
}

TEST(MonitorCliTest, TheHelpNamesItsOptions)
{
    QProcess p;
    p.start(QStringLiteral(ORV_MEASURE), {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string help = p.readAllStandardOutput().toStdString();
    // Each phrase is searched for separately and named on failure, so every missing one is
    // reported.
    for (const char* word : {"orv-measure monitor [--input DEVICE] [--seconds S] [--json]", "frequency_hz",
                             "level_dbfs", "thd_db", "thd_n_db", "noise_dbfs", "SIGHUP", "input lost",
                             "lost (true", "thd_below_db", "two_tones", "changed", "below noise"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
