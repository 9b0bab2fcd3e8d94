// The generator program: its windows, then what the command line asks for.
#include <QApplication>
#include <QIcon>
#include <QLocale>

#include "generator/audioout/SystemWaveOut.h"
#include "generator/window/GeneratorRemote.h"
#include "generator/window/StartUp.h"
#include "platform/QuitSignals.h"

namespace {

char SystemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 128 ? point.at(0).toLatin1() : '.';
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    // Ties the windows to the installed desktop entry and its icon, so that
    // docks and task bars show them as Orvana.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvane.Orvana"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.kelvane.Orvana")));
    orv::SystemWaveOut service;
    orv::GeneratorWindows windows(service, SystemDecimalSeparator());
    QObject::connect(&windows.Generator, &orv::TGenerator::Closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    // A terminal's Ctrl+C or the session's SIGTERM closes the window, which
    // stops the output cleanly.
    orv::CloseOnQuitSignals([&windows] { windows.Generator.close(); });
    // On the bus before the command line runs a script, so a script run can
    // be driven too.
    orv::GeneratorRemote remote(windows.Generator);
    if (const std::optional<int> code = orv::StartUp(windows, app.arguments().mid(1))) return *code;
    return app.exec();
}
