/*
 * Runs the calibrate subcommand: it either lists or forgets the calibrations kept per device, or
 * records a calibrator's tone from a live input and stores the full scale it yields. Options
 * arrive as (name, value) pairs and are all checked before any Qt application or audio stream is
 * made. While recording, LiveCalls::Samples collects the first channel after a settling stretch,
 * and LiveCalls::Line, on its last call, turns the collected tone into a ToneCalibration through
 * CalibrateFromTone, stamps the device and time, stores it and prints it. Both callbacks go to
 * RecordLive, whose result is the exit status.
 */
#include "orv-measure/CalibrateCommand.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "common/PrintableText.h"
#include "measure/Calibration.h"
#include "measure/Report.h"
#include "measure/SavedMeasurement.h"
#include "orv-measure/LiveRecording.h"
#include "orv-measure/Messages.h"
#include "orv-measure/StoredCalibrations.h"

namespace orv::measure {

const std::vector<std::string> kCalibrateOptions = {"--input",  "--reference", "--unit", "--seconds",
                                                    "--forget", "--list",      "--json"};

namespace {

// Long enough for the tone's steadiness to be judged over many blocks.
constexpr double kDefaultSeconds = 3.0;
// What is heard first is let pass: a stream's start and a calibrator just
// switched on are no steady tone.
constexpr double kSettleSeconds = 0.5;

// The first value given for option, or nothing when it is absent; later repeats of the same option
// are ignored.
std::optional<std::string> Value(const std::vector<std::pair<std::string, std::string>>& values,
                                 const std::string& option)
{
    for (const auto& [name, value] : values)
        if (name == option)
            return value;
    return std::nullopt;
}

std::string Describe(const ToneCalibration& c)
{
    // Volts get six significant digits and other units two decimals; device and date come from
    // stored data and pass through PrintableText before printing.
    const std::string unit = UnitName(c.Scale.Unit);
    return PrintableText(c.Device) + ": " + FormatNumber("%g", c.Reference) + " " + unit + " at " +
           FormatNumber("%g", c.ReferenceHz) + " Hz recorded at " + FormatNumber("%.2f", c.MeasuredDbfs) +
           " dBFS: a full-scale sine reads " +
           FormatNumber(c.Scale.Unit == LevelUnit::Volts ? "%.6g" : "%.2f", c.Scale.Value) + " " + unit +
           " (" + PrintableText(c.Date) + ")";
}

int List(bool json)
{
    std::string text;
    std::string unreadable;
    // A calibration that cannot be read is reported through Note and skipped, and the others are
    // still listed. Only the last such error is kept, and any of them makes the status 1.
    for (const auto& [device, stored] : StoredCalibrations()) {
        if (!stored.Calibration) {
            unreadable = stored.Error;
            Note(stored.Error);
            continue;
        }
        text += (json ? CalibrationText(*stored.Calibration) : Describe(*stored.Calibration)) + "\n";
    }
    // A failure to print the list wins over unreadable entries.
    if (const int status = PrintResult(text, "the list"); status != 0)
        return status;
    return unreadable.empty() ? 0 : 1;
}

}  // namespace

int CalibrateCommand(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& values, bool list, bool json,
                     int argc, char** argv)
{
    if (args.size() != 1)
        return Fail("calibrate takes no file (see orv-measure --help)");
    const std::optional<std::string> forget = Value(values, "--forget");
    // --list and --forget are modes of their own: every option other than --forget is refused with
    // them, and --json goes only with --list.
    if (list || forget) {
        const char* which = list ? "--list" : "--forget";
        if (list && forget)
            return Fail("give --list or --forget, not both");
        for (const auto& [name, value] : values)
            if (name != "--forget")
                return Fail(name + " does not apply to calibrate " + which);
        if (forget && json)
            return Fail("--json does not apply to calibrate --forget");
        if (list)
            return List(json);
        if (!ForgetCalibration(*forget))
            return Fail("no calibration is kept for " + *forget + " (see orv-measure calibrate --list)");
        return PrintResult("forgot the calibration of " + PrintableText(*forget) + "\n", "the result");
    }
    const std::optional<std::string> given = Value(values, "--input");
    const std::optional<std::string> referenceText = Value(values, "--reference");
    const std::optional<std::string> unitText = Value(values, "--unit");
    if (!given)
        return Fail("calibrate needs --input, the device the calibrator is heard through");
    if (!referenceText || !unitText)
        return Fail(
            "calibrate needs --reference and --unit, the calibrator's level (such as --reference 94 "
            "--unit dBSPL)");
    std::string problem;
    // The reference is checked as a full scale would be: a level in the unit.
    const std::optional<FullScale> reference = ParseFullScale(*referenceText, *unitText, problem);
    if (!reference)
        return Fail("--reference " + *referenceText + " --unit " + *unitText + ": " + problem);
    double seconds = kDefaultSeconds;
    if (const auto text = Value(values, "--seconds")) {
        const auto v = LiveSeconds(*text);
        // Here the upper bound is 60 s, whatever larger value LiveSeconds itself accepts.
        if (!v || *v > 60.0)
            return Fail("--seconds " + *text + " is not a number above 0 and at most 60");
        seconds = *v;
    }

    // The Qt application is made only after every option has been checked, and lives until
    // RecordLive returns.
    QCoreApplication app(argc, argv);
    LiveInputChoice input;
    if (const auto problem = PickLiveInput(*given, input))
        return Fail(*problem);
    // The first channel: a calibrator is heard by one microphone.
    std::vector<double> tone;
    // Frames still to drop, kSettleSeconds times kLiveRate, counted down across the calls.
    size_t settle = static_cast<size_t>(kSettleSeconds * kLiveRate);
    LiveCalls calls;
    calls.Samples = [&](const std::vector<std::vector<double>>& x) {
        // A block shorter than what is left to settle is dropped whole. With settle 100 and a
        // 256-frame block, 100 frames are dropped, 156 kept, and settle becomes 0.
        const size_t skip = std::min(settle, x[0].size());
        settle -= skip;
        tone.insert(tone.end(), x[0].begin() + static_cast<ptrdiff_t>(skip), x[0].end());
    };
    calls.Line = [&](double, bool last) {
        // Only the last call analyses the tone; earlier calls print nothing and return 0.
        if (!last)
            return 0;
        const CalibrationOutcome outcome =
            CalibrateFromTone(tone, static_cast<int32_t>(kLiveRate), reference->Unit, reference->Value);
        // On failure nothing is stored, and the message says so.
        if (!outcome.Result)
            return Fail("no calibration: " + outcome.Error + "; nothing was kept");
        ToneCalibration c = *outcome.Result;
        c.Device = input.Name;
        c.Date = UtcNow();
        if (const auto problem = StoreCalibration(c))
            return Fail(*problem);
        return PrintResult((json ? CalibrationText(c) : "kept " + Describe(c)) + "\n", "the result");
    };
    calls.Interrupted = "interrupted; nothing was kept";
    // The settling time is added, so the tone kept lasts the full requested seconds.
    return RecordLive(input, kSettleSeconds + seconds, calls);
}

}  // namespace orv::measure
