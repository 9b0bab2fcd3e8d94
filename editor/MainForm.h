#pragma once
// The script editor's window: one tab per script line above one shared set
// of controls, the Edit menu's line operations and the File menu's files.
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "editor/LoadScript.h"
#include "editor/ScriptLines.h"
#include "platform/UserTabBar.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;

namespace orv {

// The editor's icon in the icon theme, installed with its desktop entry.
inline constexpr const char* kEditorIconName = "org.kelvane.Orvana.Pen";

class TMainForm : public QMainWindow, private editor::LoadTarget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The line tabs and the panel beneath them.
    UserTabBar* TabControl1;
    QGroupBox* GroupBox4;
    QComboBox* Command;
    QGroupBox* WaveBox;
    QComboBox* WaveForm;
    QGroupBox* FreqBox;
    QLabel* Label11;
    QLineEdit* fInit;
    QLabel* Label12;
    QLabel* Label13;
    QLineEdit* fFinal;
    QLabel* Label14;
    QCheckBox* Logarithmic;
    QGroupBox* PeriodBox;
    QLineEdit* Duration;
    QLabel* Label17;
    QGroupBox* ChannelBox;
    QCheckBox* mono;
    QCheckBox* Lefttick;
    QCheckBox* RightTick;
    QLabel* Label34;
    QLineEdit* PhaseEdit;
    QLabel* Label20;
    QGroupBox* AmplitudeBox;
    QSlider* barAmplitude;
    QLineEdit* Amplitude;
    QGroupBox* ModulationBox;
    QCheckBox* ModulationOn;
    QLabel* Label3;   // "Period"
    QLabel* Label7;   // "Depth"
    QLabel* Label10;  // "Function"
    QLabel* Label8;   // "Phase"
    QLabel* label22;  // "Left"
    QLabel* Label6;   // "Right"
    QLabel* Label5;   // "%" of the right depth
    QLabel* Label21;  // "s" of the right period
    QLineEdit* ModPeriodLeftEdit;
    QLineEdit* ModPeriodRightEdit;
    QLineEdit* ModDepthLeftEdit;
    QLineEdit* ModDepthRightEdit;
    QComboBox* ModFunctionLeft;
    QComboBox* ModFunctionRight;
    QLineEdit* ModPhaseLeftEdit;
    QLineEdit* ModPhaseRightEdit;

    // Menus.
    QMenu* File1;
    QAction* NewScript1;
    QAction* OpenScript1;
    QAction* AppendScript1;
    QAction* SaveScript1;
    QAction* Exit1;
    QMenu* Edit1;
    QAction* Copy1;
    QAction* Paste1;
    QAction* AddLine1;
    QMenu* DeleteLine1;
    QAction* Dummy;
    QMenu* Help2;
    QAction* Help1;
    QAction* About2;

    // The help file in the program's folder.
    QString HelpFilePath;

    // The clipboard and the lines' records.
    editor::ScriptLines ScriptLines;
    // The script's file, which the title shows and the save dialog proposes:
    // the name last opened or saved under; empty for a new script.
    QString SaveFileName;

    void FormCreate();

    // The line model.
    void StoreLine(int i);
    void ShowLine(int i);
    void fInitExit();
    void CommandChange();
    void monoClick();
    void LefttickClick();
    void ModulationOnClick();
    void barAmplitudeChange();
    void TabControl1Changing(int from);
    void TabControl1Change();
    void AddLine1Click();
    void DummyClick(QAction* Sender);
    void Copy1Click();
    void Paste1Click();
    void Edit1Click();

    // Files.
    void NewScript1Click();
    void OpenScript1Click(QAction* Sender);
    void SaveScript1Click();
    void Exit1Click();
    void Help1Click();
    void About2Click();
    // Adds the file's lines after the existing ones, or in their place with
    // replaceLines. The file is read whole first, so one that cannot be read
    // leaves the script as it was. False when nothing could be read or a line
    // stopped the load; the message has been shown.
    bool LoadScript(const QString& FileName, bool replaceLines);
    // Writes the script; false after a message when it could not be written,
    // in which case a file of that name is left as it was.
    bool WriteScript(const QString& FileName);
    // Whether saving would write something else than the file last opened or
    // saved held.
    bool Modified() const;
    // Offers the changed script that a signal made the editor keep, if one
    // waits: Yes restores it, unsaved, No discards it, Cancel leaves it for
    // the next start.
    void OfferRecovery();
    // True once a signal ended the editor with changes that could not be
    // kept: the program's status then says so.
    bool ChangesLost() const { return changesLost_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void ConnectHandlers();
    // The controls whose edits and exits store the selected line.
    std::vector<QWidget*> StoringControls() const;
    // The handlers' store: the selected line, unless none is selected or a
    // line is being shown.
    void StoreCurrentLine();
    editor::MemoryRecord ControlsRecord() const;
    void RemoveAllLines();
    // One End line that has no entry under Delete; the other values stay as
    // the record of line 1 holds them.
    void StartScript();
    // Asks whether to save a changed script first; false when the user
    // cancels or the save did not happen.
    bool AskSaveChanges();
    // The save dialog and the file; true once the script is written.
    bool SaveScript();
    // The script as it stands counts as saved.
    void MarkSaved();
    // Keeps the changed script for the next start; a failure is reported on
    // standard error, as no one may be there to read a box.
    void KeepForRecovery();
    void UpdateTitle();
    void SetText(QLineEdit* edit, const std::string& text);

    // LoadTarget: the loader's view of this window.
    bool AddLine() override;
    void StoreSelectedLine() override;
    void InvalidCommand(const std::string& message) override;
    void SelectCommand(script::Command command) override;
    void SetText(script::Edit edit, const std::string& text) override;
    void SetChecked(script::Check box, bool checked) override;
    void SelectIndex(script::List list, int32_t index) override;

    bool showing_ = false;
    bool changesLost_ = false;
    // What saving wrote, or would have written, when the script was last
    // opened, saved or started.
    std::string savedText_;
};

}  // namespace orv
