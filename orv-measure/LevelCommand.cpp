#include "orv-measure/LevelCommand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "measure/Calibration.h"
#include "measure/OctaveBands.h"
#include "measure/SoundLevel.h"
#include "measure/WaveData.h"
#include "orv-measure/Messages.h"

namespace orv::measure {

const std::vector<std::string> kLevelOptions = {"--weighting",  "--time",    "--bands",
                                                "--full-scale", "--mic-cal", "--json"};

namespace {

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
            const int count =
                text.size() <= 2 && !text.empty() &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })
                    ? std::stoi(text)
                    : 0;
            if (!BandsPerOctaveValid(count))
                return "--bands " + text + " is not 1, 3, 6, 12 or 24";
            s.BandsPerOctave = count;
        } else if (name == "--full-scale") {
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

}  // namespace

int LevelCommand(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& values, bool json)
{
    if (args.size() != 2)
        return Fail("level takes one sound file (see orv-measure --help)");
    LevelReport report;
    if (const auto problem = SettingsOf(values, report.Settings, report.Scale))
        return Fail(*problem);
    MicCalRead mic;
    for (const auto& [name, path] : values) {
        if (name != "--mic-cal")
            continue;
        mic = ReadMicCal(path);
        if (!mic.Response)
            return Fail(path + ": " + mic.Error);
        report.MicFile = path;
        report.MicSkipped = mic.Skipped;
    }
    const std::string& path = args[1];
    const AudioRead audio = ReadAudioFile(path);
    if (!audio.Data)
        return Fail(path + ": " + audio.Error);
    if (audio.Data->Frames() == 0)
        return Fail(path + ": the file holds no sound");
    if (!std::all_of(audio.Data->Samples.begin(), audio.Data->Samples.end(),
                     [](float v) { return std::isfinite(v); }))
        return Fail(path + ": the file holds samples that are not numbers");
    report.Channels = MeasureLevels(*audio.Data, report.Settings, mic.Response ? &*mic.Response : nullptr);
    return PrintResult(json ? LevelJsonText(report) : LevelSummaryText(report), "the result");
}

}  // namespace orv::measure
