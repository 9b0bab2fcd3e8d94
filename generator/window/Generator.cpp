// The generator window's creation, its own events and the helpers every
// concern shares. The concerns live beside it: GeneratorLayout (the
// controls), GeneratorMenus (menus, wiring, the other windows),
// GeneratorFields (recomputation and input rules), GeneratorEnabling,
// GeneratorPlayback, GeneratorMemories, GeneratorPresetFiles,
// GeneratorExport and GeneratorScript.
#include "generator/window/Generator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "generator/script/ScriptPopup.h"
#include "generator/measurewindow/MeasureForm.h"
#include "generator/window/WaitForm.h"
#include "generator/window/WindowScriptHost.h"
#include "platform/Help.h"
#include "platform/ProgramFolder.h"
#include "platform/Widgets.h"
#include "remote/GeneratorBus.h"

namespace orv {

TGenerator::TGenerator(WaveOutService& service, char decimalSeparator, QWidget* parent)
    : QMainWindow(parent),
      DecimalSeparator(decimalSeparator),
      service_(service),
      audioOut_(std::make_unique<TAudioOut>(service)),
      scriptHost_(std::make_unique<WindowScriptHost>(*this))
{
    AudioOut1 = audioOut_.get();
    AudioOut1->SetFrameRate(22050);
    AudioOut1->SetStereo(true);
    AudioOut1->OnStart = [this](QObject*) { AudioOut1Start(); };
    AudioOut1->OnStop = [this](QObject*) { AudioOut1Stop(); };
    AudioOut1->OnFillBuffer = [this](uint8_t* buffer, int32_t& size) {
        return AudioOut1FillBuffer(buffer, size);
    };

    setWindowTitle(QStringLiteral("Orvana "));
    setWindowFlags(kFixedWindowFlags);
    BuildControls();
    BuildMenus();
    SyncReport = new QLabel(this);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(SyncReport, 1);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
    ConnectHandlers();
}

TGenerator::~TGenerator()
{
    for (const auto& rule : exitRules_)
        rule.first->removeEventFilter(this);
    exitRules_.clear();
    for (QLineEdit* edit : MemoryEdits())
        edit->removeEventFilter(this);
    AudioOut1->OnStart = nullptr;
    AudioOut1->OnStop = nullptr;
    AudioOut1->OnFillBuffer = nullptr;
    AudioOut1->StopNow();
}

QString TGenerator::GeneratorTitle()
{
    return remote::GeneratorTitle();
}

std::string TGenerator::Text(const QLineEdit* edit) const
{
    return edit->text().toStdString();
}

void TGenerator::SetText(QLineEdit* edit, const std::string& text)
{
    edit->setText(QString::fromStdString(text));
}

QPushButton* TGenerator::DefaultButton() const
{
    for (QPushButton* b : {btnON, btnOFF})
        if (b->isDefault())
            return b;
    return nullptr;
}

void TGenerator::FormCreate()
{
    HelpFilePath = ProgramFile(QString::fromLatin1(kHelpFileName));
    WaveForm->setCurrentIndex(0);
    ModFunctionLeft->setCurrentIndex(1);
    ModFunctionRight->setCurrentIndex(1);

    QStringList devices{QStringLiteral("Default")};
    for (const std::string& name : service_.DeviceNames())
        devices << QString::fromStdString(name);
    WaveDevice->clear();
    WaveDevice->addItems(devices);
    WaveDevice->setCurrentIndex(0);
    AudioOut1->SetWaveDevice(-1);

    fEditChange();
    ModulationOnClick();

    for (int n = 1; n <= kMemoryCount; ++n) {
        StoreMemory(n);
        Memories[n - 1].Name = "Memory " + std::to_string(n);
    }
}

void TGenerator::FormActivate()
{
    setWindowTitle(GeneratorTitle());
    QGuiApplication::setApplicationDisplayName(GeneratorTitle());
}

bool TGenerator::event(QEvent* event)
{
    // Shown is enough to take part: a desktop that prevents focus stealing
    // may never activate a new window. Only the hidden generator that runs
    // a script keeps the short title.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        FormActivate();
    return QMainWindow::event(event);
}

void TGenerator::closeEvent(QCloseEvent* event)
{
    // A running script ends with the window rather than keep the program.
    if (ScriptPopup && ScriptPopup->isVisible()) {
        closedDuringScript_ = true;
        ScriptPopup->Button2Click();
    }
    // A running export ends as its Cancel ends it, leaving no file.
    if (WaitForm && WaitForm->isVisible())
        ExportCancelled = true;
    AudioOut1->StopNow();
    event->accept();
    emit Closed();
}

void TGenerator::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Return itself, as the default button would.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : DefaultButton();
        if (target && target->isEnabled()) {
            target->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool TGenerator::eventFilter(QObject* watched, QEvent* event)
{
    if (RenameEditEvent(watched, event))
        return true;
    if (event->type() == QEvent::FocusOut)
        LeaveField(watched, static_cast<QFocusEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace orv
