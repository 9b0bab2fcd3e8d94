/*
 * Runs one script file against a ScriptHost, one line at a time, and returns how the run ended.
 * RunScript makes a Runner for each call. Its Run reads the whole file, splits each line, hands
 * the fields to Perform, and then serves events for as long as the host's Playing flag is set. The
 * loop ends once the popup is hidden, either by "end", Cancel, Next or EndRun. Each Runner takes a
 * run number from the shared popup, so a run started from inside another one makes the outer one
 * stop at its next check.
 */
#include "generator/script/RunScript.h"

#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "generator/script/ScriptPopup.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace orv {
namespace {

// Shown by a "pause" line; the script goes on once the dialog is closed.
constexpr const char* kPauseText = "Pause in script. Press OK to continue";

QString MissingEndText(int32_t lastLine)
{
    if (lastLine == 0)
        return QStringLiteral("The script is empty");
    return QStringLiteral("The script has no end line: it stops after line %1").arg(lastLine);
}

class Runner {
public:
    // StartRun gives this run its number, which Superseded later compares against the popup's
    // current one.
    Runner(ScriptHost& host, const StepSleep& sleep)
        : host_(host), popup_(host.ScriptPopup()), sleep_(sleep), run_(popup_.StartRun())
    {
    }

    ScriptEnd Run(const QString& fileName)
    {
        // An outer run caught inside Delay has left Playing set. Clearing it keeps this run's
        // first wait from hanging on that flag.
        if (popup_.delaying)
            host_.SetPlaying(false);
        // Tone and sweep lines uncheck Loop, so the user's setting is restored on every way out of
        // the loop.
        const bool loopWas = host_.LoopChecked();
        host_.SetWindowEnabled(false);
        popup_.Label1->clear();
        popup_.show();

        std::string text;
        const FileResult read = ReadFileBytes(QFile::encodeName(fileName).toStdString(), text);
        // The popup stays shown and the window disabled; only the error dialog is shown.
        if (!read.Ok)
            return Fail(AboutFile(QString::fromStdString(read.ErrorText), fileName));
        script::LineReader reader(std::move(text));

        do {
            // The last line was not "end"; reading on would call the missing
            // line an invalid command.
            if (reader.AtEnd()) {
                Dialogs::Get().Warning(&popup_, AboutFile(MissingEndText(counter_), fileName));
                EndRun(ScriptEnd::InvalidCommand);
                break;
            }
            // Field 1 is the keyword; both ShowLine and Perform use it.
            const script::LineFields fields = script::SplitLine(reader.NextLine());
            ++counter_;
            popup_.ShowLine(counter_, fields.Field(1));
            const std::string error = Perform(fields, reader);
            if (!error.empty()) {
                // The user's Loop comes back at once; the popup stays up.
                host_.SetLoopChecked(loopWas);
                // Script fields are shown as they are, control characters escaped.
                return Fail(QString::fromStdString(PrintableText(error)));
            }
            // Lets Cancel, Next and the output's start and stop notifications arrive before the
            // next line is read.
            QCoreApplication::processEvents();
            // Sleeps until the next event rather than spinning.
            while (host_.IsPlaying() && !Superseded())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } while (popup_.isVisible() && !Superseded());

        host_.SetLoopChecked(loopWas);
        // A run started inside this one has set the window and the popup.
        if (Superseded())
            return end_;
        host_.SetWindowEnabled(true);
        host_.BringWindowToFront();
        popup_.hide();
        return end_;
    }

private:
    bool Superseded() const { return popup_.Superseded(run_); }

    // Hiding the popup ends Run's loop at its next check, and the hide also re-enables the window
    // through FormHide.
    void EndRun(ScriptEnd end)
    {
        end_ = end;
        popup_.hide();
    }

    // Reports the error and returns Failed without hiding the popup, so the user ends the run with
    // Cancel or Next.
    ScriptEnd Fail(const QString& message)
    {
        Dialogs::Get().Error(&popup_, message);
        return ScriptEnd::Failed;
    }

    // The command of one line; the conversion error text when it fails.
    std::string Perform(const script::LineFields& fields, script::LineReader& reader)
    {
        const std::string& keyword = fields.Field(1);
        // Empty when the keyword names no command.
        const std::optional<script::Command> command = script::CommandOf(keyword);
        if (!command) {
            // A comment line does nothing. Any other unknown keyword ends the run, and the
            // returned empty text means no error dialog is shown as well.
            if (!script::IsComment(keyword)) {
                Dialogs::Get().Warning(&popup_, QString::fromStdString(script::InvalidCommandText(counter_)));
                EndRun(ScriptEnd::InvalidCommand);
            }
            return {};
        }
        switch (*command) {
            case script::Command::Tone:
            case script::Command::Sweep: {
                // Done before the fields are written; Run puts the user's Loop back afterwards.
                host_.SetLoopChecked(false);
                const script::ReadResult read = *command == script::Command::Tone
                                                    ? script::ReadToneLine(fields, host_)
                                                    : script::ReadSweepLine(fields, host_);
                // The conversion text goes back to Run, which restores Loop and shows it through
                // Fail.
                if (!read.ok())
                    return read.error;
                host_.btnONClick();
                // The start has reported why; a repeating script would
                // otherwise show the same failure for ever.
                if (!host_.OutputRunning())
                    EndRun(ScriptEnd::StartFailed);
                return {};
            }
            case script::Command::Delay:
                return Delay(fields);
            case script::Command::Pause:
                Dialogs::Get().Information(&popup_, QString::fromLatin1(kPauseText));
                return {};
            case script::Command::Repeat:
                reader.Rewind();
                counter_ = 0;
                return {};
            case script::Command::End:
                // end_ keeps its initial Finished, so an "end" line gives exit status 0.
                popup_.hide();
                return {};
        }
        return {};
    }

    // The time is converted before the first step, so a time that does not
    // convert leaves Playing as it was.
    std::string Delay(const script::LineFields& fields)
    {
        const script::DelayTime time = script::DelaySeconds(fields, host_.Separator());
        if (!time.ok())
            return time.error;
        // Each step is one call of sleep_, which is 100 ms by default. A time of 2.5 s gives 25
        // steps.
        const double tenths = time.seconds * 10.0;
        int64_t steps = 0;
        popup_.delaying = true;
        // A do-while, so even a zero time takes one step and serves events once.
        do {
            // Set again at each step so that Next, which clears it, ends the delay at the
            // following check.
            host_.SetPlaying(true);
            sleep_();
            QCoreApplication::processEvents();
            ++steps;
        } while (host_.IsPlaying() && !Superseded() && static_cast<double>(steps) < tenths);
        popup_.delaying = false;
        // Cleared so that Run's wait after the line does not go on waiting.
        host_.SetPlaying(false);
        return {};
    }

    ScriptHost& host_;
    TScriptPopup& popup_;
    const StepSleep& sleep_;
    // The number StartRun gave this run.
    const uint64_t run_;
    // Lines read since the start or the last "repeat", the header included.
    int32_t counter_ = 0;
    // Stays Finished unless EndRun records another end.
    ScriptEnd end_ = ScriptEnd::Finished;
};

}  // namespace

std::optional<QString> AskForScriptFile(QWidget* parent)
{
    FileDialogRequest request;
    request.Filter = QString::fromLatin1(kScriptFilter);
    return Dialogs::Get().OpenFile(parent, request);
}

void SleepOneStep()
{
    // One tenth of a second, which is the unit Delay counts in.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int ScriptExitStatus(ScriptEnd end)
{
    switch (end) {
        case ScriptEnd::Finished:
            return 0;
        case ScriptEnd::Failed:
            return 1;
        case ScriptEnd::InvalidCommand:
            return 2;
        case ScriptEnd::StartFailed:
            return 3;
        case ScriptEnd::Interrupted:
            return 4;
    }
    // Reached only for a value outside the listed enumerators.
    return 1;
}

ScriptEnd RunScript(ScriptHost& host, const QString& fileName, const StepSleep& sleep)
{
    // A fresh Runner for each call, so nested runs each keep their own line count and run number.
    return Runner(host, sleep).Run(fileName);
}

}  // namespace orv
