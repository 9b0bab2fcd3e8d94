// The generator window's four memories: store, recall and rename.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <string>

namespace orv {

// Returns the memory buttons in memory order, so index n - 1 is memory n. The rename code and the
// menu wiring rely on this order matching MemoryEdits.
std::array<QPushButton*, kMemoryCount> TGenerator::MemoryButtons() const
{
    return {Mem1, Mem2, Memory3, Memory4};
}

// Returns the rename edits in the same order as MemoryButtons. Each edit is laid over the button
// with the same index while its rename runs.
std::array<QLineEdit*, kMemoryCount> TGenerator::MemoryEdits() const
{
    return {Mem1Edit, Mem2Edit, Mem3Edit, Mem4Edit};
}

void TGenerator::StoreMemory(int32_t n)
{
    // Memory numbers are 1-based, and any number outside 1 to kMemoryCount is ignored, so a bad
    // number from a message or a menu changes nothing.
    if (n < 1 || n > kMemoryCount)
        return;
    // Writes the record in place and leaves Name untouched, so storing keeps the memory's caption.
    MemoryRecord& m = Memories[n - 1];
    m.fInit = Text(fInit);
    m.fFinal = Text(fFinal);
    m.fEdit = Text(fEdit);
    m.Duration = Text(Duration);
    m.Amplitude = Text(Amplitude);
    // Lists are stored by index rather than by text; recall checks the index before it selects it.
    m.WaveForm = WaveForm->currentIndex();
    m.Loop = Loop->isChecked();
    m.mono = mono->isChecked();
    m.Lefttick = Lefttick->isChecked();
    m.RightTick = RightTick->isChecked();
    m.PhaseEdit = Text(PhaseEdit);
    m.Logarithmic = Logarithmic->isChecked();
    m.Bidirectional = Bidirectional->isChecked();
    // Only two pages are told apart: any page other than Sweep is stored as Constant.
    m.ActivePage = SignalType->currentWidget() == Sweep ? SignalPage::Sweep : SignalPage::Constant;
    m.ModulationOn = ModulationOn->isChecked();
    m.ModPeriodLeft = Text(ModPeriodLeftEdit);
    m.ModPeriodRight = Text(ModPeriodRightEdit);
    m.ModDepthLeft = Text(ModDepthLeftEdit);
    m.ModDepthRight = Text(ModDepthRightEdit);
    m.ModFunctionLeft = ModFunctionLeft->currentIndex();
    m.ModFunctionRight = ModFunctionRight->currentIndex();
    m.ModPhaseLeft = Text(ModPhaseLeftEdit);
    m.ModPhaseRight = Text(ModPhaseRightEdit);
}

// Every write runs the control's own handler, as typing would; the page and
// the lists are set by code and run none.
void TGenerator::RecallMemory(int32_t n)
{
    if (n < 1 || n > kMemoryCount)
        return;
    // A running output is stopped before any control is written.
    if (AudioOut1->Running())
        AudioOut1->StopNow();
    // The record is copied before the first control is written, so the values read below stay
    // fixed while the handlers run.
    const MemoryRecord m = Memories[n - 1];
    // An index that ValidItemIndex rejects becomes -1, and QComboBox treats -1 as no selection.
    const auto item = [](int32_t raw) { return ValidItemIndex(raw).value_or(-1); };
    // The page is set first, so the handlers of the fields written below run with the recalled
    // signal type already showing.
    SignalType->setCurrentWidget(m.ActivePage == SignalPage::Sweep ? Sweep : Constant);
    SetText(fEdit, m.fEdit);
    SetText(Duration, m.Duration);
    SetText(Amplitude, m.Amplitude);
    WaveForm->setCurrentIndex(ValidWaveFormIndex(m.WaveForm).value_or(-1));
    Loop->setChecked(m.Loop);
    mono->setChecked(m.mono);
    Lefttick->setChecked(m.Lefttick);
    RightTick->setChecked(m.RightTick);
    SetText(PhaseEdit, m.PhaseEdit);
    Logarithmic->setChecked(m.Logarithmic);
    Bidirectional->setChecked(m.Bidirectional);
    ModulationOn->setChecked(m.ModulationOn);
    SetText(ModPeriodLeftEdit, m.ModPeriodLeft);
    SetText(ModPeriodRightEdit, m.ModPeriodRight);
    SetText(ModDepthLeftEdit, m.ModDepthLeft);
    SetText(ModDepthRightEdit, m.ModDepthRight);
    ModFunctionLeft->setCurrentIndex(item(m.ModFunctionLeft));
    ModFunctionRight->setCurrentIndex(item(m.ModFunctionRight));
    SetText(ModPhaseLeftEdit, m.ModPhaseLeft);
    SetText(ModPhaseRightEdit, m.ModPhaseRight);
    SetText(fInit, m.fInit);
    SetText(fFinal, m.fFinal);
    // A memory stored at a higher rate shows what this rate plays.
    FitFrequencies();
    // The intermediate recomputations saw half-recalled values.
    fEditChange();
}

// Recall handlers for memories 1 to 4; each one passes its own fixed number.
void TGenerator::Memory11Click()
{
    RecallMemory(1);
}
void TGenerator::Mem2Click()
{
    RecallMemory(2);
}
void TGenerator::Memory3Click()
{
    RecallMemory(3);
}
void TGenerator::Memory4Click()
{
    RecallMemory(4);
}

// Store handlers for memories 1 to 4.
void TGenerator::StoreClick()
{
    StoreMemory(1);
}
void TGenerator::Store2Click()
{
    StoreMemory(2);
}
void TGenerator::Store3Click()
{
    StoreMemory(3);
}
void TGenerator::Store4Click()
{
    StoreMemory(4);
}

// The numbers in these names are one below the memory: RenameClick renames memory 1, Rename1Click
// memory 2, and so on.
void TGenerator::RenameClick()
{
    BeginRename(1);
}
void TGenerator::Rename1Click()
{
    BeginRename(2);
}
void TGenerator::Rename2Click()
{
    BeginRename(3);
}
void TGenerator::Rename3Click()
{
    BeginRename(4);
}

// Key handlers for the four rename edits; RenameEditEvent calls them with the pressed key.
void TGenerator::Mem1EditKeyDown(int Key)
{
    RenameKeyDown(1, Key);
}
void TGenerator::Mem2EditKeyDown(int Key)
{
    RenameKeyDown(2, Key);
}
void TGenerator::Mem3EditKeyDown(int Key)
{
    RenameKeyDown(3, Key);
}
void TGenerator::Mem4EditKeyDown(int Key)
{
    RenameKeyDown(4, Key);
}

// Focus-out handlers for the four rename edits, called from RenameEditEvent.
void TGenerator::Mem1EditExit()
{
    EndRename(1);
}
void TGenerator::Mem2EditExit()
{
    EndRename(2);
}
void TGenerator::Mem3EditExit()
{
    EndRename(3);
}
void TGenerator::Mem4EditExit()
{
    EndRename(4);
}

void TGenerator::BeginRename(int n)
{
    // One rename at a time: another one in progress takes its text first,
    // so it cannot make ON the default button again behind this one.
    for (int other = 1; other <= kMemoryCount; ++other)
        if (other != n)
            EndRename(other);
    // n is a 1-based memory number; the callers pass fixed values from 1 to kMemoryCount.
    QPushButton* button = MemoryButtons()[n - 1];
    QLineEdit* edit = MemoryEdits()[n - 1];
    // While the edit is open, ON is not the default button, so Return does not start the
    // generator. CloseRenameEdit makes ON the default again.
    btnON->setDefault(false);
    button->setText(QString());
    edit->setText(button->text());
    // The edit is made no taller than the button, centred vertically, and inset 4 pixels on each
    // side. For example, an 80x30 button with a 22-pixel hint gives y = (30 - 22) / 2 = 4 and a
    // width of 72. The width is kept at least 1.
    const int height = std::min(edit->sizeHint().height(), button->height());
    edit->setGeometry(4, (button->height() - height) / 2, std::max(button->width() - 8, 1), height);
    // The edit is shown and enabled before it takes the focus, because Qt gives the focus only to
    // a visible, enabled widget.
    edit->setVisible(true);
    edit->setEnabled(true);
    edit->setFocus(Qt::OtherFocusReason);
}

void TGenerator::RenameKeyDown(int n, int key)
{
    // Return and Enter commit the name and Escape restores it; other keys go on to the edit as
    // usual.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        EndRename(n);
    if (key == Qt::Key_Escape)
        CancelRename(n);
}

void TGenerator::EndRename(int n)
{
    QLineEdit* edit = MemoryEdits()[n - 1];
    // Hiding the edit moves the focus on, which must not end it twice.
    if (edit->isHidden())
        return;
    // The typed text becomes the stored name, converted to UTF-8.
    Memories[n - 1].Name = edit->text().toStdString();
    CloseRenameEdit(n, edit->text());
}

void TGenerator::CancelRename(int n)
{
    // When no rename is in progress, cancelling does nothing.
    if (MemoryEdits()[n - 1]->isHidden())
        return;
    // The button gets back the last committed name.
    CloseRenameEdit(n, QString::fromStdString(Memories[n - 1].Name));
}

void TGenerator::CloseRenameEdit(int n, const QString& caption)
{
    QLineEdit* edit = MemoryEdits()[n - 1];
    // A hidden edit is the sign that no rename is in progress; EndRename and CancelRename both
    // test for it.
    MemoryButtons()[n - 1]->setText(caption);
    btnON->setDefault(true);
    edit->setVisible(false);
    edit->setEnabled(false);
}

// Event filter for the four rename edits. For any other object it returns false, so the event is
// handled as usual.
bool TGenerator::RenameEditEvent(QObject* watched, QEvent* event)
{
    const auto edits = MemoryEdits();
    for (size_t i = 0; i < edits.size(); ++i) {
        if (watched != edits[i])
            continue;
        // Per-memory handler tables, indexed by the edit's position in MemoryEdits.
        static constexpr std::array keyDown{&TGenerator::Mem1EditKeyDown, &TGenerator::Mem2EditKeyDown,
                                            &TGenerator::Mem3EditKeyDown, &TGenerator::Mem4EditKeyDown};
        static constexpr std::array exit{&TGenerator::Mem1EditExit, &TGenerator::Mem2EditExit,
                                         &TGenerator::Mem3EditExit, &TGenerator::Mem4EditExit};
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            (this->*keyDown[i])(key);
            // Return must not go on to the window's default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus to a menu or another window keeps the rename;
            // anything else inside the window, even being disabled, ends it.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Only a loss of focus to another window or to a popup keeps the edit open.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                (this->*exit[i])();
        }
        // Returning false lets the edit handle the event as well, so ordinary typing still reaches
        // it.
        return false;
    }
    return false;
}

}  // namespace orv
