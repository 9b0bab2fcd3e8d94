#include "editor/EditorAboutBox.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "editor/MainForm.h"
#include "platform/Help.h"

namespace orv {

TEditorAboutBox::TEditorAboutBox(const QString& helpFile, QWidget* parent)
    : QDialog(parent), helpFile_(helpFile) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(kEditorIconName));
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
    ProgramIcon->setPixmap(icon.pixmap(32, 32));
    auto* texts = new QVBoxLayout;
    ProductName = new QLabel(QStringLiteral("Orvana"), this);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    Version = new QLabel(QStringLiteral("Version ") + QStringLiteral(ORVANA_VERSION), this);
    Licence = new QLabel(QStringLiteral("GPL-3.0-or-later"), this);
    texts->addWidget(ProductName);
    texts->addWidget(new QLabel(QStringLiteral("Script Editor"), this));
    texts->addWidget(Version);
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

    connect(HelpButton, &QPushButton::clicked, this, &TEditorAboutBox::HelpButtonClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &TEditorAboutBox::HelpButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TEditorAboutBox::HelpButtonClick() { ShowHelpTopic(helpFile_, QStringLiteral("IDH_3")); }

}  // namespace orv
