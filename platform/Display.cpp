/*
 * Guards a windowed program's start against a missing or unusable display. The environment checks
 * run before the application exists and either refuse or fall back to the offscreen platform.
 * DisplayStart installs a Qt message handler for the application's construction: a fatal message
 * ends the process with one line and status 1, and every other message is held in a static list
 * and replayed to the previous handler when DisplayStart is destroyed.
 */
#include "platform/Display.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace orv {

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    return value != nullptr && value[0] != '\0';
}

const char* gProgram = "";
QtMessageHandler gPrevious = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

std::vector<HeldMessage>& Held()
{
    static std::vector<HeldMessage> held;
    return held;
}

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        // The category is copied because the context's pointers need not outlive this call.
        Held().push_back({type, QString::fromLatin1(context.category), text});
        return;
    }
    const char* display = std::getenv("DISPLAY");
    // With DISPLAY=":1" this prints that the display ":1" cannot be used; without DISPLAY the
    // display is "named by the environment".
    std::fprintf(stderr, "%s: cannot open a window: the display %s%s%s cannot be used\n", gProgram,
                 display ? "\"" : "", display ? display : "named by the environment", display ? "\"" : "");
    std::fflush(stderr);
    // _Exit ends the process at once with status 1, so the handler never returns to Qt's fatal
    // path.
    std::_Exit(1);
}

}  // namespace

bool DisplayNamed()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

bool CheckDisplay(const char* program)
{
    if (DisplayNamed())
        return true;
    std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                 program);
    return false;
}

void RunWithoutDisplay()
{
    if (!DisplayNamed())
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool WindowsUnseen()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

DisplayStart::DisplayStart(const char* program)
{
    gProgram = program;
    gPrevious = qInstallMessageHandler(HoldOrEnd);
}

DisplayStart::~DisplayStart()
{
    // Restored first, so the replayed messages reach the old handler instead of coming back into
    // the hold list.
    qInstallMessageHandler(gPrevious);
    std::vector<HeldMessage> held = std::move(Held());
    Held().clear();
    for (const HeldMessage& m : held) {
        const QByteArray category = m.category.toLatin1();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        if (gPrevious)
            gPrevious(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
}

}  // namespace orv
