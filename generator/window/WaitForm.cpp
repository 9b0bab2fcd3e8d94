/*
 * Shows the export's progress over the generator window and turns every way of leaving it (Cancel,
 * Esc, a close request) into the single ExportCancelled flag. The window never closes itself here.
 */
#include "generator/window/WaitForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "generator/window/Generator.h"
#include "platform/Screen.h"

namespace orv {

// A dialog without title-bar buttons: the export ends by itself or by
// Cancel, never by the window manager.
TWaitForm::TWaitForm(TGenerator& generator)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), generator_(generator)
{
    setWindowTitle(QStringLiteral("Orvana"));
    Label1 = new QLabel(QStringLiteral("Please wait, generating and saving test tone..."), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(Button1, &QPushButton::clicked, this, &TWaitForm::Button1Click);
    generator_.WaitForm = this;
}

TWaitForm::~TWaitForm()
{
    if (generator_.WaitForm == this)
        generator_.WaitForm = nullptr;
}

void TWaitForm::Button1Click()
{
    // Nothing is stopped here; only the flag is set.
    ExportCancelled = true;
}

void TWaitForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // placed_ puts the window over the generator on its first show only; later shows leave it
    // where it was.
    if (placed_)
        return;
    placed_ = true;
    PlaceOver(this, &generator_);
}

void TWaitForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // click() rather than Button1Click, so Esc acts exactly like pressing Cancel, clicked
        // signal included.
        Button1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Alt+F4 and the like cancel rather than hide the window mid-export.
void TWaitForm::closeEvent(QCloseEvent* event)
{
    // Ignored, so the window stays open and the request counts as Cancel.
    event->ignore();
    Button1->click();
}

}  // namespace orv
