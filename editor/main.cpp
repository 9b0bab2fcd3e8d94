// The script editor program: its window, and the script the command line
// names.
#include <QApplication>
#include <QFileInfo>

#include "editor/MainForm.h"
#include "platform/QuitSignals.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvana Script Editor"));
    orv::TMainForm form;
    // An unquoted path with single blanks still names its file.
    const QString name = app.arguments().mid(1).join(QLatin1Char(' '));
    // A name that names nothing opens the plain window without a word.
    if (!name.isEmpty() && QFileInfo::exists(name)) (void)form.LoadScript(name, true);
    orv::CloseOnQuitSignals([&form] { form.close(); });
    form.show();
    return app.exec();
}
