/*
 * Writes the suite signal to a file or to standard output, analyses a recording of it, and runs it
 * through a loopback to write an HTML report with its JSON figures beside it. ReportCommand plays
 * the suite with LoopbackRun one or more times, each attempt in its own QEventLoop, and measures a
 * spoilt recording again up to kRunAttempts times. Both files are written only once every run has
 * a result. A QuitSignals watcher cancels the current run through the shared current pointer and
 * sets interrupted, which every loop checks.
 */
#include "orv-measure/SuiteCommands.h"

#include <QEventLoop>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "generator/loopback/LoopbackRun.h"
#include "measure/Report.h"
#include "measure/ReportHtml.h"
#include "measure/WaveData.h"
#include "orv-measure/Messages.h"
#include "orv-measure/QuitSignals.h"

namespace orv::measure {

int WriteSuiteCommand(const std::string& path, const SuiteSettings& s)
{
    // The settings are checked before anything is written, so a bad suite leaves no file behind.
    if (const auto problem = CheckSuite(s))
        return Fail(*problem);
    // "-" sends the file to standard output and what it holds to the error
    // stream, as the sweep's signal does.
    const bool toStdout = path == "-";
    if (toStdout) {
        // For "-", the whole WAVE file is built in memory, and no result means it is too long for
        // the format.
        const std::optional<std::string> bytes =
            FloatWaveBytes(s.Rate, s.Channels, MakeSuite(s), SuiteText(s));
        if (!bytes)
            return Fail("cannot write standard output: the suite is too long for a WAVE file");
        if (const int status = WriteStandardOutput(*bytes); status != 0)
            return status;
    } else if (const std::string error = WriteSuiteFile(path, s); !error.empty()) {
        return Fail("cannot write " + path + ": " + error);
    }
    // The duration comes from the layout: 1440000 frames at 48000 Hz prints "30.00 s".
    const SuiteLayout l = SuiteLayoutOf(s);
    const std::string summary = PrintableText(toStdout ? std::string("standard output") : path) +
                                ": the suite, " + std::to_string(s.Rate) + " Hz, " +
                                std::to_string(s.Channels) +
                                (s.Channels == 1 ? " channel, " : " channels, ") +
                                FormatNumber("%.2f", static_cast<double>(l.TotalFrames) / s.Rate) + " s\n";
    // When standard output carries the WAVE bytes, the summary goes to standard error so it cannot
    // mix with them.
    if (toStdout) {
        std::fputs(summary.c_str(), stderr);
        return 0;
    }
    return PrintResult(summary, "the summary");
}

int AnalyseSuiteCommand(const SuiteSettings& s, const std::string& recordingPath, const SuiteOptions& options,
                        bool json)
{
    const AudioRead recording = ReadAudioFile(recordingPath);
    if (!recording.Data)
        return Fail(recordingPath + ": " + recording.Error);
    const SuiteOutcome outcome = AnalyseSuite(s, *recording.Data, options);
    if (!outcome.Result)
        return Fail(recordingPath + ": " + outcome.Error);
    // JSON gives the suite's figures alone. Text gives the sweep's summary at the requested
    // smoothing, followed by the suite's own summary.
    const std::string text =
        json ? SuiteJsonText(*outcome.Result)
             : SummaryText(outcome.Result->Sweep, AnalysisOptions{options.Smoothing, false, std::nullopt}) +
                   SuiteSummaryText(*outcome.Result);
    return PrintResult(text, "the result");
}

std::optional<std::string> ReportPathsProblem(const std::string& htmlPath)
{
    const std::string jsonPath = JsonPathBeside(htmlPath);
    // Both paths are checked, and checked for being one file, so a command can refuse them before
    // any measurement is made.
    if (const FileResult html = CheckReplaceable(htmlPath); !html.Ok)
        return "cannot write " + htmlPath + ": " + html.ErrorText;
    if (const FileResult json = CheckReplaceable(jsonPath); !json.Ok)
        return "cannot write the report's figures, " + jsonPath + ": " + json.ErrorText;
    if (SameFile(htmlPath, jsonPath))
        return htmlPath + " and its figures' " + jsonPath + " are one file; the report needs both";
    return std::nullopt;
}

std::string JsonPathBeside(const std::string& htmlPath)
{
    // Case-sensitive and needs a non-empty stem: "out.html" gives "out.json", "out.HTM" gives
    // "out.HTM.json", "report" gives "report.json" and ".html" gives ".html.json".
    for (const std::string ending : {".html", ".htm"})
        if (htmlPath.size() > ending.size() &&
            htmlPath.compare(htmlPath.size() - ending.size(), ending.size(), ending) == 0)
            return htmlPath.substr(0, htmlPath.size() - ending.size()) + ".json";
    return htmlPath + ".json";
}

namespace {

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = "";
    // If gmtime_r fails, the date stays the empty string.
    if (gmtime_r(&now, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

}  // namespace

int ReportCommand(const ReportRequest& request, WaveOutService& out, int outId, WaveInService& in, int inId)
{
    const std::string jsonPath = JsonPathBeside(request.HtmlPath);
    // The level check plays the suite's top tone; the sweep's settings give
    // the rate and the channels. Both play lower where the server's mix of
    // the channels would raise them past full scale.
    SweepSettings settings = SuiteSweep(request.Suite);
    settings.LevelDb = kSuiteTopDbfs;
    std::vector<float> suite = MakeSuite(request.Suite);
    // Lowers both the sweep's level and the suite's samples by the headroom the server graph needs
    // for these channels.
    LowerForHeadroom(HeadroomDb(request.Graph, request.Suite.Channels), settings, suite);
    SuiteOptions options;
    options.AWeighting = request.AWeighting;

    bool interrupted = false;
    LoopbackRun* current = nullptr;
    QuitSignals quit;
    // Only sets the flag and cancels the current run; each loop sees the flag and stops.
    if (!quit.Watch([&] {
            interrupted = true;
            if (current != nullptr)
                current->Cancel();
        }))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    // Stage lines are shown only when standard error is a terminal.
    const bool tell = ::isatty(STDERR_FILENO) == 1;
    std::vector<SuiteResult> runs;
    for (int i = 0; i < request.Repeat && !interrupted; ++i) {
        // The prefix appears only for repeated runs, as in "run 2 of 3: ".
        const std::string which = request.Repeat > 1 ? "run " + std::to_string(i + 1) + " of " +
                                                           std::to_string(request.Repeat) + ": "
                                                     : "";
        // A recording that lost, repeated or gained sound in a part is
        // measured again, as a run's spoilt sweep is, and each repeat said.
        SuiteOutcome analysed;
        for (int attempt = 1; attempt <= kRunAttempts && !interrupted; ++attempt) {
            // Each attempt gets a fresh run and loop, both destroyed at the end of the iteration.
            LoopbackRun run(out, outId, in, inId, settings, AnalysisOptions{});
            run.PlaySignal(suite);
            RunOutcome outcome;
            QEventLoop loop;
            // The loop is the connection's context, so the handler lives only as long as this
            // attempt's loop.
            QObject::connect(&run, &LoopbackRun::Finished, &loop, [&](const RunOutcome& o) {
                outcome = o;
                loop.quit();
            });
            if (tell)
                QObject::connect(&run, &LoopbackRun::Stage, &loop, [&](const QString& stage) {
                    std::fprintf(stderr, "orv-measure: %s%s...\n", which.c_str(),
                                 stage.toLocal8Bit().constData());
                });
            current = &run;
            run.Start();
            loop.exec();
            // Cleared before the run is destroyed, so a later signal cannot cancel a run that no
            // longer exists.
            current = nullptr;
            // Repeats are reported even when the attempt was then cancelled.
            for (size_t k = 0; k < outcome.Repeats.size(); ++k)
                std::fprintf(stderr, "orv-measure: %sattempt %zu of %d measured again: %s\n", which.c_str(),
                             k + 1, kRunAttempts, PrintableText(outcome.Repeats[k]).c_str());
            // An interrupt leaves analysed without a result, and the outer check stops there.
            if (interrupted || outcome.Cancelled)
                break;
            // A run's error fails the whole command at once, with no further attempt.
            if (!outcome.Error.empty())
                return Fail(which + outcome.Error);
            if (tell)
                std::fprintf(stderr, "orv-measure: %sAnalysing...\n", which.c_str());
            ServerGraph graph = request.Graph;
            // The analysis uses the rate the run reports for the graph, not the one the request
            // gave.
            graph.Rate = outcome.GraphRate;
            analysed = AnalyseLiveSuite(request.Suite, outcome.Recording, options, graph);
            const bool spoilt = analysed.Result ? analysed.Result->Spoilt : analysed.Spoilt;
            // On the last attempt the spoilt outcome stands. A result is kept as the run's;
            // without one, the command fails below.
            if (!spoilt || attempt == kRunAttempts)
                break;
            std::fprintf(stderr, "orv-measure: %sthe suite measured again (attempt %d of %d): %s\n",
                         which.c_str(), attempt + 1, kRunAttempts,
                         PrintableText(analysed.Result ? "a part lost, repeated or gained sound on the way"
                                                       : analysed.Error)
                             .c_str());
        }
        if (interrupted)
            break;
        if (!analysed.Result)
            return Fail(which + "the recording of the suite gives no result: " + analysed.Error);
        runs.push_back(std::move(*analysed.Result));
    }
    // Runs already finished are discarded too, so an interrupt never leaves a partial report.
    if (interrupted)
        return Fail("interrupted; nothing was written");

    ReportHeader header;
    header.Output = request.Output;
    header.Input = request.Input;
    header.Rate = request.Suite.Rate;
    header.Channels = request.Suite.Channels;
    header.Date = UtcNow();
    header.Version = ORV_VERSION;
    // The figures go in first and the page last, and a page that cannot
    // take its place takes the new figures back with it.
    if (const PairResult written =
            ReplaceFilePair(jsonPath, ReportJson(runs), request.HtmlPath, ReportHtml(header, runs));
        !written.Ok)
        return Fail("cannot write " + written.FailedPath + ": " + written.ErrorText);
    std::string said =
        PrintableText(request.HtmlPath) + ": the report; " + PrintableText(jsonPath) + ": its figures\n";
    // Only the last run's path warnings are printed.
    for (const PathCheck& p : runs.back().Path)
        if (p.Warning)
            said += "Warning: " + p.Sentence + "\n";
    return PrintResult(said, "the summary");
}

}  // namespace orv::measure
