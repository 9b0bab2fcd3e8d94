// The generator window's recomputation and the input rules of its fields:
// the change rule of every keystroke, the exit rule of leaving a field.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <limits>

#include "common/NumberText.h"
#include "generator/window/FreqPopup.h"
#include "platform/Dialogs.h"

namespace orv {

namespace {

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

}  // namespace

RecomputeInput TGenerator::RecomputeInputs() const {
    RecomputeInput in;
    in.fEdit = Text(fEdit);
    in.fInit = Text(fInit);
    in.fFinal = Text(fFinal);
    in.Duration = Text(Duration);
    in.SweepPage = SignalType->currentWidget() == Sweep;
    in.Logarithmic = Logarithmic->isChecked();
    in.DecimalSeparator = DecimalSeparator;
    return in;
}

SynthSwitches TGenerator::Switches(bool monoLayout) const {
    SynthSwitches sw;
    sw.SweepPage = SignalType->currentWidget() == Sweep;
    sw.WaveForm = WaveForm->currentIndex();
    sw.Mono = monoLayout;
    sw.Loop = Loop->isChecked();
    sw.Bidirectional = Bidirectional->isChecked();
    sw.ModulationOn = ModulationOn->isChecked();
    sw.ModFunctionLeft = ModFunctionLeft->currentIndex();
    sw.ModFunctionRight = ModFunctionRight->currentIndex();
    return sw;
}

void TGenerator::fEditChange() {
    const RecomputeResult outcome = ::orv::fEditChange(State, RecomputeInputs());
    if (FreqPopup && outcome.SliderPosition) FreqPopup->SetSliderPosition(*outcome.SliderPosition);
    if (outcome.StopOutput) AudioOut1->StopNow();
}

void TGenerator::LogarithmicClick() {
    ::orv::LogarithmicClick(State, Logarithmic->isChecked());
}

void TGenerator::ClampField(QLineEdit* edit, float min, float max, float decimals,
                            float defaultValue) {
    SetText(edit, ClampNumberText(Text(edit), min, max, decimals, defaultValue, DecimalSeparator));
}

int TGenerator::FrequencyDecimals(const QLineEdit* edit) const {
    return edit == fFinal ? 3 : 4;
}

void TGenerator::ClampFrequency(QLineEdit* edit) {
    SetText(edit, FrequencyExitText(Text(edit), State.SampleRate, FrequencyDecimals(edit),
                                    DecimalSeparator));
}

void TGenerator::fEditExit() { ClampFrequency(fEdit); }

void TGenerator::fInitExit() { ClampFrequency(fInit); }

void TGenerator::fFinalExit() { ClampFrequency(fFinal); }

void TGenerator::DurationExit() {
    ClampField(Duration, 0.1f, kNoLimit, 4, 1);
    fEditChange();
}

void TGenerator::AmplitudeChange() {
    ::orv::AmplitudeChange(State, Text(Amplitude));
}

void TGenerator::AmplitudeExit() {
    const std::string text = AmplitudeExitText(Text(Amplitude), DecimalSeparator);
    SetText(Amplitude, text);
    barAmplitude->setValue(-TextToInt(text).value_or(0));
}

void TGenerator::barAmplitudeChange() {
    SetText(Amplitude, IntToText(-static_cast<int64_t>(barAmplitude->value())));
}

void TGenerator::PhaseEditChange() {
    ::orv::PhaseEditChange(State, Text(PhaseEdit), DecimalSeparator);
}

void TGenerator::PhaseEditExit() {
    SetText(PhaseEdit, ::orv::PhaseEditExit(State, Text(PhaseEdit), DecimalSeparator));
}

void TGenerator::ModDepthLeftEditChange() {
    ModDepthChange(State.LeftModDepth, Text(ModDepthLeftEdit), DecimalSeparator);
}

void TGenerator::ModDepthRightEditChange() {
    ModDepthChange(State.RightModDepth, Text(ModDepthRightEdit), DecimalSeparator);
}

void TGenerator::ModDepthLeftEditExit() { ClampField(ModDepthLeftEdit, 0, 100, 4, 100); }

void TGenerator::ModDepthRightEditExit() { ClampField(ModDepthRightEdit, 0, 100, 4, 100); }

void TGenerator::ModPeriodEditChange(QLineEdit* edit, float& period) {
    if (ModPeriodChange(period, Text(edit), DecimalSeparator) && AudioOut1->Running()) {
        AudioOut1->StopNow();
        edit->setText(QStringLiteral("1"));
    }
}

void TGenerator::ModPeriodLeftEditChange() {
    ModPeriodEditChange(ModPeriodLeftEdit, State.LeftModPeriod);
}

void TGenerator::ModPeriodRightEditChange() {
    ModPeriodEditChange(ModPeriodRightEdit, State.RightModPeriod);
}

void TGenerator::ModPeriodLeftEditExit() {
    SetText(ModPeriodLeftEdit, ModPeriodExit(State.LeftModPeriod, Text(ModPeriodLeftEdit),
                                             DecimalSeparator));
}

void TGenerator::ModPeriodRightEditExit() {
    SetText(ModPeriodRightEdit, ModPeriodExit(State.RightModPeriod, Text(ModPeriodRightEdit),
                                              DecimalSeparator));
}

void TGenerator::ModPhaseLeftEditChange() {
    ModPhaseChange(State.LeftModPhase, Text(ModPhaseLeftEdit), DecimalSeparator);
}

void TGenerator::ModPhaseRightEditChange() {
    ModPhaseChange(State.RightModPhase, Text(ModPhaseRightEdit), DecimalSeparator);
}

void TGenerator::ModPhaseLeftEditExit() { ClampField(ModPhaseLeftEdit, 0, kNoLimit, 4, 0); }

void TGenerator::ModPhaseRightEditExit() { ClampField(ModPhaseRightEdit, 0, kNoLimit, 4, 0); }

void TGenerator::SemiUpClick(QObject* Sender) {
    const std::string text = Text(fEdit);
    const auto f = TextToFloat(text, DecimalSeparator);
    if (!f) {
        Dialogs::Get().Error(this, QStringLiteral("'%1' is not a valid floating point value")
                                       .arg(QString::fromStdString(text)));
        return;
    }
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const float next = static_cast<float>(Sender == SemiUp ? *f * semitone : *f / semitone);
    if (static_cast<float>(State.SampleRate) * 0.5f > next)
        SetText(fEdit, FloatToText(next, DecimalSeparator));
}

void TGenerator::OnExit(QWidget* control, void (TGenerator::*handler)()) {
    exitRules_[control] = handler;
    control->installEventFilter(this);
}

void TGenerator::LeaveField(QObject* watched, QFocusEvent* event) {
    const auto reason = event->reason();
    auto* control = qobject_cast<QWidget*>(watched);
    // Switching to another window or opening a menu or list does not
    // leave the field; neither does the field being disabled.
    const bool leaves = reason != Qt::ActiveWindowFocusReason &&
                        reason != Qt::PopupFocusReason && control && control->isEnabled();
    const auto rule = exitRules_.find(watched);
    if (leaves && rule != exitRules_.end()) (this->*(rule->second))();
}

}  // namespace orv
