#pragma once
// The generator's main window: every control that describes the signal, the
// menus, and the handlers that keep SynthState and the output in step with
// the controls.
#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "generator/audioin/WaveIn.h"
#include "generator/audioout/AudioOut.h"
#include "generator/files/MemoryRecord.h"
#include "generator/synth/Recompute.h"
#include "generator/synth/SampleFormat.h"
#include "generator/synth/Samples.h"
#include "generator/synth/SynthState.h"
#include "generator/window/Controls.h"
#include "generator/window/UpDown.h"
#include "remote/Protocol.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFocusEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;

namespace orv {

class ScriptHost;
enum class ScriptEnd;
class TAboutBox;
class TFreqPopup;
class TMeasureForm;
class TScriptPopup;
class TWaitForm;
class WindowScriptHost;
class TSettingsForm;

// The indicator around ON, OFF and Pause.
inline const QColor kStoppedColor(255, 0, 0);
inline const QColor kPlayingColor(0, 255, 0);

class TGenerator : public QMainWindow {
    Q_OBJECT
public:
    TGenerator(WaveOutService& service, char decimalSeparator, QWidget* parent = nullptr);
    ~TGenerator() override;

    // "Orvana 3.21", the title generators find each other by.
    static QString GeneratorTitle();

    // Page control and its pages.
    TPageControl* SignalType;
    QWidget* Constant;
    QWidget* Sweep;
    // Constant page.
    QLineEdit* fEdit;
    TUpDown* UpDown2;
    QPushButton* SemiUp;
    QPushButton* SemiDown;
    // Sweep page.
    QLineEdit* fInit;
    TUpDown* UpDown3;
    QLineEdit* fFinal;
    TUpDown* UpDown4;
    QCheckBox* Logarithmic;
    QCheckBox* Bidirectional;
    // Period.
    QLineEdit* Duration;
    QCheckBox* Loop;
    // Channels.
    QCheckBox* mono;
    QCheckBox* Lefttick;
    QCheckBox* RightTick;
    QLineEdit* PhaseEdit;
    // Wave function, amplitude, output device.
    QComboBox* WaveForm;
    QLineEdit* Amplitude;
    QSlider* barAmplitude;
    QComboBox* WaveDevice;
    // Modulation.
    QCheckBox* ModulationOn;
    QLineEdit* ModPeriodLeftEdit;
    QLineEdit* ModPeriodRightEdit;
    QLineEdit* ModDepthLeftEdit;
    QLineEdit* ModDepthRightEdit;
    QComboBox* ModFunctionLeft;
    QComboBox* ModFunctionRight;
    QLineEdit* ModPhaseLeftEdit;
    QLineEdit* ModPhaseRightEdit;
    QLabel* label22;
    QLabel* Label11;
    QLabel* Label15;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label13;
    QLabel* Label10;
    QLabel* Label14;
    // Memory presets.
    QPushButton* Mem1;
    QPushButton* Mem2;
    QPushButton* Memory3;
    QPushButton* Memory4;
    QLineEdit* Mem1Edit;
    QLineEdit* Mem2Edit;
    QLineEdit* Mem3Edit;
    QLineEdit* Mem4Edit;
    // Each button's right-click menu: "Store" and "Rename".
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QMenu* PopupMenu3;
    QMenu* PopupMenu4;
    QAction* Store;
    QAction* Rename;
    QAction* Store2;
    QAction* Rename1;
    QAction* Store3;
    QAction* Rename2;
    QAction* Store4;
    QAction* Rename3;
    // Playback.
    QCheckBox* chkSync;
    TShape* LED;
    QPushButton* btnOFF;
    QPushButton* btnPause;
    QPushButton* btnON;
    // In the status bar: which generators the last synchronised command did
    // not reach in time, or that failed it (each in full in the tooltip).
    QLabel* SyncReport;

    // Menus.
    QMenu* File1;
    QAction* OpenNewGeneratorWindow1;
    QAction* SaveWaveFile1;
    QAction* LoadSweepSettings1;
    QAction* SaveSweepSettingsAs1;
    QAction* RunScript1;
    QAction* Exit1;
    QMenu* Presets1;
    std::array<QAction*, 4> RecallMemoryItems{};
    std::array<QAction*, 4> StoreMemoryItems{};
    QMenu* Tools1;
    QAction* FreqSlider1;
    QAction* Compatibilitysettings1;
    QAction* CompatibilityTest1;
    QAction* Measure1;
    QAction* OnOff1;
    QAction* Pause1;
    QAction* Off1;
    QMenu* Help2;
    QAction* Help1;
    QAction* About2;

    TAudioOut* AudioOut1;
    SynthState State;
    bool Playing = false;
    int32_t SyncMessage = 0;
    QString HelpFilePath;
    const char DecimalSeparator;
    TSettingsForm* SettingsForm = nullptr;  // set by the settings window itself
    // Created at start-up with ScriptControls(), right after this window.
    TScriptPopup* ScriptPopup = nullptr;
    TWaitForm* WaitForm = nullptr;        // set by the progress window itself
    TFreqPopup* FreqPopup = nullptr;      // set by the slider window itself
    TAboutBox* AboutBox = nullptr;        // set by the About window itself
    TMeasureForm* MeasureForm = nullptr;  // made when first opened
    // What measurements record with; the system's is made when the Measure
    // window first opens unless one was given.
    WaveInService* WaveIn = nullptr;
    // Slot n is Memories[n - 1].
    MemorySlots Memories;

    QColor LEDColor() const { return LED->Color(); }
    QPushButton* DefaultButton() const;

    // Creation and activation (Generator.cpp; the controls are built in
    // GeneratorLayout.cpp, the menus and the wiring in GeneratorMenus.cpp).
    void FormCreate();
    void FormActivate();

    // Recomputation and field rules (GeneratorFields.cpp).
    void fEditChange();
    void LogarithmicClick();
    void fEditExit();
    void fInitExit();
    void fFinalExit();
    void DurationExit();
    void AmplitudeChange();
    void AmplitudeExit();
    void barAmplitudeChange();
    void PhaseEditChange();
    void PhaseEditExit();
    void ModDepthLeftEditChange();
    void ModDepthRightEditChange();
    void ModDepthLeftEditExit();
    void ModDepthRightEditExit();
    void ModPeriodLeftEditChange();
    void ModPeriodRightEditChange();
    void ModPeriodLeftEditExit();
    void ModPeriodRightEditExit();
    void ModPhaseLeftEditChange();
    void ModPhaseRightEditChange();
    void ModPhaseLeftEditExit();
    void ModPhaseRightEditExit();
    void SemiUpClick(QObject* Sender);
    // Decimals the exit rule of fEdit, fInit or fFinal keeps.
    int FrequencyDecimals(const QLineEdit* edit) const;
    // What the user calls fEdit, fInit or fFinal: "frequency", "initial
    // frequency", "final frequency".
    const char* FrequencyName(const QLineEdit* edit) const;
    // Every frequency field the rate cannot play gets what its exit rule
    // allows, so the window shows what plays, and says so.
    void FitFrequencies();
    // A frequency written as typed and left; one the rate cannot play is said.
    void EnterFrequency(QLineEdit* edit, const std::string& text);
    // In the status bar and on standard error, a line each; an empty list
    // clears the status bar.
    void ReportUnplayable(const QStringList& notices);

    // Enabling and visibility rules (GeneratorEnabling.cpp).
    void monoClick();
    void LefttickClick();
    void WaveFormChange();
    void WaveDeviceChange();
    void LoopClick();
    void ModulationOnClick();

    // Playback control (GeneratorPlayback.cpp).
    void StartGenerator();
    void btnONClick();
    void btnOFFClick();
    void btnPauseClick();
    void AudioOut1Start();
    void AudioOut1Stop();
    bool AudioOut1FillBuffer(uint8_t* Buffer, int32_t& Size);

    // Control messages and synchronisation (GeneratorMessages.cpp).
    void SyncBroadcast();
    // A control message (number, wParam, lParam) as another generator sends
    // it. Empty when carried out; otherwise why it was ignored (a list item
    // or a memory the window does not have), and nothing has changed.
    std::string ControlMessage(int32_t Msg, int32_t WParam, int32_t LParam);
    void OpenNewGeneratorWindow1Click();
    // Set while the generator is on the session bus: sends the message to
    // every generator there, this one included, and returns a line for each
    // one that did not carry it out ("name: why"); nothing when the bus could
    // not be asked.
    std::function<std::optional<QStringList>(int32_t Msg)> SendToAllGenerators;
    // Shows the generators the last synchronised command left out; empty
    // when it reached them all.
    void ShowSyncReport(const QStringList& failed);
    // The two steps of a synchronised ON or Pause (remote/SyncStart.h): true
    // when this generator took part in the first (for ON: started with its
    // output held) and takes the switch time, CLOCK_MONOTONIC nanoseconds,
    // in the second.
    bool PrepareSwitch(int32_t Msg);
    void ReleaseSwitch(int32_t Msg, int64_t AtNs);

    // Memories 1 to 4 (GeneratorMemories.cpp); other slot numbers are ignored.
    void StoreMemory(int32_t n);
    void RecallMemory(int32_t n);
    void Memory11Click();
    void Mem2Click();
    void Memory3Click();
    void Memory4Click();
    void StoreClick();
    void Store2Click();
    void Store3Click();
    void Store4Click();
    void RenameClick();
    void Rename1Click();
    void Rename2Click();
    void Rename3Click();
    void Mem1EditKeyDown(int Key);
    void Mem2EditKeyDown(int Key);
    void Mem3EditKeyDown(int Key);
    void Mem4EditKeyDown(int Key);
    void Mem1EditExit();
    void Mem2EditExit();
    void Mem3EditExit();
    void Mem4EditExit();

    // Preset files (GeneratorPresetFiles.cpp). LoadPresetFile shows what
    // went wrong itself; false when the file could not be read or a number
    // line stopped the load.
    bool LoadPresetFile(const QString& FileName);
    void LoadSweepSettings1Click();
    void SaveSweepSettingsAs1Click();

    // Scripts (GeneratorScript.cpp). RunScript returns when the run has
    // ended, and how it ended.
    ScriptHost& ScriptControls();
    void RunScript1Click();
    ScriptEnd RunScript(const QString& FileName);

    // WAVE export (GeneratorExport.cpp).
    void SaveWaveFile1Click();
    void WriteWaveFile(const QString& FileName);

    // Menu commands that open the other windows or end (GeneratorMenus.cpp).
    void Exit1Click();
    void Help1Click();
    void About2Click();
    void Compatibilitysettings1Click();
    void FreqSlider1Click();
    // Opens the Measure window, or raises it when it is open.
    void Measure1Click();

    // The guided compatibility test (CompatibilityTest.cpp), with the test
    // presets beside the program or from the given file.
    void CompatibilityTest1Click();
    void RunCompatibilityTest(const QString& PresetFileName);

signals:
    void Closed();
    // The output has started, stopped, paused or resumed.
    void PlaybackChanged();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string Text(const QLineEdit* edit) const;
    void SetText(QLineEdit* edit, const std::string& text);
    void BuildControls();
    void BuildMenus();
    void ConnectHandlers();
    // Fields.
    RecomputeInput RecomputeInputs() const;
    // The switches the sample functions read, for a fixed channel layout.
    SynthSwitches Switches(bool monoLayout) const;
    void OnExit(QWidget* control, void (TGenerator::*handler)());
    // Compatibility test: applies an FsList item as if the user had picked
    // it; plays the recalled signal until the output stops, false when the
    // window was closed meanwhile.
    void ChooseTestRate(int Item);
    bool PlayTestSignal();
    // Runs the control's exit rule when the focus really leaves it.
    void LeaveField(QObject* control, QFocusEvent* event);
    // The text the edit's exit rule leaves of `text` (the phase and period
    // rules also set their SynthState value).
    std::string ExitText(QLineEdit* edit, const std::string& text);
    // Writes the text as typed and left: the field shows, and the signal
    // plays, what its exit rule allows (the amplitude slider follows).
    void EnterField(QLineEdit* edit, const std::string& text);
    void ModPeriodEditChange(QLineEdit* edit, float& period);
    void EnablePresets(bool enabled);
    // Playback.
    // At once, or where the output can, at a CLOCK_MONOTONIC time.
    void TogglePause(int64_t AtNs = 0);
    void ShowAudioOutFailure(const std::string& reason);
    void SetPauseBold(bool bold);
    void LockWhilePlaying(bool locked);
    // Memories.
    std::array<QPushButton*, kMemoryCount> MemoryButtons() const;
    std::array<QLineEdit*, kMemoryCount> MemoryEdits() const;
    void BeginRename(int n);
    void RenameKeyDown(int n, int key);
    void EndRename(int n);
    // Escape: the button shows the slot's name again.
    void CancelRename(int n);
    void CloseRenameEdit(int n, const QString& caption);
    // Keys and focus of the rename edits; true when the event is used up.
    bool RenameEditEvent(QObject* watched, QEvent* event);

    WaveOutService& service_;
    std::unique_ptr<TAudioOut> audioOut_;
    std::unique_ptr<WindowScriptHost> scriptHost_;
    // The Measure window uses the recording service, so it goes first.
    std::unique_ptr<WaveInService> systemWaveIn_;
    std::unique_ptr<TMeasureForm> measureForm_;
    NoiseSource noise_;
    // The sample format the output was opened with.
    SampleFormat PlayedFormat() const;
    // Turns the samples into the format, dithered as the settings say; made
    // anew when the format or the dither setting changes.
    Quantizer& OutputQuantizer(SampleFormat format);
    std::optional<Quantizer> quantizer_;
    std::map<QObject*, void (TGenerator::*)()> exitRules_;
    // The window was closed while a script ran, which ends the run.
    bool closedDuringScript_ = false;
    // Counts held starts, so a late safety release meets only its own.
    int heldStarts_ = 0;
};

}  // namespace orv
