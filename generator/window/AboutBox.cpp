/*
 * Builds the About dialog from the built-in icon and version and ties it to the main window. The
 * constructor registers it in the window's AboutBox pointer, and the destructor clears that
 * pointer only while it still points here. Finishing re-enables the window.
 */
#include "generator/window/AboutBox.h"

#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "generator/window/Generator.h"
#include "platform/Help.h"

namespace orv {

namespace {

constexpr int kIconSize = 64;

// The program's own icon, built in, so it shows whether or not the desktop
// has it installed.
QPixmap ProgramPixmap(qreal ratio)
{
    // The pixel size is scaled by the ratio, then the ratio is set, so the icon shows at 64
    // logical pixels without blur.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/org.kelvane.Orvana.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

TAboutBox::TAboutBox(TGenerator& generator) : AboutDialog(nullptr, Qt::Dialog), generator_(generator)
{
    Fill(ProgramPixmap(devicePixelRatio()), QString(), QString::fromLatin1(kVersion));
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    // Slots run in connection order, so accept, and with it finished re-enabling the window, runs
    // before FormActivate.
    connect(OKButton, &QPushButton::clicked, &generator_, &TGenerator::FormActivate);
    connect(this, &QDialog::finished, &generator_, [this] { generator_.setEnabled(true); });
    generator_.AboutBox = this;
}

TAboutBox::~TAboutBox()
{
    if (generator_.AboutBox == this)
        generator_.AboutBox = nullptr;
}

void TAboutBox::HelpButtonClick()
{
    ShowHelpTopic(HelpFile, QStringLiteral("IDH_3"));
}

void TAboutBox::OKButtonClick()
{
    accept();
}

}  // namespace orv
