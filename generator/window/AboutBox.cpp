#include "generator/window/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "generator/window/Generator.h"
#include "platform/Help.h"

namespace orv {

namespace {

constexpr int kIconSize = 64;

// The program's own icon, built in, so it shows whether or not the desktop
// has it installed.
QPixmap ProgramPixmap(qreal ratio) {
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

TAboutBox::TAboutBox(TGenerator& generator) : QDialog(nullptr, Qt::Dialog), generator_(generator) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    ProgramIcon->setPixmap(ProgramPixmap(devicePixelRatio()));
    auto* texts = new QVBoxLayout;
    ProductName = new QLabel(QStringLiteral("Orvana"), this);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    Version = new QLabel(QStringLiteral("Version ") + QString::fromLatin1(kVersion), this);
    Copyright = new QLabel(QStringLiteral("Copyright \u00a9 2026 Kelvane"), this);
    Licence = new QLabel(QStringLiteral("Licence: GNU General Public License, version 3 or later\n"
                                        "(GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY."),
                         this);
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addSpacing(fontMetrics().height() / 2);
    texts->addWidget(Copyright);
    texts->addWidget(Licence);
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addLayout(texts);
    top->addStretch();
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    HelpButton = new QPushButton(QStringLiteral("Help"), this);
    HelpButton->setAutoDefault(false);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(HelpButton);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(HelpButton, &QPushButton::clicked, this, &TAboutBox::HelpButtonClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &TAboutBox::HelpButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    connect(OKButton, &QPushButton::clicked, &generator_, &TGenerator::FormActivate);
    connect(this, &QDialog::finished, &generator_, [this] { generator_.setEnabled(true); });
    generator_.AboutBox = this;
}

TAboutBox::~TAboutBox() {
    if (generator_.AboutBox == this) generator_.AboutBox = nullptr;
}

void TAboutBox::HelpButtonClick() {
    ShowHelpTopic(HelpFile, QStringLiteral("IDH_3"));
}

void TAboutBox::OKButtonClick() {
    accept();
}

}  // namespace orv
