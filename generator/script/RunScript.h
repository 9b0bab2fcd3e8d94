#pragma once
// Plays a script file by driving the generator window line by line.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "generator/script/ScriptHost.h"

namespace orv {

inline constexpr const char* kScriptFilter = "ORV Script|*.ovs|All Files|*.*";

// The open dialog of "Run Script"; empty when the user cancels.
std::optional<QString> AskForScriptFile(QWidget* parent);

enum class ScriptEnd {
    Finished,  // "end", Cancel or Next
    // The file could not be read or a line did not convert. The message has
    // been shown; the popup stays up and the window disabled until the user
    // presses Cancel or Next.
    Failed,
    InvalidCommand,  // an unknown or empty command, the end of the file included
    StartFailed,     // a tone or sweep line's output did not start
    Interrupted,     // the window was closed (Ctrl+C, SIGTERM) while the script ran
};

// The exit status of a script run from the command line: 0 only when the
// script ran until its "end" line, Cancel or Next.
int ScriptExitStatus(ScriptEnd end);

// One 100 ms step of a delay. Tests count the steps instead.
using StepSleep = std::function<void()>;
void SleepOneStep();

// Runs the script and returns when the run has ended. Serves the event
// queue while it waits, so it may be entered again from inside itself: the
// outer run then ends as soon as the inner one returns.
ScriptEnd RunScript(ScriptHost& host, const QString& fileName, const StepSleep& sleep = SleepOneStep);

}  // namespace orv
