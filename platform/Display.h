#pragma once
// Starting a program with windows where there may be no display.
#include <QStringList>

namespace orv {

// Whether a display is named: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM chooses a platform.
bool DisplayNamed();

// Before the QApplication of a program that needs its windows: without a
// display, one line on standard error and false (the program ends with 1).
bool CheckDisplay(const char* program);

// Before the QApplication of a run that shows no window: without a display
// it runs on Qt's offscreen platform.
void RunWithoutDisplay();

// Whether nobody can see the windows: the offscreen or the minimal platform.
bool WindowsUnseen();

// Held while the QApplication is made: a display that is named but cannot
// be opened ends the program with one line on standard error and status 1
// instead of Qt's abort. Qt's other messages of that moment are passed on
// once the application stands.
class DisplayStart {
public:
    explicit DisplayStart(const char* program);
    ~DisplayStart();
    DisplayStart(const DisplayStart&) = delete;
    DisplayStart& operator=(const DisplayStart&) = delete;
};

}  // namespace orv
