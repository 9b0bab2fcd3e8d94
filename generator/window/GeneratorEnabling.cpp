// The generator window's enabling and visibility rules: which controls a
// channel, waveform, loop or modulation choice enables or shows.
#include "generator/window/Generator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "scriptfile/WaveForms.h"

namespace orv {

// Checking mono forces both channels on and the phase to 0. Either way, the channel ticks and
// phase are usable only in stereo, and the right-hand modulation column is shown only in stereo.
void TGenerator::monoClick()
{
    if (mono->isChecked()) {
        Lefttick->setChecked(true);
        RightTick->setChecked(true);
        // Brings State's channel flags and the ON controls in line with the two ticks just forced
        // on.
        LefttickClick();
        PhaseEdit->setText(QStringLiteral("0"));
    }
    const bool stereo = !mono->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Lefttick, RightTick, PhaseEdit})
        w->setEnabled(stereo);
    // These are the same eight right-column widgets that BuildControls hides at start, when mono
    // begins checked.
    for (QWidget* w :
         std::initializer_list<QWidget*>{label22, Label15, Label3, Label11, ModFunctionRight,
                                         ModDepthRightEdit, ModPhaseRightEdit, ModPeriodRightEdit})
        w->setVisible(stereo);
}

void TGenerator::LefttickClick()
{
    // The result of SetChannels is used as "no channel selected": output stops at once, and ON,
    // the save item and the Off item are disabled until a channel is ticked again.
    const bool bothOff = SetChannels(State, Lefttick->isChecked(), RightTick->isChecked());
    if (bothOff)
        AudioOut1->StopNow();
    // ON and its menu item go together; OFF stays usable.
    for (QAction* a : {SaveWaveFile1, Off1})
        a->setEnabled(!bothOff);
    btnON->setEnabled(!bothOff);
    // WaveFormChange sets this same control by its own rule, ignoring which channels are on, so
    // whichever of the two handlers ran last decides it.
    PhaseEdit->setEnabled(State.LeftOn + State.RightOn == 2);
}

void TGenerator::WaveFormChange()
{
    PhaseEdit->setEnabled(!script::IsNoise(WaveForm->currentIndex()) && !mono->isChecked());
}

void TGenerator::WaveDeviceChange()
{
    // The list is passed shifted by one: entry 0 goes to SetWaveDevice as -1, entry 3 as 2.
    AudioOut1->SetWaveDevice(WaveDevice->currentIndex() - 1);
}

void TGenerator::LoopClick()
{
    Bidirectional->setEnabled(Loop->isChecked());
}

void TGenerator::ModulationOnClick()
{
    const bool on = ModulationOn->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label10, Label13, Label14, Label11, label22,
                                                      ModPeriodLeftEdit, ModPeriodRightEdit, ModDepthLeftEdit,
                                                      ModDepthRightEdit, ModFunctionLeft, ModFunctionRight,
                                                      ModPhaseLeftEdit, ModPhaseRightEdit})
        w->setEnabled(on);
    // ModGain is reset to 1.0 only when modulation is switched off; switching it on leaves ModGain
    // as it is.
    if (!on)
        State.ModGain = 1.0f;
    EnablePresets(true);
    // Re-runs the amplitude exit rule, which rewrites the Amplitude text and moves the slider to
    // match it.
    AmplitudeExit();
}

void TGenerator::EnablePresets(bool enabled)
{
    // Both the menu entry and each non-separator item are switched, so a disabled menu leaves no
    // item reachable by shortcut.
    Presets1->menuAction()->setEnabled(enabled);
    // The items' short-cuts must follow the menu.
    for (QAction* a : Presets1->actions())
        if (!a->isSeparator())
            a->setEnabled(enabled);
}

}  // namespace orv
