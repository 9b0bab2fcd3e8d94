// The generator window's side of scripts: the file command and the run
// through WindowScriptHost, which drives the window's own controls.
#include "generator/window/Generator.h"

#include <optional>

#include "generator/script/RunScript.h"
#include "generator/script/ScriptPopup.h"
#include "generator/window/WindowScriptHost.h"

namespace orv {

ScriptHost& TGenerator::ScriptControls() { return *scriptHost_; }

void TGenerator::RunScript1Click() {
    AudioOut1->StopNow();
    if (const std::optional<QString> name = AskForScriptFile(this)) RunScript(*name);
    ScriptPopup->HelpFile = HelpFilePath;
}

bool TGenerator::RunScript(const QString& FileName) {
    ScriptPopup->HelpFile = HelpFilePath;
    return ::orv::RunScript(*scriptHost_, FileName) == ScriptEnd::Finished;
}

}  // namespace orv
