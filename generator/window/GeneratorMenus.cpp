// The generator window's menus, the wiring of every control to its
// handler, and the commands that open the other windows or end the program.
#include "generator/window/Generator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>

#include <array>
#include <string>
#include <utility>

#include "generator/window/AboutBox.h"
#include "generator/audioin/SystemWaveIn.h"
#include "generator/window/FreqPopup.h"
#include "generator/analyser/AnalyserForm.h"
#include "generator/loopback/MeasureDevices.h"
#include "generator/measurewindow/MeasureForm.h"
#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/Screen.h"

namespace orv {

// Creates the menu bar, the context menus of the memory buttons, and the Analyser command.
// ConnectHandlers reads the action pointers set here, so it must run after this method.
void TGenerator::BuildMenus()
{
    QMenuBar* bar = menuBar();
    // Adds an action with an optional shortcut; the default, empty QKeySequence gives no shortcut.
    // The caption is read as UTF-8.
    const auto item = [this](QMenu* menu, const char* caption, QKeySequence key = {}) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setShortcut(key);
        return action;
    };

    File1 = bar->addMenu(QStringLiteral("&File"));
    OpenNewGeneratorWindow1 = item(File1, "&Open New Generator Window", Qt::CTRL | Qt::Key_N);
    File1->addSeparator();
    SaveWaveFile1 = item(File1, "Save Tone &As...", Qt::CTRL | Qt::Key_T);
    SaveWaveFile1->setStatusTip(QStringLiteral(
        "Saves one pass of the signal as a WAVE file at the sample rate and format of the compatibility "
        "settings (16 or 24 bit, or 32 bit float); orv-render also writes FLAC, AIFF and CAF."));
    File1->addSeparator();
    LoadSweepSettings1 = item(File1, "&Load Presets", Qt::CTRL | Qt::Key_L);
    SaveSweepSettingsAs1 = item(File1, "&Save Presets As...", Qt::CTRL | Qt::Key_S);
    File1->addSeparator();
    RunScript1 = item(File1, "&Run Script", Qt::CTRL | Qt::Key_R);
    File1->addSeparator();
    Exit1 = item(File1, "&Exit", Qt::CTRL | Qt::Key_X);

    Presets1 = bar->addMenu(QStringLiteral("&Presets"));
    // F5 to F8 recall memories 1 to 4, and Shift with the same key stores them.
    const Qt::Key keys[4] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    for (int i = 0; i < 4; ++i)
        RecallMemoryItems[i] = item(Presets1, ("Recall Memory " + std::to_string(i + 1)).c_str(), keys[i]);
    Presets1->addSeparator();
    for (int i = 0; i < 4; ++i)
        StoreMemoryItems[i] =
            item(Presets1, ("Store Memory " + std::to_string(i + 1)).c_str(), Qt::SHIFT | keys[i]);

    // Pointers to the member fields let one loop fill the popup, Store and Rename fields of each
    // button.
    QMenu** popups[4] = {&PopupMenu1, &PopupMenu2, &PopupMenu3, &PopupMenu4};
    QAction** stores[4] = {&Store, &Store2, &Store3, &Store4};
    QAction** renames[4] = {&Rename, &Rename1, &Rename2, &Rename3};
    const auto buttons = MemoryButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The popup is a child of its button, so Qt deletes it together with the button.
        QMenu* popup = new QMenu(buttons[i]);
        *popups[i] = popup;
        *stores[i] = popup->addAction(QStringLiteral("Store"));
        *renames[i] = popup->addAction(QStringLiteral("Rename"));
        QPushButton* button = buttons[i];
        // With CustomContextMenu, the button reports right-clicks in its own coordinates;
        // mapToGlobal turns them into screen coordinates for popup.
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, popup,
                [button, popup](const QPoint& at) { popup->popup(button->mapToGlobal(at)); });
    }

    Tools1 = bar->addMenu(QStringLiteral("&Tools"));
    FreqSlider1 = item(Tools1, "Show &Frequency Slider", Qt::CTRL | Qt::Key_F);
    FreqSlider1->setCheckable(true);
    Compatibilitysettings1 = item(Tools1, "&Compatibility Settings", Qt::CTRL | Qt::Key_C);
    // No short-cut: Ctrl+T belongs to "Save Tone As...", and the test
    // replaces the memories, so it is started from the menu only.
    CompatibilityTest1 = item(Tools1, "Compatibility &Test");
    Measure1 = item(Tools1, "&Measure...", Qt::CTRL | Qt::Key_M);
    // One Analyser per generator, made when first asked for; it learns the
    // generator's output device from its list.
    connect(item(Tools1, "&Analyser", Qt::Key_F12), &QAction::triggered, this, [this] {
        // findChild finds an Analyser created earlier as this window's child, so later calls reuse
        // it.
        auto* form = findChild<analyser::TAnalyserForm*>();
        if (!form) {
            // The device name is read through the lambda each time it is called, so the Analyser
            // sees later changes of WaveDevice.
            form = new analyser::TAnalyserForm([this] { return WaveDevice->currentText(); },
                                               analyser::SystemInputs(), this);
            PlaceOver(form, this);
        }
        // The help file is passed again on every open, not only when the form is created.
        form->HelpFile = HelpFilePath;
        form->show();
        form->raise();
        form->activateWindow();
    });
    Tools1->addSeparator();
    // OnOff1 carries the caption OFF and Off1 the caption ON; ConnectHandlers connects OnOff1 to
    // btnOFFClick and Off1 to btnONClick.
    OnOff1 = item(Tools1, "OFF", Qt::Key_F9);
    Pause1 = item(Tools1, "Pause", Qt::Key_F10);
    Off1 = item(Tools1, "ON", Qt::Key_F11);

    Help2 = bar->addMenu(QStringLiteral("&Help"));
    Help1 = item(Help2, "&Help", Qt::Key_F1);
    About2 = item(Help2, "&About this program...");
}

void TGenerator::ConnectHandlers()
{
    // Only a page change made by the user triggers a recomputation; RecallMemory and
    // ControlMessage set the page from code.
    connect(SignalType, &TPageControl::UserChange, this, &TGenerator::fEditChange);
    // Each text change in these four edits recomputes the signal.
    for (QLineEdit* edit : {fEdit, fInit, fFinal, Duration})
        connect(edit, &QLineEdit::textChanged, this, &TGenerator::fEditChange);
    // When one of these edits is left, its own exit handler runs.
    OnExit(fEdit, &TGenerator::fEditExit);
    OnExit(fInit, &TGenerator::fInitExit);
    OnExit(fFinal, &TGenerator::fFinalExit);
    OnExit(Duration, &TGenerator::DurationExit);
    // The arrows stop below half the sample rate, which the recomputation refuses.
    for (TUpDown* arrows : {UpDown2, UpDown3, UpDown4})
        arrows->Ceiling = [this] { return TopWholeFrequency(State.SampleRate); };
    // Both semitone buttons share SemiUpClick, which is told which button was pressed.
    connect(SemiUp, &QPushButton::clicked, this, [this] { SemiUpClick(SemiUp); });
    connect(SemiDown, &QPushButton::clicked, this, [this] { SemiUpClick(SemiDown); });
    connect(Logarithmic, &QCheckBox::toggled, this, &TGenerator::LogarithmicClick);
    connect(Loop, &QCheckBox::toggled, this, &TGenerator::LoopClick);
    connect(mono, &QCheckBox::toggled, this, &TGenerator::monoClick);
    connect(Lefttick, &QCheckBox::toggled, this, &TGenerator::LefttickClick);
    // Both channel ticks share LefttickClick.
    connect(RightTick, &QCheckBox::toggled, this, &TGenerator::LefttickClick);
    connect(PhaseEdit, &QLineEdit::textChanged, this, &TGenerator::PhaseEditChange);
    OnExit(PhaseEdit, &TGenerator::PhaseEditExit);
    // QComboBox::activated fires only when the user makes a choice, not on setCurrentIndex, so
    // lists set from code run no handler.
    connect(WaveForm, &QComboBox::activated, this, &TGenerator::WaveFormChange);
    connect(Amplitude, &QLineEdit::textChanged, this, &TGenerator::AmplitudeChange);
    OnExit(Amplitude, &TGenerator::AmplitudeExit);
    connect(barAmplitude, &QSlider::valueChanged, this, &TGenerator::barAmplitudeChange);
    // The user's choice of device is also remembered for the next run.
    connect(WaveDevice, &QComboBox::activated, this, [this] {
        WaveDeviceChange();
        // Index 0 is the default device and is stored as an empty string; any other entry is
        // stored by its name.
        const QString device = WaveDevice->currentIndex() > 0 ? WaveDevice->currentText() : QString();
        // An error is shown only when a settings form exists and StoreDevice returns false.
        if (SettingsForm && !SettingsForm->StoreDevice(device))
            Dialogs::Get().Error(this, QStringLiteral("Failed to set data for 'Device'"));
    });
    OnExit(WaveDevice, &TGenerator::fEditChange);
    connect(ModulationOn, &QCheckBox::toggled, this, &TGenerator::ModulationOnClick);
    connect(ModPeriodLeftEdit, &QLineEdit::textChanged, this, &TGenerator::ModPeriodLeftEditChange);
    connect(ModPeriodRightEdit, &QLineEdit::textChanged, this, &TGenerator::ModPeriodRightEditChange);
    OnExit(ModPeriodLeftEdit, &TGenerator::ModPeriodLeftEditExit);
    OnExit(ModPeriodRightEdit, &TGenerator::ModPeriodRightEditExit);
    connect(ModDepthLeftEdit, &QLineEdit::textChanged, this, &TGenerator::ModDepthLeftEditChange);
    connect(ModDepthRightEdit, &QLineEdit::textChanged, this, &TGenerator::ModDepthRightEditChange);
    OnExit(ModDepthLeftEdit, &TGenerator::ModDepthLeftEditExit);
    OnExit(ModDepthRightEdit, &TGenerator::ModDepthRightEditExit);
    // Both modulation function lists share WaveFormChange.
    connect(ModFunctionLeft, &QComboBox::activated, this, &TGenerator::WaveFormChange);
    connect(ModFunctionRight, &QComboBox::activated, this, &TGenerator::WaveFormChange);
    connect(ModPhaseLeftEdit, &QLineEdit::textChanged, this, &TGenerator::ModPhaseLeftEditChange);
    connect(ModPhaseRightEdit, &QLineEdit::textChanged, this, &TGenerator::ModPhaseRightEditChange);
    OnExit(ModPhaseLeftEdit, &TGenerator::ModPhaseLeftEditExit);
    OnExit(ModPhaseRightEdit, &TGenerator::ModPhaseRightEditExit);

    connect(btnON, &QPushButton::clicked, this, &TGenerator::btnONClick);
    connect(btnOFF, &QPushButton::clicked, this, &TGenerator::btnOFFClick);
    connect(btnPause, &QPushButton::clicked, this, &TGenerator::btnPauseClick);
    connect(Off1, &QAction::triggered, this, &TGenerator::btnONClick);
    connect(OnOff1, &QAction::triggered, this, &TGenerator::btnOFFClick);
    connect(Pause1, &QAction::triggered, this, &TGenerator::btnPauseClick);

    // Entry i of each table belongs to memory i + 1, matching the order of MemoryButtons.
    const auto recall = std::to_array({&TGenerator::Memory11Click, &TGenerator::Mem2Click,
                                       &TGenerator::Memory3Click, &TGenerator::Memory4Click});
    const auto store = std::to_array({&TGenerator::StoreClick, &TGenerator::Store2Click,
                                      &TGenerator::Store3Click, &TGenerator::Store4Click});
    const auto rename = std::to_array({&TGenerator::RenameClick, &TGenerator::Rename1Click,
                                       &TGenerator::Rename2Click, &TGenerator::Rename3Click});
    const auto buttons = MemoryButtons();
    const std::array<QAction*, kMemoryCount> storeItems{Store, Store2, Store3, Store4};
    const std::array<QAction*, kMemoryCount> renameItems{Rename, Rename1, Rename2, Rename3};
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Per memory, a click on the button and the F-key item both recall, while the Shift+F-key
        // item and the popup's Store both store.
        connect(buttons[i], &QPushButton::clicked, this, recall[i]);
        connect(RecallMemoryItems[i], &QAction::triggered, this, recall[i]);
        connect(StoreMemoryItems[i], &QAction::triggered, this, store[i]);
        connect(storeItems[i], &QAction::triggered, this, store[i]);
        connect(renameItems[i], &QAction::triggered, this, rename[i]);
    }
    // installEventFilter(this) sends every event of the rename edits to this window's filter
    // first.
    for (QLineEdit* edit : MemoryEdits())
        edit->installEventFilter(this);

    connect(OpenNewGeneratorWindow1, &QAction::triggered, this, &TGenerator::OpenNewGeneratorWindow1Click);
    connect(LoadSweepSettings1, &QAction::triggered, this, &TGenerator::LoadSweepSettings1Click);
    connect(SaveSweepSettingsAs1, &QAction::triggered, this, &TGenerator::SaveSweepSettingsAs1Click);
    connect(SaveWaveFile1, &QAction::triggered, this, &TGenerator::SaveWaveFile1Click);
    connect(RunScript1, &QAction::triggered, this, &TGenerator::RunScript1Click);
    connect(Exit1, &QAction::triggered, this, &TGenerator::Exit1Click);
    connect(Help1, &QAction::triggered, this, &TGenerator::Help1Click);
    // F1 on an open menu is that menu's context help.
    for (const auto& [menu, topic] : {std::pair{File1, "IDH_5"}, std::pair{Presets1, "IDH_6"}}) {
        connect(new QShortcut(QKeySequence(Qt::Key_F1), menu), &QShortcut::activated, this,
                [this, menu = menu, topic = topic] {
                    menu->close();
                    ShowHelpTopic(HelpFilePath, QString::fromLatin1(topic));
                });
    }
    connect(About2, &QAction::triggered, this, &TGenerator::About2Click);
    connect(Compatibilitysettings1, &QAction::triggered, this, &TGenerator::Compatibilitysettings1Click);
    connect(CompatibilityTest1, &QAction::triggered, this, &TGenerator::CompatibilityTest1Click);
    connect(Measure1, &QAction::triggered, this, &TGenerator::Measure1Click);
    // Qt has moved the check mark already; the handler moves it itself.
    connect(FreqSlider1, &QAction::triggered, this, [this](bool checked) {
        // Qt has already toggled the check mark before this handler runs. Undoing that toggle lets
        // FreqSlider1Click toggle it once. For example, clicking an unchecked item gives checked =
        // true; the lambda unchecks it, the handler checks it again, and the slider is shown.
        FreqSlider1->setChecked(!checked);
        FreqSlider1Click();
    });
}

void TGenerator::Exit1Click()
{
    // A running output is stopped before the window closes.
    if (AudioOut1->Running())
        AudioOut1->StopNow();
    close();
}

void TGenerator::Help1Click()
{
    ShowHelpTopic(HelpFilePath, QStringLiteral("IDH_1"));
}

void TGenerator::About2Click()
{
    AboutBox->HelpFile = HelpFilePath;
    // The generator window is disabled while the About box is shown.
    setEnabled(false);
    PlaceOver(AboutBox, this);
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

void TGenerator::Compatibilitysettings1Click()
{
    // Without a settings form, the command does nothing.
    if (!SettingsForm)
        return;
    // A running output is stopped before the settings are shown.
    if (AudioOut1->Running())
        AudioOut1->StopNow();
    setEnabled(false);
    PlaceOver(SettingsForm, this);
    SettingsForm->show();
    SettingsForm->raise();
    SettingsForm->activateWindow();
}

void TGenerator::Measure1Click()
{
    // The measure form is created on first use only; later calls just bring it forward.
    if (!measureForm_) {
        // When no input is set, a system input is created and owned by systemWaveIn_; WaveIn
        // points either to that input or to the one set before.
        if (!WaveIn) {
            systemWaveIn_ = std::make_unique<SystemWaveIn>();
            WaveIn = systemWaveIn_.get();
        }
        // The callback reports the generator as busy while Playing is set or the output runs.
        MeasureHost host{HelpFilePath, DecimalSeparator, [this] { return Playing || AudioOut1->Running(); },
                         measure::QueryListedGraph};
        measureForm_ = std::make_unique<TMeasureForm>(std::move(host), service_, *WaveIn);
        MeasureForm = measureForm_.get();
        // Room for the plots where the screen has it.
        PlaceOver(MeasureForm, this, QSize(1100, 720));
    }
    MeasureForm->show();
    MeasureForm->raise();
    MeasureForm->activateWindow();
}

void TGenerator::FreqSlider1Click()
{
    // Toggles the check mark itself, then shows or hides the popup to match, when a popup exists.
    FreqSlider1->setChecked(!FreqSlider1->isChecked());
    if (FreqPopup)
        FreqPopup->ShowOrHide(FreqSlider1->isChecked());
}

}  // namespace orv
