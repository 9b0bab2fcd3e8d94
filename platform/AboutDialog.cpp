#include "platform/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace orv {

void AboutDialog::Fill(const QPixmap& icon, const QString& program, const QString& version)
{
    setWindowTitle(QStringLiteral("About"));
    // Parented to the dialog, so it becomes the dialog's layout; the nested layouts and labels are
    // owned through it.
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ProgramIcon = new QLabel(this);
    ProgramIcon->setPixmap(icon);
    auto* texts = new QVBoxLayout;
    ProductName = new QLabel(QStringLiteral("Orvana"), this);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    texts->addWidget(ProductName);
    if (!program.isEmpty())
        texts->addWidget(new QLabel(program, this));
    Version = new QLabel(QStringLiteral("Version ") + version, this);
    Copyright = new QLabel(QStringLiteral("Copyright \u00a9 2026 Kelvane"), this);
    Licence = new QLabel(QStringLiteral("Licence: GNU General Public License, version 3 or later\n"
                                        "(GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY."),
                         this);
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
    // Keeps Enter from landing on Help when it has focus, so Enter stays with OK, the default
    // button.
    HelpButton->setAutoDefault(false);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(HelpButton);
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);
    // The dialog takes the size of its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    // The shortcut is parented to the dialog, so F1 works only while the dialog is active and is
    // deleted with it.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { HelpButtonClick(); });
}

}  // namespace orv
