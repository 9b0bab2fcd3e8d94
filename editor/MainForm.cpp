// The editor window's creation, its line model handlers and the loader's
// view of its controls. The controls and menus are built in
// MainFormLayout.cpp, the file commands live in MainFormFiles.cpp.
#include "editor/MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>

#include <initializer_list>

#include "common/NumberText.h"
#include "editor/EditorAboutBox.h"
#include "editor/TextBytes.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/ProgramFolder.h"
#include "platform/Widgets.h"

namespace orv {

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), HelpFilePath(ProgramFile(QString::fromLatin1(kHelpFileName)))
{
    setWindowFlags(kFixedWindowFlags);
    BuildControls();
    BuildMenus();
    // With a fixed size constraint the window takes its layout's size hint, and the user cannot
    // resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // No tab exists yet, so its store does nothing. It only sets the modulation controls' enabled
    // state from the box.
    ModulationOnClick();
    FormCreate();
    // Connected last, so the values set while the window is built run none of these handlers
    // through signals.
    ConnectHandlers();
}

TMainForm::~TMainForm()
{
    // Children lose the focus while they are destroyed, after the records.
    for (QWidget* control : StoringControls())
        control->removeEventFilter(this);
}

// Both ConnectHandlers and the destructor use this one list, so every control that gets the filter
// also loses it. Command and ModulationOn are not in it; they store through their own handlers.
std::vector<QWidget*> TMainForm::StoringControls() const
{
    return {fInit,
            fFinal,
            Duration,
            Amplitude,
            PhaseEdit,
            WaveForm,
            Logarithmic,
            mono,
            Lefttick,
            RightTick,
            ModPeriodLeftEdit,
            ModPeriodRightEdit,
            ModDepthLeftEdit,
            ModDepthRightEdit,
            ModFunctionLeft,
            ModFunctionRight,
            ModPhaseLeftEdit,
            ModPhaseRightEdit};
}

void TMainForm::ConnectHandlers()
{
    // Every text edit, the three value lists and Logarithmic store the selected line on each
    // change through fInitExit.
    for (QLineEdit* edit :
         {fInit, fFinal, Duration, Amplitude, PhaseEdit, ModPeriodLeftEdit, ModPeriodRightEdit,
          ModDepthLeftEdit, ModDepthRightEdit, ModPhaseLeftEdit, ModPhaseRightEdit})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::fInitExit);
    for (QComboBox* list : {WaveForm, ModFunctionLeft, ModFunctionRight})
        connect(list, &QComboBox::activated, this, &TMainForm::fInitExit);
    connect(Logarithmic, &QCheckBox::toggled, this, &TMainForm::fInitExit);
    // Leaving any of them stores the line too.
    for (QWidget* control : StoringControls())
        control->installEventFilter(this);

    connect(Command, &QComboBox::activated, this, &TMainForm::CommandChange);
    connect(mono, &QCheckBox::toggled, this, &TMainForm::monoClick);
    connect(Lefttick, &QCheckBox::toggled, this, &TMainForm::LefttickClick);
    connect(RightTick, &QCheckBox::toggled, this, &TMainForm::LefttickClick);
    connect(ModulationOn, &QCheckBox::toggled, this, &TMainForm::ModulationOnClick);
    connect(barAmplitude, &QSlider::valueChanged, this, &TMainForm::barAmplitudeChange);
    // UserChange carries the index of the tab being left, and that line is stored from the
    // controls before the new one is shown. TabControl1Change reads currentIndex, which by then is
    // the new tab.
    connect(TabControl1, &UserTabBar::UserChange, this, [this](int from) {
        TabControl1Changing(from);
        TabControl1Change();
    });

    connect(NewScript1, &QAction::triggered, this, &TMainForm::NewScript1Click);
    // Open and Append share one handler, which tells them apart by the action passed.
    connect(OpenScript1, &QAction::triggered, this, [this] { OpenScript1Click(OpenScript1); });
    connect(AppendScript1, &QAction::triggered, this, [this] { OpenScript1Click(AppendScript1); });
    connect(SaveScript1, &QAction::triggered, this, &TMainForm::SaveScript1Click);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(Edit1, &QMenu::aboutToShow, this, &TMainForm::Edit1Click);
    connect(Copy1, &QAction::triggered, this, &TMainForm::Copy1Click);
    connect(Paste1, &QAction::triggered, this, &TMainForm::Paste1Click);
    connect(AddLine1, &QAction::triggered, this, &TMainForm::AddLine1Click);
    // Dummy passes itself, as the Delete entries added by AddLine1Click do, so DummyClick takes
    // the line number from the entry's data.
    connect(Dummy, &QAction::triggered, this, [this] { DummyClick(Dummy); });
    connect(Help1, &QAction::triggered, this, &TMainForm::Help1Click);
    connect(About2, &QAction::triggered, this, &TMainForm::About2Click);
}

// The store runs first, whichever watched control lost the focus, and the event then goes on as
// usual.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        fInitExit();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormCreate()
{
    // The Command list's indexes follow script::Command's order, so this cast selects End.
    Command->setCurrentIndex(static_cast<int>(script::Command::End));
    WaveForm->setCurrentIndex(0);
    ModFunctionLeft->setCurrentIndex(0);
    ModFunctionRight->setCurrentIndex(0);
    // The window opens with one End line, which has no entry under Delete.
    (void)ScriptLines.Add();
    TabControl1->addTab(QString::fromStdString(editor::LineLabel(1)));
    // The lines are filled from the controls' record. The record at -1, the clipboard, is then
    // marked empty so that Paste stays disabled until a Copy.
    ScriptLines.Fill(ControlsRecord());
    ScriptLines[-1].command = editor::kEmptyClipboard;
    CommandChange();
    Edit1Click();
    // The fresh window counts as saved, so Modified stays false until an edit.
    MarkSaved();
}

// Line edits hold UTF-16 while the records hold bytes; BytesToText here and TextToBytes below
// convert between the two.
void TMainForm::SetText(QLineEdit* edit, const std::string& text)
{
    edit->setText(QString::fromStdU16String(editor::BytesToText(text)));
}

namespace {

std::string TextOf(const QLineEdit* edit)
{
    return editor::TextToBytes(edit->text().toStdU16String());
}

}  // namespace

// Reads every control, including the ones CommandChange has hidden for the current command, so
// switching commands back keeps their values.
editor::MemoryRecord TMainForm::ControlsRecord() const
{
    editor::MemoryRecord r;
    r.command = Command->currentIndex();
    r.frequency = TextOf(fInit);
    r.finalFrequency = TextOf(fFinal);
    r.duration = TextOf(Duration);
    r.amplitude = TextOf(Amplitude);
    r.logarithmic = Logarithmic->isChecked();
    r.waveform = WaveForm->currentIndex();
    r.mono = mono->isChecked();
    r.left = Lefttick->isChecked();
    r.right = RightTick->isChecked();
    r.channelPhase = TextOf(PhaseEdit);
    r.modulationOn = ModulationOn->isChecked();
    r.leftModPeriod = TextOf(ModPeriodLeftEdit);
    r.rightModPeriod = TextOf(ModPeriodRightEdit);
    r.leftModDepth = TextOf(ModDepthLeftEdit);
    r.rightModDepth = TextOf(ModDepthRightEdit);
    r.leftModFunction = ModFunctionLeft->currentIndex();
    r.rightModFunction = ModFunctionRight->currentIndex();
    r.leftModPhase = TextOf(ModPhaseLeftEdit);
    r.rightModPhase = TextOf(ModPhaseRightEdit);
    return r;
}

// An index of -1 writes the clipboard record. The title is refreshed because the store can change
// what saving would write.
void TMainForm::StoreLine(int i)
{
    ScriptLines[i] = ControlsRecord();
    UpdateTitle();
}

void TMainForm::ShowLine(int i)
{
    const editor::MemoryRecord r = ScriptLines[i];
    // The handlers run for their display effects; the record is only read.
    showing_ = true;
    SelectListIndex(Command, r.command);
    SetText(fInit, r.frequency);
    SetText(fFinal, r.finalFrequency);
    SetText(Duration, r.duration);
    SetText(Amplitude, r.amplitude);
    SelectListIndex(WaveForm, r.waveform);
    // Setting mono checks both ticks and sets the phase to "0" through monoClick. The record's own
    // tick and phase values are written after it and win.
    mono->setChecked(r.mono);
    Lefttick->setChecked(r.left);
    RightTick->setChecked(r.right);
    SetText(PhaseEdit, r.channelPhase);
    Logarithmic->setChecked(r.logarithmic);
    ModulationOn->setChecked(r.modulationOn);
    SetText(ModPeriodLeftEdit, r.leftModPeriod);
    SetText(ModPeriodRightEdit, r.rightModPeriod);
    SetText(ModDepthLeftEdit, r.leftModDepth);
    SelectListIndex(ModFunctionLeft, r.leftModFunction);
    SetText(ModPhaseLeftEdit, r.leftModPhase);
    SetText(ModDepthRightEdit, r.rightModDepth);
    SelectListIndex(ModFunctionRight, r.rightModFunction);
    SetText(ModPhaseRightEdit, r.rightModPhase);
    showing_ = false;
}

void TMainForm::StoreCurrentLine()
{
    // The index is -1 while no tab exists, as during construction, and then nothing is stored.
    const int current = TabControl1->currentIndex();
    if (!showing_ && current >= 0)
        StoreLine(current);
}

void TMainForm::fInitExit()
{
    StoreCurrentLine();
}

void TMainForm::CommandChange()
{
    // Stores first, so a command the user just picked reaches the record before the groups are
    // shown.
    StoreCurrentLine();
    const editor::CommandGroups groups = editor::GroupsFor(Command->currentIndex());
    FreqBox->setVisible(groups.frequency);
    PeriodBox->setVisible(groups.period);
    for (QWidget* box : {ChannelBox, WaveBox, AmplitudeBox, ModulationBox})
        box->setVisible(groups.signal);
    // For a command that does not set the sweep controls, the caption and visibility stay as the
    // last command that did set them left them.
    if (!groups.setsSweepControls)
        return;
    Label11->setText(groups.sweepControls ? QStringLiteral("Initial") : QStringLiteral("Constant"));
    for (QWidget* w : std::initializer_list<QWidget*>{Label13, fFinal, Label14, Logarithmic})
        w->setVisible(groups.sweepControls);
}

void TMainForm::monoClick()
{
    // Checking mono forces both channels and a zero phase. LefttickClick is called directly
    // because setChecked emits toggled only on a change, and both ticks may already be checked.
    if (mono->isChecked()) {
        Lefttick->setChecked(true);
        RightTick->setChecked(true);
        LefttickClick();
        SetText(PhaseEdit, "0");
    }
    const bool stereo = !mono->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Lefttick, RightTick, PhaseEdit})
        w->setEnabled(stereo);
    // A mono line has one modulation column, the left one.
    for (QWidget* w :
         std::initializer_list<QWidget*>{label22, Label21, Label5, Label6, ModFunctionRight,
                                         ModPeriodRightEdit, ModDepthRightEdit, ModPhaseRightEdit})
        w->setVisible(stereo);
    StoreCurrentLine();
}

void TMainForm::LefttickClick()
{
    // The channel phase applies only with both channels on. With the left channel alone, for
    // example, the phase edit and its label are disabled.
    const bool both = Lefttick->isChecked() && RightTick->isChecked();
    PhaseEdit->setEnabled(both);
    Label34->setEnabled(both);
    StoreCurrentLine();
}

void TMainForm::ModulationOnClick()
{
    StoreCurrentLine();
    const bool on = ModulationOn->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label3, Label10, Label7, Label8, Label6, label22,
                                                      ModPeriodLeftEdit, ModPeriodRightEdit, ModDepthLeftEdit,
                                                      ModDepthRightEdit, ModFunctionLeft, ModFunctionRight,
                                                      ModPhaseLeftEdit, ModPhaseRightEdit})
        w->setEnabled(on);
}

void TMainForm::barAmplitudeChange()
{
    // The edit gets the slider's value negated, so a slider at 20 gives "-20". The edit's
    // textChanged then stores the line.
    SetText(Amplitude, IntToText(-static_cast<int64_t>(barAmplitude->value())));
}

void TMainForm::TabControl1Changing(int from)
{
    // Only the index of an existing line is stored; -1 means no tab was selected.
    if (from >= 0 && from < ScriptLines.Count())
        StoreLine(from);
}

void TMainForm::TabControl1Change()
{
    ShowLine(TabControl1->currentIndex());
    CommandChange();
}

void TMainForm::AddLine1Click()
{
    // Add returns false when the script is full, and then nothing changes.
    if (!ScriptLines.Add())
        return;
    // The count is the new line's one-based number, so its tab index is count - 1.
    const int count = ScriptLines.Count();
    const QString label = QString::fromStdString(editor::LineLabel(count));
    TabControl1->addTab(label);
    QAction* entry = DeleteLine1->addAction(label);
    // The number, not the caption: a theme may decorate menu texts.
    entry->setData(count);
    connect(entry, &QAction::triggered, this, [this, entry] { DummyClick(entry); });
    // Selected by code: the line shown before is not stored now.
    TabControl1->setCurrentIndex(count - 1);
    // ShowLine blocks stores while it writes. The CommandChange after it stores the shown record
    // back into the new line.
    ShowLine(count - 1);
    CommandChange();
    UpdateTitle();
}

void TMainForm::DummyClick(QAction* Sender)
{
    // Delete takes the entry's number and returns false when it removes nothing.
    if (!ScriptLines.Delete(Sender->data().toInt()))
        return;
    // Tabs and Delete entries are labelled by position, so one line fewer means dropping the last
    // of each, whichever line was deleted.
    TabControl1->removeTab(TabControl1->count() - 1);
    const QList<QAction*> entries = DeleteLine1->actions();
    if (!entries.isEmpty()) {
        DeleteLine1->removeAction(entries.last());
        // It may be the entry whose click runs this.
        entries.last()->deleteLater();
    }
    // The script keeps a line for the controls to edit.
    if (ScriptLines.Count() == 0) {
        StartScript();
        return;
    }
    // After a delete, the first line is always the one shown.
    TabControl1->setCurrentIndex(0);
    ShowLine(0);
    CommandChange();
    UpdateTitle();
}

void TMainForm::Help1Click()
{
    ShowHelpTopic(HelpFilePath, QStringLiteral("IDH_4"));
}

void TMainForm::About2Click()
{
    auto* box = new TEditorAboutBox(HelpFilePath, this);
    // open() shows the box without blocking, and WA_DeleteOnClose frees it once it closes, so
    // repeated About clicks do not pile up boxes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainForm::Copy1Click()
{
    StoreLine(-1);
    // The short-cut works at once, not only once the menu was opened.
    Edit1Click();
}

void TMainForm::Paste1Click()
{
    // An empty clipboard pastes nothing.
    if (ScriptLines[-1].command == editor::kEmptyClipboard)
        return;
    // ShowLine writes the clipboard into the controls without storing them. The CommandChange that
    // follows stores them into the selected line, which is how the paste takes effect.
    ShowLine(-1);
    CommandChange();
}

void TMainForm::Edit1Click()
{
    // Run each time the Edit menu opens and after Copy, so Paste's state follows the clipboard.
    Paste1->setEnabled(ScriptLines[-1].command != editor::kEmptyClipboard);
}

// The loader's view.

bool TMainForm::AddLine()
{
    // AddLine1Click returns nothing, so the result is read from the count, which stays the same
    // when the script is full.
    const int before = ScriptLines.Count();
    AddLine1Click();
    return ScriptLines.Count() > before;
}

void TMainForm::StoreSelectedLine()
{
    StoreCurrentLine();
}

void TMainForm::InvalidCommand(const std::string& message)
{
    Dialogs::Get().Information(this, QString::fromStdString(message));
}

void TMainForm::SelectCommand(script::Command command)
{
    // setCurrentIndex does not emit activated, so CommandChange and its store do not run here. The
    // loader's StoreSelectedLine stores the line later.
    Command->setCurrentIndex(static_cast<int>(command));
}

void TMainForm::SetText(script::Edit edit, const std::string& text)
{
    QLineEdit* target = nullptr;
    switch (edit) {
        // fEdit and fInit both write the first frequency edit.
        case script::Edit::fEdit:
        case script::Edit::fInit:
            target = fInit;
            break;
        case script::Edit::fFinal:
            target = fFinal;
            break;
        case script::Edit::Duration:
            target = Duration;
            break;
        case script::Edit::Amplitude:
            target = Amplitude;
            break;
        case script::Edit::PhaseEdit:
            target = PhaseEdit;
            break;
        case script::Edit::ModPeriodLeftEdit:
            target = ModPeriodLeftEdit;
            break;
        case script::Edit::ModDepthLeftEdit:
            target = ModDepthLeftEdit;
            break;
        case script::Edit::ModPhaseLeftEdit:
            target = ModPhaseLeftEdit;
            break;
        case script::Edit::ModPeriodRightEdit:
            target = ModPeriodRightEdit;
            break;
        case script::Edit::ModDepthRightEdit:
            target = ModDepthRightEdit;
            break;
        case script::Edit::ModPhaseRightEdit:
            target = ModPhaseRightEdit;
            break;
    }
    // The text goes through the edit's textChanged, so the selected line is stored as if it had
    // been typed.
    SetText(target, text);
}

void TMainForm::SetChecked(script::Check box, bool checked)
{
    QCheckBox* target = nullptr;
    switch (box) {
        case script::Check::mono:
            target = mono;
            break;
        case script::Check::Lefttick:
            target = Lefttick;
            break;
        case script::Check::RightTick:
            target = RightTick;
            break;
        case script::Check::Logarithmic:
            target = Logarithmic;
            break;
        case script::Check::ModulationOn:
            target = ModulationOn;
            break;
    }
    // Checking a box runs its toggled handler, so mono and the ticks update the controls' enabled
    // states as a click would.
    target->setChecked(checked);
}

void TMainForm::SelectIndex(script::List list, int32_t index)
{
    switch (list) {
        case script::List::WaveForm:
            SelectListIndex(WaveForm, index);
            break;
        case script::List::ModFunctionLeft:
            SelectListIndex(ModFunctionLeft, index);
            break;
        case script::List::ModFunctionRight:
            SelectListIndex(ModFunctionRight, index);
            break;
    }
}

}  // namespace orv
