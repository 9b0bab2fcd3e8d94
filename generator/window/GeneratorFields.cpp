// The generator window's recomputation and the input rules of its fields:
// the change rule of every keystroke, the exit rule of leaving a field.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/NumberText.h"
#include "common/PrintableText.h"
#include "generator/window/FreqPopup.h"
#include "platform/Dialogs.h"

namespace orv {

namespace {

// Upper bound for the modulation phase clamp: phase is kept at 0 or above with no ceiling.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();

}  // namespace

// A snapshot of the field texts and the page and scale choices that the free recompute functions
// read; fEditChange and the WAVE export both build it here.
RecomputeInput TGenerator::RecomputeInputs() const
{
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

// Mono is passed in rather than read from the box, so a caller can fix the channel layout once and
// reuse it.
SynthSwitches TGenerator::Switches(bool monoLayout) const
{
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

void TGenerator::fEditChange()
{
    // The free function updates State. The window only applies the two side effects it reports:
    // moving the popup slider, when the popup exists and a position came back, and stopping
    // output.
    const RecomputeResult outcome = ::orv::fEditChange(State, RecomputeInputs());
    if (FreqPopup && outcome.SliderPosition)
        FreqPopup->SetSliderPosition(*outcome.SliderPosition);
    if (outcome.StopOutput)
        AudioOut1->StopNow();
}

void TGenerator::LogarithmicClick()
{
    ::orv::LogarithmicClick(State, Logarithmic->isChecked());
}

int TGenerator::FrequencyDecimals(const QLineEdit* edit) const
{
    // On leaving a field, fFinal is rounded to 3 decimals while fEdit and fInit keep 4.
    return edit == fFinal ? 3 : 4;
}

const char* TGenerator::FrequencyName(const QLineEdit* edit) const
{
    if (edit == fInit)
        return "initial frequency";
    if (edit == fFinal)
        return "final frequency";
    return "frequency";
}

// Each of the three frequency fields whose text cannot be played at State.SampleRate is rewritten
// by its exit rule and yields one notice. All notices are then reported together; with none, the
// status bar is cleared.
void TGenerator::FitFrequencies()
{
    QStringList notices;
    for (QLineEdit* edit : {fEdit, fInit, fFinal}) {
        const std::string text = Text(edit);
        if (PlayableFrequency(text, State.SampleRate, DecimalSeparator))
            continue;
        EnterField(edit, text);
        // Text(edit) is read after EnterField, so the notice pairs the rewritten value with the
        // original text.
        notices << QString::fromStdString(UnplayableFrequencyText(FrequencyName(edit), text, State.SampleRate,
                                                                  Text(edit), DecimalSeparator));
    }
    ReportUnplayable(notices);
}

void TGenerator::EnterFrequency(QLineEdit* edit, const std::string& text)
{
    EnterField(edit, text);
    // The check is made on the text as typed, before the exit rule changed it; a playable entry
    // reports nothing and leaves the status bar as it was.
    if (!PlayableFrequency(text, State.SampleRate, DecimalSeparator))
        ReportUnplayable({QString::fromStdString(UnplayableFrequencyText(
            FrequencyName(edit), text, State.SampleRate, Text(edit), DecimalSeparator))});
}

void TGenerator::ReportUnplayable(const QStringList& notices)
{
    // An empty list clears any earlier notice from the status bar.
    if (notices.isEmpty()) {
        statusBar()->clearMessage();
        return;
    }
    statusBar()->showMessage(notices.join(QLatin1Char(' ')));
    for (const QString& notice : notices)
        std::fprintf(stderr, "orv: %s\n", qPrintable(notice));
}

// Picks the exit rule by the identity of the field. Modulation depth is clamped to 0..100, and
// modulation phase to 0 and up. Each period is checked against its own State value. Any field not
// listed comes back unchanged.
std::string TGenerator::ExitText(QLineEdit* edit, const std::string& text)
{
    const char sep = DecimalSeparator;
    if (edit == fEdit || edit == fInit || edit == fFinal)
        return FrequencyExitText(text, State.SampleRate, FrequencyDecimals(edit), sep);
    if (edit == Duration)
        return DurationExitText(text, State.SampleRate, sep);
    if (edit == Amplitude)
        return AmplitudeExitText(text, sep);
    if (edit == PhaseEdit)
        return ::orv::PhaseEditExit(State, text, sep);
    if (edit == ModDepthLeftEdit || edit == ModDepthRightEdit)
        return ClampNumberText(text, 0, 100, 4, 100, sep);
    if (edit == ModPhaseLeftEdit || edit == ModPhaseRightEdit)
        return ClampNumberText(text, 0, kNoLimit, 4, 0, sep);
    if (edit == ModPeriodLeftEdit)
        return ModPeriodExit(State.LeftModPeriod, text, sep);
    if (edit == ModPeriodRightEdit)
        return ModPeriodExit(State.RightModPeriod, text, sep);
    return text;
}

void TGenerator::EnterField(QLineEdit* edit, const std::string& text)
{
    // For Amplitude, the slider follows the rewritten text negated: "-20" puts it at 20, and text
    // that is not an integer puts it at 0.
    SetText(edit, ExitText(edit, text));
    if (edit == Amplitude)
        barAmplitude->setValue(-TextToInt(Text(Amplitude)).value_or(0));
}

void TGenerator::fEditExit()
{
    EnterField(fEdit, Text(fEdit));
}

void TGenerator::fInitExit()
{
    EnterField(fInit, Text(fInit));
}

void TGenerator::fFinalExit()
{
    EnterField(fFinal, Text(fFinal));
}

void TGenerator::DurationExit()
{
    EnterField(Duration, Text(Duration));
    // A new duration affects the recomputation, so it is rerun on the already rewritten field.
    fEditChange();
}

void TGenerator::AmplitudeChange()
{
    ::orv::AmplitudeChange(State, Text(Amplitude));
}

void TGenerator::AmplitudeExit()
{
    EnterField(Amplitude, Text(Amplitude));
}

void TGenerator::barAmplitudeChange()
{
    // The slider value is widened before negation; position 35 becomes the text "-35".
    SetText(Amplitude, IntToText(-static_cast<int64_t>(barAmplitude->value())));
}

void TGenerator::PhaseEditChange()
{
    ::orv::PhaseEditChange(State, Text(PhaseEdit), DecimalSeparator);
}

void TGenerator::PhaseEditExit()
{
    EnterField(PhaseEdit, Text(PhaseEdit));
}

void TGenerator::ModDepthLeftEditChange()
{
    ModDepthChange(State.LeftModDepth, Text(ModDepthLeftEdit), DecimalSeparator);
}

void TGenerator::ModDepthRightEditChange()
{
    ModDepthChange(State.RightModDepth, Text(ModDepthRightEdit), DecimalSeparator);
}

void TGenerator::ModDepthLeftEditExit()
{
    EnterField(ModDepthLeftEdit, Text(ModDepthLeftEdit));
}

void TGenerator::ModDepthRightEditExit()
{
    EnterField(ModDepthRightEdit, Text(ModDepthRightEdit));
}

void TGenerator::ModPeriodEditChange(QLineEdit* edit, float& period)
{
    // When ModPeriodChange returns true while output is running, playback stops and the field is
    // reset to "1"; when output is stopped, nothing else happens.
    if (ModPeriodChange(period, Text(edit), DecimalSeparator) && AudioOut1->Running()) {
        AudioOut1->StopNow();
        edit->setText(QStringLiteral("1"));
    }
}

void TGenerator::ModPeriodLeftEditChange()
{
    ModPeriodEditChange(ModPeriodLeftEdit, State.LeftModPeriod);
}

void TGenerator::ModPeriodRightEditChange()
{
    ModPeriodEditChange(ModPeriodRightEdit, State.RightModPeriod);
}

void TGenerator::ModPeriodLeftEditExit()
{
    EnterField(ModPeriodLeftEdit, Text(ModPeriodLeftEdit));
}

void TGenerator::ModPeriodRightEditExit()
{
    EnterField(ModPeriodRightEdit, Text(ModPeriodRightEdit));
}

void TGenerator::ModPhaseLeftEditChange()
{
    ModPhaseChange(State.LeftModPhase, Text(ModPhaseLeftEdit), DecimalSeparator);
}

void TGenerator::ModPhaseRightEditChange()
{
    ModPhaseChange(State.RightModPhase, Text(ModPhaseRightEdit), DecimalSeparator);
}

void TGenerator::ModPhaseLeftEditExit()
{
    EnterField(ModPhaseLeftEdit, Text(ModPhaseLeftEdit));
}

void TGenerator::ModPhaseRightEditExit()
{
    EnterField(ModPhaseRightEdit, Text(ModPhaseRightEdit));
}

void TGenerator::SemiUpClick(QObject* Sender)
{
    const std::string text = Text(fEdit);
    const auto f = TextToFloat(text, DecimalSeparator);
    if (!f) {
        Dialogs::Get().Error(this, QStringLiteral("'%1' is not a valid floating point value")
                                       .arg(QString::fromStdString(PrintableText(text))));
        return;
    }
    // 2^(1/12) ≈ 1.0595: from 1000 Hz, up gives about 1059.46 and down about 943.87. Any sender
    // other than SemiUp steps down.
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const float next = static_cast<float>(Sender == SemiUp ? *f * semitone : *f / semitone);
    // The step is taken only if it stays strictly below half the sample rate; at 44100 Hz, 21000
    // up (about 22249) is dropped without a message.
    if (static_cast<float>(State.SampleRate) * 0.5f > next)
        SetText(fEdit, FloatToText(next, DecimalSeparator));
}

void TGenerator::OnExit(QWidget* control, void (TGenerator::*handler)())
{
    // One rule per control: registering the same control again replaces its handler. The event
    // filter installed here routes the control's focus events to LeaveField.
    exitRules_[control] = handler;
    control->installEventFilter(this);
}

void TGenerator::LeaveField(QObject* watched, QFocusEvent* event)
{
    const auto reason = event->reason();
    auto* control = qobject_cast<QWidget*>(watched);
    // Switching to another window or opening a menu or list does not
    // leave the field; neither does the field being disabled.
    const bool leaves = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && control &&
                        control->isEnabled();
    // Watched objects with no registered rule are ignored, even when they do leave focus.
    const auto rule = exitRules_.find(watched);
    if (leaves && rule != exitRules_.end())
        (this->*(rule->second))();
}

}  // namespace orv
