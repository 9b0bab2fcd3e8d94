// A generator as orv builds it (its windows, ALSA output, on the session
// bus), whose buttons a test presses from outside. With --stdin it reads one
// command a line and answers "done" once the command has been carried out:
//   sync        ticks "Sync all Generators"
//   on, off     clicks ON or OFF
//   pause N     clicks Pause N times (once without N)
//   new         presses Ctrl+N ("Open New Generator Window")
//   export F    writes the tone to the WAVE file F, as Save Tone As does,
//               saying "exporting" first
//   report      prints "report " and what the window shows of the last
//               synchronised command's failures
//   duration S  types S into the Duration field
// Without parameters it is a plain generator, as Ctrl+N starts it. It ends
// with its window, and on SIGTERM, as orv does.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "generator/audioout/AlsaWaveOut.h"
#include "generator/window/GeneratorRemote.h"
#include "generator/window/StartUp.h"

namespace {

void Perform(orv::TGenerator& generator, const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("sync"))
        generator.chkSync->setChecked(true);
    if (command == QLatin1String("on"))
        generator.btnON->click();
    if (command == QLatin1String("off"))
        generator.btnOFF->click();
    if (command == QLatin1String("pause"))
        for (int i = 0, n = words.value(1, QStringLiteral("1")).toInt(); i < n; ++i)
            generator.btnPause->click();
    if (command == QLatin1String("new"))
        QTest::keyClick(&generator, Qt::Key_N, Qt::ControlModifier);
    if (command == QLatin1String("export")) {
        std::printf("exporting\n");
        std::fflush(stdout);
        generator.WriteWaveFile(line.section(QLatin1Char(' '), 1));
    }
    if (command == QLatin1String("report"))
        std::printf("report %s\n", qPrintable(generator.SyncReport->toolTip().replace('\n', '|')));
    if (command == QLatin1String("duration"))
        generator.Duration->setText(words.value(1));
    std::printf("done %s\n", qPrintable(command));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    orv::AlsaWaveOut service;
    orv::GeneratorWindows windows(service, '.');
    orv::GeneratorRemote remote(windows.Generator);
    orv::EndWithTheWindow(windows);
    windows.Generator.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(app.arguments().contains(QStringLiteral("--stdin")));
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        // A broadcast serves events while it waits; the next line waits for it.
        input.setEnabled(false);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            Perform(windows.Generator, line);
        }
        input.setEnabled(true);
    });
    return app.exec();
}
