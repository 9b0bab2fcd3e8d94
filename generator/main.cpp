// The generator program: its windows, then what the command line asks for.
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QStringList>

#include <memory>
#include <optional>

#include "generator/audioout/SystemWaveOut.h"
#include "generator/window/GeneratorRemote.h"
#include "generator/window/StartUp.h"
#include "platform/Dialogs.h"
#include "platform/Display.h"
#include "platform/InfoOptions.h"
#include "platform/QuitSignals.h"

namespace {

constexpr const char* kHelp =
    "Usage: orv [FILE]\n"
    "Opens the Orvana generator window, or runs a script without it.\n"
    "\n"
    "  (no FILE)            loads Examples.orv from the program's folder\n"
    "  FILE ending in orv   loads the preset file into the four memories\n"
    "  FILE ending in ovs   runs the script without showing the window, then ends\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "The parameters are joined with single blanks into one file name, so an\n"
    "unquoted path with a blank still works; a preset file that cannot be read,\n"
    "or any other name, is named in a message and the window opens with its\n"
    "default settings. A script run needs no display; the window does, and\n"
    "without one orv says so and ends with status 1.\n"
    "\n"
    "Exit status of a script run: 0 it ran to its end (or was cancelled),\n"
    "1 the file could not be read or a line did not convert, 2 an invalid\n"
    "command (a script without its end line included), 3 a tone or sweep could\n"
    "not start its output, 4 Ctrl+C or SIGTERM ended it.\n"
    "\n"
    "See man orv for more.\n";

char SystemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 128 ? point.at(0).toLatin1() : '.';
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before Qt looks for a display, so they work anywhere.
    if (const std::optional<int> code = orv::AnswerInfoOption(argc, argv, {"orv", ORV_VERSION, kHelp}))
        return *code;
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    // A script run shows no window, so it needs no display.
    const bool scriptRun = orv::IsScriptRun(parameters);
    if (scriptRun)
        orv::RunWithoutDisplay();
    else if (!orv::CheckDisplay("orv"))
        return 1;
    std::optional<orv::DisplayStart> start(std::in_place, "orv");
    QApplication app(argc, argv);
    start.reset();
    if (scriptRun && orv::WindowsUnseen())
        orv::Dialogs::Install(std::make_unique<orv::UnattendedDialogs>());
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    // Ties the windows to the installed desktop entry and its icon, so that
    // docks and task bars show them as Orvana.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvane.Orvana"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.kelvane.Orvana")));
    orv::SystemWaveOut service;
    orv::GeneratorWindows windows(service, SystemDecimalSeparator());
    orv::EndWithTheWindow(windows);
    // On the bus before the command line runs a script, so a script run can
    // be driven too.
    orv::GeneratorRemote remote(windows.Generator);
    if (const std::optional<int> code = orv::StartUp(windows, app.arguments().mid(1)))
        return *code;
    return app.exec();
}
