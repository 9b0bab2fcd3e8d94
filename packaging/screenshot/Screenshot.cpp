// Draws the generator window as a new user first sees it, with the examples'
// logarithmic sweep recalled, into a PNG file: the screenshot of the README
// and the package. Run offscreen by packaging/screenshot.sh.
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>

#include "generator/audioout/FakeWaveOut.h"
#include "generator/window/StartUp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Orvana"));
    // The window as the program builds it; no sound card is needed.
    orv::FakeWaveOut service;
    orv::GeneratorWindows windows(service, '.');
    if (orv::StartUp(windows, {}))
        return 1;
    windows.Generator.Mem2->click();
    QApplication::processEvents();
    windows.Generator.FormActivate();
    const QImage shot = windows.Generator.grab().toImage();
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
