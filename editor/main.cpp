// The script editor program: its window, and the script the command line
// names.
#include <QApplication>
#include <QIcon>

#include <optional>

#include "editor/MainForm.h"
#include "editor/StartUp.h"
#include "platform/Display.h"
#include "platform/InfoOptions.h"
#include "platform/QuitSignals.h"

namespace {

constexpr const char* kHelp =
    "Usage: orvpen [FILE]\n"
    "Opens the Orvana script editor, with the script FILE when it names one.\n"
    "\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "The parameters are joined with single blanks into one file name, so an\n"
    "unquoted path with a blank still works; a name that names no readable\n"
    "script is said, and the plain window opens. Without a display orvpen\n"
    "says so and ends with status 1. Ended by SIGTERM or SIGINT, it keeps a\n"
    "changed script for its next start; one it cannot keep is said, with\n"
    "status 1.\n"
    "\n"
    "See man orvpen for more.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before Qt looks for a display, so they work anywhere.
    if (const std::optional<int> code = orv::AnswerInfoOption(argc, argv, {"orvpen", ORV_VERSION, kHelp}))
        return *code;
    if (!orv::CheckDisplay("orvpen"))
        return 1;
    std::optional<orv::DisplayStart> start(std::in_place, "orvpen");
    QApplication app(argc, argv);
    start.reset();
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvana Script Editor"));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvane.Orvana.Pen"));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(orv::kEditorIconName)));
    orv::TMainForm form;
    // A terminal's Ctrl+C or the session's SIGTERM closes the window, also
    // while a message box of the start is open.
    orv::CloseOnQuitSignals([&form] { form.close(); });
    orv::StartUp(form, app.arguments().mid(1));
    if (orv::QuitRequested())
        return form.ChangesLost() ? 1 : 0;
    form.show();
    form.OfferRecovery();
    // A signal during the question has closed the window already.
    if (orv::QuitRequested())
        return form.ChangesLost() ? 1 : 0;
    const int status = app.exec();
    return form.ChangesLost() ? 1 : status;
}
