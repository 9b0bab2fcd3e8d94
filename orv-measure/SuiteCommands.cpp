#include "orv-measure/SuiteCommands.h"

#include <cstdio>

#include "measure/Report.h"
#include "measure/WaveData.h"
#include "orv-measure/Messages.h"

namespace orv::measure {

int WriteSuiteCommand(const std::string& path, const SuiteSettings& s)
{
    if (const auto problem = CheckSuite(s))
        return Fail(*problem);
    if (const std::string error = WriteSuiteFile(path, s); !error.empty())
        return Fail("cannot write " + path + ": " + error);
    const SuiteLayout l = SuiteLayoutOf(s);
    return PrintResult(path + ": the suite, " + std::to_string(s.Rate) + " Hz, " + std::to_string(s.Channels)
                           + (s.Channels == 1 ? " channel, " : " channels, ")
                           + FormatNumber("%.2f", static_cast<double>(l.TotalFrames) / s.Rate) + " s\n",
                       "the summary");
}

int AnalyseSuiteCommand(const SuiteSettings& s, const std::string& recordingPath, const SuiteOptions& options, bool json)
{
    const WaveRead recording = ReadWave(recordingPath);
    if (!recording.Data)
        return Fail(recordingPath + ": " + recording.Error);
    const SuiteOutcome outcome = AnalyseSuite(s, *recording.Data, options);
    if (!outcome.Result)
        return Fail(recordingPath + ": " + outcome.Error);
    const std::string text = json ? SuiteJsonText(*outcome.Result)
                                  : SummaryText(outcome.Result->Sweep, AnalysisOptions{options.Smoothing, false}) + SuiteSummaryText(*outcome.Result);
    return PrintResult(text, "the result");
}

}  // namespace orv::measure
