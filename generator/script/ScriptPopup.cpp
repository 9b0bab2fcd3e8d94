/*
 * Shows the tool window that a script run keeps up: a Cancel and a Next button over a label that
 * shows the current line. Non-spontaneous show events set the title and, the first time only,
 * centre the window. Non-spontaneous hide events re-enable the host's window. Next clears the
 * host's Playing flag before hiding, so a waiting run moves on and sees the popup hidden.
 */
#include "generator/script/ScriptPopup.h"

#include "generator/script/ScriptHost.h"
#include "platform/Help.h"
#include "platform/Screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {
namespace {

// A first field that is no keyword may be any length; the window shows its
// start only, so it keeps its size.
constexpr int kShownKeyword = 40;

}  // namespace

// A parentless Qt::Tool window, so it floats on its own beside the generator window.
TScriptPopup::TScriptPopup(ScriptHost& host) : QWidget(nullptr, Qt::Tool), host_(host)
{
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2 = new QPushButton(QStringLiteral("Next"), this);
    Label1 = new QLabel(this);
    Label1->setAlignment(Qt::AlignCenter);
    // Plain text, so script text is never read as rich text.
    Label1->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Label1);
    // The window takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TScriptPopup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TScriptPopup::Button2Click);
}

void TScriptPopup::FormShow()
{
    setWindowTitle(QStringLiteral("ORV " ORV_VERSION_TEXT " Script"));
}

void TScriptPopup::FormHide()
{
    // Runs for every hide done by code, so the window comes back whichever way a run ends.
    host_.SetWindowEnabled(true);
}

void TScriptPopup::Button1Click()
{
    // Closing hides this window, and that hide ends the run's loop.
    close();
}

void TScriptPopup::Button2Click()
{
    // Clearing Playing first ends any wait or delay; the hide then ends the run's loop.
    host_.SetPlaying(false);
    hide();
}

void TScriptPopup::ShowLine(int32_t line, const std::string& keyword)
{
    QString shown = QString::fromStdString(keyword);
    // A 50-character keyword shows as its first 40 characters followed by "...".
    if (shown.size() > kShownKeyword)
        shown = shown.left(kShownKeyword) + QStringLiteral("...");
    Label1->setText(QStringLiteral("Line %1: %2").arg(line).arg(shown));
}

void TScriptPopup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as a restore after minimising, leaves the title and position as
    // they are.
    if (event->spontaneous())
        return;
    FormShow();
    // Centred only on the first show; after that the window keeps wherever the user moved it.
    if (!placed_) {
        placed_ = true;
        CentreOnScreen(this);
    }
}

void TScriptPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising is no hiding: the run goes on.
    if (!event->spontaneous())
        FormHide();
}

void TScriptPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(HelpFile, QStringLiteral("IDH_4"));
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace orv
