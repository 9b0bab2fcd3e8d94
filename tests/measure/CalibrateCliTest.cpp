// Calibrations kept per device: written and read back, a kept value that is
// not a calibration refused rather than used, and orv-measure calibrate's
// refusals of its command line.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "orv-measure/StoredCalibrations.h"

namespace orv::measure {
namespace {

// The settings live in a folder of the test's own, for this process and the
// programs it runs.
class CalibrateCliTest : public testing::Test {
protected:
    // Runs once for the whole suite, before any test, so every QSettings in this process, and in
    // each program Run starts (which inherits this environment), keeps its settings inside the
    // temporary folder. The final argument 1 overwrites any XDG_CONFIG_HOME already set.
    static void SetUpTestSuite()
    {
        // Held by a raw pointer so that it can outlive single tests. If the folder cannot be made,
        // the ASSERT returns from this setup before setenv is reached.
        config_ = new QTemporaryDir;
        ASSERT_TRUE(config_->isValid());
        ::setenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder and all the settings written under it.
        delete config_;
        config_ = nullptr;
    }
    void SetUp() override
    {
        // Drops the whole Calibration group before each test, so no test sees calibrations kept by
        // an earlier one. The empty check at the end of the command-line test depends on this.
        QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana")).remove(QStringLiteral("Calibration"));
    }

    // Exit stays -1, with Out and Err empty, when the program did not finish in time.
    struct Outcome {
        int Exit = -1;
        std::string Out;
        std::string Err;
    };
    // Blocks for up to 30 s. Its exit code is taken as given, without checking how the process
    // ended.
    static Outcome Run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No sound server answers here.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config_->path());
        // Both runtime folders point at the test folder, which holds no server socket, so the
        // program meets no sound server of the machine.
        env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), config_->path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORV_MEASURE), args);
        if (!p.waitForFinished(30000))
            return {};
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    // MeasuredDbfs and Date are fixed, so that the exact text of calibrate --list can be spelled
    // out below. fullScale is set apart from reference and is not derived from it.
    static ToneCalibration Made(const std::string& device, LevelUnit unit, double fullScale, double reference)
    {
        ToneCalibration c;
        c.Scale = {unit, fullScale};
        c.Reference = reference;
        c.MeasuredDbfs = -20.25;
        c.Device = device;
        c.Date = "2026-12-14T16:00:00Z";
        return c;
    }

    static QTemporaryDir* config_;
};

// Shared by all tests in the suite; it lives from SetUpTestSuite to TearDownTestSuite.
QTemporaryDir* CalibrateCliTest::config_ = nullptr;

TEST_F(CalibrateCliTest, KeptCalibrationsReadBackAndAreForgotten)
{
    // Names with what QSettings gives meaning to, kept apart.
    const ToneCalibration mic = Made("alsa_input.usb/Mic 1,2", LevelUnit::DbSpl, 114.25, 94.0);
    // The device name of line is a prefix of mic's, so each read must match the whole name.
    const ToneCalibration line = Made("alsa_input.usb/Mic 1", LevelUnit::Volts, 1.2345, 1.0);
    // A false result is what these tests take as a successful store.
    ASSERT_FALSE(StoreCalibration(mic));
    ASSERT_FALSE(StoreCalibration(line));
    for (const ToneCalibration& c : {mic, line}) {
        const StoredCalibration read = ReadCalibration(c.Device);
        ASSERT_TRUE(read.Calibration) << read.Error;
        EXPECT_EQ(read.Calibration->Scale.Unit, c.Scale.Unit);
        EXPECT_DOUBLE_EQ(read.Calibration->Scale.Value, c.Scale.Value);
        EXPECT_DOUBLE_EQ(read.Calibration->Reference, c.Reference);
        EXPECT_DOUBLE_EQ(read.Calibration->MeasuredDbfs, c.MeasuredDbfs);
        EXPECT_EQ(read.Calibration->Date, c.Date);
    }
    // The part of the names before the slash is not itself a kept device.
    EXPECT_FALSE(ReadCalibration("alsa_input.usb").Calibration);
    // Exactly two entries: the slash and comma in the names neither split one calibration nor
    // merged the two.
    EXPECT_EQ(StoredCalibrations().size(), 2u);

    const Outcome listed = Run({"calibrate", "--list"});
    EXPECT_EQ(listed.Exit, 0) << listed.Err;
    // One line per device in name order ("Mic 1" before "Mic 1,2"), with numbers in their shortest
    // form: 94, not 94.0.
    EXPECT_EQ(
        listed.Out,
        "alsa_input.usb/Mic 1: 1 V at 1000 Hz recorded at -20.25 dBFS: a full-scale sine reads 1.2345 V "
        "(2026-12-14T16:00:00Z)\n"
        "alsa_input.usb/Mic 1,2: 94 dBSPL at 1000 Hz recorded at -20.25 dBFS: a full-scale sine reads "
        "114.25 dBSPL (2026-12-14T16:00:00Z)\n");

    // Forgetting one device leaves the other, whose name is its prefix, in place.
    const Outcome forgot = Run({"calibrate", "--forget", "alsa_input.usb/Mic 1,2"});
    EXPECT_EQ(forgot.Exit, 0) << forgot.Err;
    EXPECT_FALSE(ReadCalibration(mic.Device).Calibration);
    EXPECT_TRUE(ReadCalibration(line.Device).Calibration);
    // A second forget of the same name fails, with nothing on stdout and one line on stderr.
    const Outcome again = Run({"calibrate", "--forget", "alsa_input.usb/Mic 1,2"});
    EXPECT_EQ(again.Exit, 1);
    EXPECT_EQ(again.Out, "");
    EXPECT_EQ(again.Err,
              "orv-measure: no calibration is kept for alsa_input.usb/Mic 1,2 (see orv-measure calibrate "
              "--list)\n");
}

TEST_F(CalibrateCliTest, AKeptValueThatIsNoCalibrationIsRefused)
{
    // A valid text to cut in half, and a model for the other cases.
    const std::string good = CalibrationText(Made("mic", LevelUnit::DbSpl, 114.0, 94.0));
    const struct {
        std::string Text;
        std::string Why;
    } cases[] = {
        {"garbage", "not a calibration"},
        {good.substr(0, good.size() / 2), "not a calibration"},
        {CalibrationText(Made("other", LevelUnit::DbSpl, 114.0, 94.0)), "it belongs to other"},
        {"{\"unit\": \"dBSPL\", \"full_scale\": 114}", "a calibration lacks a figure"},
        {CalibrationText(Made("mic", LevelUnit::Dbfs, 0.0, 0.0)), "unknown unit dBFS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        {
            QSettings store(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
            // Each case overwrites the same key, so only one bad value is ever kept.
            store.setValue(QStringLiteral("Calibration/mic"), QString::fromStdString(c.Text));
        }
        const StoredCalibration read = ReadCalibration("mic");
        EXPECT_FALSE(read.Calibration);
        // rfind(..., 0) == 0 tests that Error starts with the fixed prefix followed by the reason
        // for the case.
        EXPECT_EQ(read.Error.rfind("the calibration kept for mic is unreadable (" + c.Why, 0), 0u)
            << read.Error;
        // One unreadable entry makes --list fail as a whole, with the same message the library
        // gives, prefixed by the program name.
        const Outcome listed = Run({"calibrate", "--list"});
        EXPECT_EQ(listed.Exit, 1);
        EXPECT_EQ(listed.Out, "");
        EXPECT_EQ(listed.Err, "orv-measure: " + read.Error + "\n");
    }
}

TEST_F(CalibrateCliTest, BadCommandLinesAreRefusedWithTheirReason)
{
    const struct {
        QStringList Args;
        std::string Message;
    } cases[] = {
        {{"calibrate", "--reference", "94", "--unit", "dBSPL"},
         "calibrate needs --input, the device the calibrator is heard through"},
        {{"calibrate", "--input", "mic", "--unit", "dBSPL"},
         "calibrate needs --reference and --unit, the calibrator's level (such as --reference 94 --unit "
         "dBSPL)"},
        {{"calibrate", "--input", "mic", "--reference", "94"},
         "calibrate needs --reference and --unit, the calibrator's level (such as --reference 94 --unit "
         "dBSPL)"},
        {{"calibrate", "--input", "mic", "--reference", "94", "--unit", "dBA"},
         "--reference 94 --unit dBA: unknown unit dBA: give dBSPL, dBu, dBV or V"},
        {{"calibrate", "--input", "mic", "--reference", "94", "--unit", "dBFS"},
         "--reference 94 --unit dBFS: unknown unit dBFS: give dBSPL, dBu, dBV or V"},
        {{"calibrate", "--input", "mic", "--reference", "loud", "--unit", "dBSPL"},
         "--reference loud --unit dBSPL: loud is not a number"},
        {{"calibrate", "--input", "mic", "--reference", "94", "--unit", "dBSPL", "--seconds", "0"},
         "--seconds 0 is not a number above 0 and at most 60"},
        {{"calibrate", "--list", "--reference", "94"}, "--reference does not apply to calibrate --list"},
        {{"calibrate", "--forget", "mic", "--input", "mic"}, "--input does not apply to calibrate --forget"},
        {{"calibrate", "--list", "--forget", "mic"}, "give --list or --forget, not both"},
        {{"calibrate", "--list=yes"}, "--list takes no value (see orv-measure --help)"},
        {{"calibrate", "tone.wav"}, "calibrate takes no file (see orv-measure --help)"},
        {{"calibrate", "--weighting", "A"},
         "--weighting does not apply to calibrate (see orv-measure --help)"},
        {{"level", "--list"}, "--list does not apply to level (see orv-measure --help)"},
        {{"level", "--input", "mic", "--bands", "3"}, "--bands applies to a sound file only"},
        {{"level", "--input", "mic", "tone.wav"}, "level takes a sound file or --input, not both"},
        {{"level", "--input", "mic", "--seconds", "-1"},
         "--seconds -1 is not a number above 0 and at most 1000000"},
        {{"level", "tone.wav", "--seconds", "3"}, "--seconds applies to level --input only"},
        {{"level", "--input", "No such device"},
         "no input device is named \"No such device\" (see orv-measure devices)"},
    };
    // Each refusal must exit with 1, write nothing to stdout and write exactly one line to stderr.
    // The --seconds limits differ by command: at most 60 for calibrate, at most 1000000 for level.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const Outcome o = Run(c.Args);
        EXPECT_EQ(o.Exit, 1);
        EXPECT_EQ(o.Out, "");
        EXPECT_EQ(o.Err, "orv-measure: " + c.Message + "\n");
    }
    // None of the refused command lines kept a calibration.
    EXPECT_TRUE(StoredCalibrations().empty());
}

TEST_F(CalibrateCliTest, HelpAndManualPageTellOfIt)
{
    // Only stdout is searched; the exit code of --help is not checked.
    const Outcome help = Run({"--help"});
    for (const char* word : {"orv-measure calibrate --input DEVICE --reference VALUE", "calibrate --list",
                             "calibrate --forget DEVICE", "level --input DEVICE", "leq_1s", "measured_dbfs"})
        EXPECT_NE(help.Out.find(word), std::string::npos) << word;
    // ORV_MEASURE_MANUAL names the roff source, where a double hyphen is written \-\- (each
    // backslash doubled in C++ text).
    QFile manual(QStringLiteral(ORV_MEASURE_MANUAL));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const std::string text = manual.readAll().toStdString();
    for (const char* word : {".B orv-measure calibrate \\-\\-input", ".B orv-measure level \\-\\-input",
                             "\\-\\-forget", "leq_1s", "measured_dbfs", "Kelvane/Orvana.conf"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace orv::measure
