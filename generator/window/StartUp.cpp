#include "generator/window/StartUp.h"

#include <QCoreApplication>

#include "generator/script/RunScript.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/QuitSignals.h"

namespace orv {

GeneratorWindows::GeneratorWindows(WaveOutService& service, char decimalSeparator)
    : Generator(service, decimalSeparator),
      ScriptPopup(Generator.ScriptControls()),
      FreqPopup(Generator),
      AboutBox(Generator),
      Settings(Generator),
      WaitForm(Generator)
{
    Generator.ScriptPopup = &ScriptPopup;
}

QString CommandLineFileName(const QStringList& parameters)
{
    return parameters.join(QLatin1Char(' '));
}

bool IsScriptRun(const QStringList& parameters)
{
    // The extension is compared case-sensitively and without its dot.
    return CommandLineFileName(parameters).endsWith(QStringLiteral("ovs"));
}

void EndWithTheWindow(GeneratorWindows& windows)
{
    QObject::connect(&windows.Generator, &TGenerator::Closed, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    CloseOnQuitSignals([&windows] { windows.Generator.close(); });
}

std::optional<int> StartUp(GeneratorWindows& windows, const QStringList& parameters)
{
    TGenerator& generator = windows.Generator;
    const QString name = CommandLineFileName(parameters);
    // A name is taken as given, so a relative one is found from the current
    // directory; one that names no readable file is reported with its name.
    if (parameters.isEmpty()) {
        (void)generator.LoadPresetFile(ProgramFile(QStringLiteral("Examples.orv")));
    } else if (IsScriptRun(parameters)) {
        generator.hide();
        return ScriptExitStatus(generator.RunScript(name));
    } else if (name.endsWith(QStringLiteral("orv"))) {
        (void)generator.LoadPresetFile(name);
    } else if (!name.isEmpty()) {
        Dialogs::Get().Warning(&generator,
                               AboutFile(QStringLiteral("This name ends neither in orv (a preset file) nor "
                                                        "in ovs (a script); the window opens with "
                                                        "its default settings."),
                                         name));
    }
    // SIGINT or SIGTERM ended a message box of the start: the program ends
    // as if its window had been closed.
    if (QuitRequested())
        return 0;
    generator.show();
    return std::nullopt;
}

}  // namespace orv
