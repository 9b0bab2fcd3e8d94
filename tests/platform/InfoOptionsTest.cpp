// orv and orvpen answer --help and --version as real processes, without a
// display and without Qt's platform plugin; every program fails when
// standard output cannot take the answer.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace orv {
namespace {

struct Answer {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Removing these variables leaves the programs no display and no chosen platform plugin.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

// When outputFile is given, stdout goes to that file and readAllStandardOutput returns nothing.
Answer RunProgram(const QString& program, const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    process.setProcessEnvironment(WithoutDisplay());
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    // A program that hangs fails after 20 seconds, named in the message.
    EXPECT_TRUE(process.waitForFinished(20000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(InfoOptionsTest, AnsweredWithoutADisplay)
{
    const struct {
        QString program;
        QString name;
    } programs[] = {{ORV_PROGRAM, "orv"}, {ORVPEN_PROGRAM, "orvpen"}};
    for (const auto& p : programs) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE((p.name + " " + option).toStdString());
            const Answer help = RunProgram(p.program, {option});
            EXPECT_EQ(help.ExitCode, 0);
            EXPECT_TRUE(help.Out.startsWith("Usage: " + p.name + " [FILE]\n")) << help.Out.toStdString();
            EXPECT_TRUE(help.Out.contains("--version")) << help.Out.toStdString();
            EXPECT_EQ(help.Err, "");
        }
        for (const char* option : {"--version", "-V"}) {
            SCOPED_TRACE((p.name + " " + option).toStdString());
            const Answer version = RunProgram(p.program, {option});
            EXPECT_EQ(version.ExitCode, 0);
            // ORV_VERSION is a string literal joined to the one before it at compile time.
            EXPECT_EQ(version.Out, p.name + " (Orvana) " ORV_VERSION "\n");
            EXPECT_EQ(version.Err, "");
        }
    }
}

TEST(InfoOptionsTest, AFullOutputIsAFailure)
{
    const struct {
        QString program;
        QString name;
    } programs[] = {
        {ORV_PROGRAM, "orv"},       {ORVPEN_PROGRAM, "orvpen"},     {ORVCTL, "orvctl"},
        {ORV_RENDER, "orv-render"}, {ORV_MEASURE, "orv-measure"}};
    for (const auto& p : programs) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE((p.name + " " + option).toStdString());
            // /dev/full opens, but every write to it fails with ENOSPC. Each program must report
            // this on stderr and exit with 1.
            const Answer answer = RunProgram(p.program, {option}, "/dev/full");
            EXPECT_EQ(answer.ExitCode, 1);
            EXPECT_EQ(answer.Err, p.name + ": cannot write to standard output: No space left on device\n");
        }
    }
}

}  // namespace
}  // namespace orv
