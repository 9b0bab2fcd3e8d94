#pragma once
// SIGINT and SIGTERM handled as a request to close, on the GUI thread.
#include <functional>

namespace orv {

// Installs handlers for SIGINT and SIGTERM that, from the event loop, end
// every open dialog and message box as if cancelled and then call close.
// Call once, after the application object exists. False when the handlers
// could not be installed (the signals then keep their defaults).
bool CloseOnQuitSignals(std::function<void()> close);

// True once SIGINT or SIGTERM has asked the program to end: nothing may
// wait on the user any more, so dialogs answer as if cancelled at once.
bool QuitRequested();

}  // namespace orv
