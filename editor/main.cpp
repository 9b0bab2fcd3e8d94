// The script editor program: its window, and the script the command line
// names.
#include <QApplication>
#include <QIcon>

#include "editor/MainForm.h"
#include "editor/StartUp.h"
#include "platform/QuitSignals.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvana Script Editor"));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvane.Orvana.Pen"));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(orv::kEditorIconName)));
    orv::TMainForm form;
    orv::StartUp(form, app.arguments().mid(1));
    // A terminal's Ctrl+C or the session's SIGTERM closes the window.
    orv::CloseOnQuitSignals([&form] { form.close(); });
    form.show();
    return app.exec();
}
