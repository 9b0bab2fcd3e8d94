/*
 * Builds the editor's About window through Fill with its icon, name and version; OK closes it and
 * Help opens the editor's help topic.
 */
#include "editor/EditorAboutBox.h"

#include <QIcon>
#include <QPushButton>
#include <QStyle>

#include "editor/MainForm.h"
#include "platform/Help.h"

namespace orv {

TEditorAboutBox::TEditorAboutBox(const QString& helpFile, QWidget* parent)
    : AboutDialog(parent), helpFile_(helpFile)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(kEditorIconName));
    // A theme without the editor's icon gives a null icon, and the style's file icon is used
    // instead.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    Fill(icon.pixmap(32, 32), QStringLiteral("Script Editor"), QStringLiteral(ORVANA_VERSION));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TEditorAboutBox::HelpButtonClick()
{
    ShowHelpTopic(helpFile_, QStringLiteral("IDH_3"));
}

}  // namespace orv
