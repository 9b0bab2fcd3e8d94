// The generator window's side of scripts: the file command and the run
// through WindowScriptHost, which drives the window's own controls.
#include "generator/window/Generator.h"

#include <optional>

#include "generator/script/RunScript.h"
#include "generator/script/ScriptPopup.h"
#include "generator/window/WindowScriptHost.h"

namespace orv {

ScriptHost& TGenerator::ScriptControls()
{
    return *scriptHost_;
}

void TGenerator::RunScript1Click()
{
    AudioOut1->StopNow();
    if (const std::optional<QString> name = AskForScriptFile(this))
        RunScript(*name);
    ScriptPopup->HelpFile = HelpFilePath;
}

ScriptEnd TGenerator::RunScript(const QString& FileName)
{
    ScriptPopup->HelpFile = HelpFilePath;
    closedDuringScript_ = false;
    const ScriptEnd end = ::orv::RunScript(*scriptHost_, FileName);
    return closedDuringScript_ ? ScriptEnd::Interrupted : end;
}

}  // namespace orv
