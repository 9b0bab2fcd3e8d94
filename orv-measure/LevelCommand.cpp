/*
 * Runs the level subcommand on a sound file or on a live input. Both paths turn the options into
 * LevelSettings and a FullScale with SettingsOf, and read an optional microphone response with
 * MicOf. The file path measures all channels at once through MeasureLevels. The live path feeds
 * one ChannelLevelMeter per input channel from LiveCalls::Samples and, on each LiveCalls::Line,
 * prints running figures, including an Leq over the stretch since the previous line, found by
 * taking the difference of accumulated energy. The live scale comes from --full-scale, else from
 * the calibration kept for the device.
 */
#include "orv-measure/LevelCommand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "common/PrintableText.h"
#include "measure/Calibration.h"
#include "measure/OctaveBands.h"
#include "measure/Report.h"
#include "measure/SoundLevel.h"
#include "measure/WaveData.h"
#include "orv-measure/LiveRecording.h"
#include "orv-measure/Messages.h"
#include "orv-measure/StoredCalibrations.h"

namespace orv::measure {

const std::vector<std::string> kLevelOptions = {"--weighting", "--time",  "--bands",   "--full-scale",
                                                "--mic-cal",   "--input", "--seconds", "--json"};

namespace {

// Option values compare without regard to case, so "A", "Fast" and "IMPULSE" all match.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The settings and full scale the options ask for; why not, when they
// cannot.
std::optional<std::string> SettingsOf(const std::vector<std::pair<std::string, std::string>>& values,
                                      LevelSettings& s, FullScale& scale)
{
    // Options are applied in order, so a repeated option's last value wins unless an earlier one
    // fails; options not handled here are passed over.
    for (const auto& [name, text] : values) {
        const std::string lower = Lower(text);
        if (name == "--weighting") {
            if (lower == "a")
                s.Frequency = FrequencyWeighting::A;
            else if (lower == "c")
                s.Frequency = FrequencyWeighting::C;
            else if (lower == "z")
                s.Frequency = FrequencyWeighting::Z;
            else
                return "--weighting " + text + " is not A, C or Z";
        } else if (name == "--time") {
            if (lower == "fast")
                s.Time = TimeWeighting::Fast;
            else if (lower == "slow")
                s.Time = TimeWeighting::Slow;
            else if (lower == "impulse")
                s.Time = TimeWeighting::Impulse;
            else
                return "--time " + text + " is not fast, slow or impulse";
        } else if (name == "--bands") {
            // Only one or two digits are converted, so std::stoi cannot throw or overflow;
            // anything else becomes 0 and goes to BandsPerOctaveValid like any other count.
            const int count =
                text.size() <= 2 && !text.empty() &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })
                    ? std::stoi(text)
                    : 0;
            if (!BandsPerOctaveValid(count))
                return "--bands " + text + " is not 1, 3, 6, 12 or 24";
            s.BandsPerOctave = count;
        } else if (name == "--full-scale") {
            // The value splits at its last space, "94 dBSPL" into "94" and "dBSPL". With no space,
            // rfind gives npos: the level is the whole text, and npos + 1 wraps to 0, so the unit
            // is the whole text too.
            const size_t space = text.rfind(' ');
            std::string problem;
            const std::optional<FullScale> given =
                ParseFullScale(text.substr(0, space), text.substr(space + 1), problem);
            if (!given)
                return "--full-scale " + text + ": " + problem;
            scale = *given;
        }
    }
    return std::nullopt;
}

// The microphone's response --mic-cal names, if it names one; why not, when
// it cannot be read.
std::optional<std::string> MicOf(const std::vector<std::pair<std::string, std::string>>& values,
                                 LevelReport& report, MicCalRead& mic)
{
    // Every --mic-cal given is read, and the first that fails stops the command; the last one read
    // is what mic and report keep.
    for (const auto& [name, path] : values) {
        if (name != "--mic-cal")
            continue;
        mic = ReadMicCal(path);
        if (!mic.Response)
            return path + ": " + mic.Error;
        report.MicFile = path;
        report.MicSkipped = mic.Skipped;
    }
    return std::nullopt;
}

// A level in the unit as the file form gives its figures: dB to the
// thousandth, volts to six digits; JSON's null for silence.
nlohmann::ordered_json UnitFigure(const FullScale& scale, const std::optional<double>& dbfs)
{
    // No level, as for silence, becomes JSON null.
    if (!dbfs)
        return nullptr;
    const double v = InUnit(scale, *dbfs);
    if (scale.Unit != LevelUnit::Volts)
        return std::round(v * 1000.0) / 1000.0;
    // Volts round to six significant digits by printing and reading back: 0.0123456789 gives
    // 0.0123457.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::strtod(text, nullptr);
}

// The mean square of a stretch as its Leq in dBFS: twice the mean square,
// as a sine's level.
double Energy(const LevelFigures& f)
{
    // 10^(Leq/10) times the duration gives an energy that adds across stretches: 60 dB over 2 s
    // gives 2e6. A stretch with no Leq adds 0.
    return f.Leq ? std::pow(10.0, *f.Leq / 10.0) * f.Seconds : 0.0;
}

}  // namespace

int LevelCommand(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& values, bool json)
{
    // args holds the subcommand and the file path.
    if (args.size() != 2)
        return Fail("level takes one sound file or --input (see orv-measure --help)");
    for (const auto& [name, value] : values)
        if (name == "--seconds")
            return Fail("--seconds applies to level --input only");
    LevelReport report;
    if (const auto problem = SettingsOf(values, report.Settings, report.Scale))
        return Fail(*problem);
    MicCalRead mic;
    if (const auto problem = MicOf(values, report, mic))
        return Fail(*problem);
    const std::string& path = args[1];
    const AudioRead audio = ReadAudioFile(path);
    if (!audio.Data)
        return Fail(path + ": " + audio.Error);
    if (audio.Data->Frames() == 0)
        return Fail(path + ": the file holds no sound");
    // Samples that are NaN or infinite refuse the file before any level is measured.
    if (!std::all_of(audio.Data->Samples.begin(), audio.Data->Samples.end(),
                     [](float v) { return std::isfinite(v); }))
        return Fail(path + ": the file holds samples that are not numbers");
    // The response goes by pointer, null when no --mic-cal was given.
    report.Channels = MeasureLevels(*audio.Data, report.Settings, mic.Response ? &*mic.Response : nullptr);
    return PrintResult(json ? LevelJsonText(report) : LevelSummaryText(report), "the result");
}

int LiveLevelCommand(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& values, bool json, int argc,
                     char** argv)
{
    // args holds only the subcommand; a file path together with --input is refused.
    if (args.size() != 1)
        return Fail("level takes a sound file or --input, not both");
    LevelReport report;
    if (const auto problem = SettingsOf(values, report.Settings, report.Scale))
        return Fail(*problem);
    // Band levels are offered for a sound file only, never live.
    if (report.Settings.BandsPerOctave > 0)
        return Fail("--bands applies to a sound file only");
    MicCalRead mic;
    if (const auto problem = MicOf(values, report, mic))
        return Fail(*problem);
    std::optional<double> seconds;
    std::string given;
    bool scaleGiven = false;
    // The last --input given is kept; without one, given stays empty and goes to PickLiveInput as
    // it is.
    for (const auto& [name, value] : values) {
        if (name == "--input")
            given = value;
        scaleGiven = scaleGiven || name == "--full-scale";
        if (name != "--seconds")
            continue;
        seconds = LiveSeconds(value);
        if (!seconds)
            return Fail("--seconds " + value + " is not a number above 0 and at most 1000000");
    }

    QCoreApplication app(argc, argv);
    LiveInputChoice input;
    if (const auto problem = PickLiveInput(given, input))
        return Fail(*problem);
    // A full scale given outranks the kept calibration, which outranks dBFS.
    std::optional<ToneCalibration> calibration;
    // A kept calibration that cannot be read fails the command only when no --full-scale was
    // given.
    if (!scaleGiven) {
        const StoredCalibration stored = ReadCalibration(input.Name);
        if (!stored.Error.empty())
            return Fail(stored.Error);
        calibration = stored.Calibration;
        if (calibration)
            report.Scale = calibration->Scale;
    }

    // One meter per live channel, each fed only its own channel's samples.
    std::vector<std::unique_ptr<ChannelLevelMeter>> meters;
    for (int c = 0; c < kLiveChannels; ++c)
        meters.push_back(std::make_unique<ChannelLevelMeter>(report.Settings, static_cast<int32_t>(kLiveRate),
                                                             mic.Response ? &*mic.Response : nullptr));
    // Differences against these figures give the stretch since the previous line.
    std::vector<LevelFigures> before(kLiveChannels);  // at the last line
    LiveCalls calls;
    calls.Samples = [&](const std::vector<std::vector<double>>& x) {
        for (size_t c = 0; c < meters.size(); ++c)
            meters[c]->Push(x[c].data(), x[c].size());
    };
    calls.Line = [&](double time, bool last) {
        report.Channels.clear();
        std::vector<std::optional<double>> lastSecond;
        for (size_t c = 0; c < meters.size(); ++c) {
            // Finish runs only on the last line, before the final figures are read.
            if (last)
                meters[c]->Finish();
            const LevelFigures now = meters[c]->Figures();
            // For example, a total of 60 dB over 2 s (2e6) minus 50 dB over 1 s (1e5) leaves 1.9e6
            // over 1 s, about 62.8 dB. No energy, or a level below kSilenceDbfs, counts as
            // silence.
            const double span = now.Seconds - before[c].Seconds;
            const double energy = Energy(now) - Energy(before[c]);
            std::optional<double> leq;
            if (span > 0.0 && energy > 0.0 && 10.0 * std::log10(energy / span) >= kSilenceDbfs)
                leq = 10.0 * std::log10(energy / span);
            lastSecond.push_back(leq);
            report.Channels.push_back(now);
            before[c] = now;
        }
        const std::string timeText = FormatNumber("%.3f", time);
        std::string line;
        if (json) {
            // The report's own JSON is parsed again and extended with the time, the final flag,
            // each channel's leq_1s and the calibration, so every line is one complete object.
            auto j = nlohmann::ordered_json::parse(LevelJsonText(report));
            j["time_s"] = std::round(time * 1000.0) / 1000.0;
            j["final"] = last;
            for (size_t c = 0; c < lastSecond.size(); ++c)
                j["channels"][c]["leq_1s"] = UnitFigure(report.Scale, lastSecond[c]);
            if (calibration)
                j["calibration"] = {{"device", calibration->Device},
                                    {"date", calibration->Date},
                                    {"reference", calibration->Reference},
                                    {"reference_hz", calibration->ReferenceHz},
                                    {"unit", UnitName(calibration->Scale.Unit)}};
            // The replace handler swaps invalid UTF-8 in strings such as the device name for
            // U+FFFD instead of throwing.
            line = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        } else if (last) {
            // The full summary is printed only at the end; earlier lines are one short line per
            // reading.
            line = LevelSummaryText(report);
            if (calibration) {
                line += "Calibrated with " + FormatNumber("%g", calibration->Reference) + " " +
                        UnitName(calibration->Scale.Unit) + " at " +
                        FormatNumber("%g", calibration->ReferenceHz) + " Hz on " +
                        PrintableText(calibration->Date) + "\n";
            }
        } else {
            line = timeText + " s:";
            for (size_t c = 0; c < report.Channels.size(); ++c) {
                const LevelFigures& f = report.Channels[c];
                // UnitFigure rounds first; then volts print to four significant digits and dB to
                // two decimals.
                const auto figure = [&](const std::optional<double>& v) {
                    const nlohmann::ordered_json n = UnitFigure(report.Scale, v);
                    if (n.is_null())
                        return std::string("silence");
                    return FormatNumber(report.Scale.Unit == LevelUnit::Volts ? "%.4g" : "%.2f",
                                        n.get<double>());
                };
                line += (c ? "; " : " ") + std::to_string(c + 1) + ": Leq " + figure(f.Leq) +
                        ", last second " + figure(lastSecond[c]) + ", Lmax " + figure(f.Lmax);
            }
            line += " " + UnitName(report.Scale.Unit) + "\n";
        }
        return PrintResult(line, "the readings");
    };
    // seconds goes to RecordLive as it is, empty when --seconds was not given.
    return RecordLive(input, seconds, calls);
}

}  // namespace orv::measure
