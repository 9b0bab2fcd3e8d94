#pragma once
// Scripts with unsaved changes that the editor kept when SIGTERM or SIGINT
// ended it (a desktop's logout sends SIGKILL soon after, and no question can
// be answered by then). The next start offers each back. They live in
// $XDG_STATE_HOME/orvana/recovery (~/.local/state/orvana/recovery without
// it): state that outlives the program but is no document of the user's.
#include <optional>
#include <string>

#include "common/FileBytes.h"

namespace orv::editor {

// The folder of the kept scripts, from the environment; empty without
// XDG_STATE_HOME or HOME.
std::string RecoveryFolder();

struct Recovery {
    std::string path;      // the kept script, a script file like any other
    std::string fileName;  // the file it was opened from or saved to, absolute; empty for a new script
};

// Keeps the script's text and the absolute name of its file in the folder,
// creating the folder (for its user only) when needed. On failure nothing
// of it is left in the folder.
[[nodiscard]] FileResult KeepRecovery(const std::string& folder, const std::string& script,
                                      const std::string& fileName);

// The kept script that waits longest, if any.
std::optional<Recovery> OldestRecovery(const std::string& folder);

// Removes the kept script once it is restored or discarded.
void RemoveRecovery(const Recovery& recovery);

}  // namespace orv::editor
