/*
 * Mirrors the generator window without widgets. Edit texts, check boxes and list indices are held
 * in plain members, and each setter runs the handler the window would run, which updates State.
 * Script line readers drive it through SetText, SetChecked and SelectIndex, and render code reads
 * back Input, Switches and State. Setters act only when a value changes, so repeating a value
 * fires no handler. The constructor replays the window's start-up order, and RecallMemory replays
 * a stored memory field by field.
 */
#include "generator/render/HeadlessGenerator.h"

#include <algorithm>
#include <iterator>

#include "common/NumberText.h"

namespace orv {

using script::Check;
using script::Edit;
using script::List;

// A rate counts when kSampleRates holds it or when it is one of the extra file-only rates; any
// other value is refused.
bool IsListedRate(int64_t rate)
{
    // Files may go beyond the rates a sound card is driven at.
    constexpr int64_t kFileRates[] = {88200, 176400, 192000};
    return std::find(kSampleRates.begin(), kSampleRates.end(), rate) != kSampleRates.end() ||
           std::find(std::begin(kFileRates), std::end(kFileRates), rate) != std::end(kFileRates);
}

namespace {

// texts_ is indexed by the enumerator's value.
size_t Slot(Edit edit)
{
    return static_cast<size_t>(edit);
}

}  // namespace

HeadlessGenerator::HeadlessGenerator(int32_t sampleRate, char decimalSeparator) : sep_(decimalSeparator)
{
    // The window's start texts.
    texts_[Slot(Edit::fEdit)] = "1000";
    texts_[Slot(Edit::fInit)] = "100";
    texts_[Slot(Edit::fFinal)] = "1000";
    texts_[Slot(Edit::Duration)] = "3";
    texts_[Slot(Edit::Amplitude)] = "0";
    texts_[Slot(Edit::PhaseEdit)] = "0";
    texts_[Slot(Edit::ModPeriodLeftEdit)] = "1";
    texts_[Slot(Edit::ModPeriodRightEdit)] = "1";
    texts_[Slot(Edit::ModDepthLeftEdit)] = "100";
    texts_[Slot(Edit::ModDepthRightEdit)] = "100";
    texts_[Slot(Edit::ModPhaseLeftEdit)] = "0";
    texts_[Slot(Edit::ModPhaseRightEdit)] = "0";
    // Window creation, then the settings window assigning the rate.
    Recompute();
    // ModulationOnClick runs with the starting value of modulationOn_ and then normalises the
    // amplitude text through AmplitudeExit.
    ModulationOnClick();
    // The rate is set after the start texts, so the second Recompute derives State from the same
    // texts at the real rate.
    State.SampleRate = sampleRate;
    Recompute();
}

void HeadlessGenerator::RecallMemory(const MemoryRecord& m)
{
    // The page is set first because every Recompute triggered by the texts below reads sweepPage_
    // through Input.
    sweepPage_ = m.ActivePage == SignalPage::Sweep;
    SetText(Edit::fEdit, m.fEdit);
    SetText(Edit::Duration, m.Duration);
    SetText(Edit::Amplitude, m.Amplitude);
    SelectIndex(List::WaveForm, m.WaveForm);
    // Loop and Bidirectional have no handler, so SetBox with NoHandler only stores the value.
    SetBox(loop_, m.Loop, &HeadlessGenerator::NoHandler);
    // Mono comes before the channel ticks. Turning mono on forces both ticks on, and the ticks the
    // memory recorded then override that.
    SetChecked(Check::mono, m.mono);
    SetChecked(Check::Lefttick, m.Lefttick);
    SetChecked(Check::RightTick, m.RightTick);
    SetText(Edit::PhaseEdit, m.PhaseEdit);
    SetChecked(Check::Logarithmic, m.Logarithmic);
    SetBox(bidirectional_, m.Bidirectional, &HeadlessGenerator::NoHandler);
    SetChecked(Check::ModulationOn, m.ModulationOn);
    SetText(Edit::ModPeriodLeftEdit, m.ModPeriodLeft);
    SetText(Edit::ModPeriodRightEdit, m.ModPeriodRight);
    SetText(Edit::ModDepthLeftEdit, m.ModDepthLeft);
    SetText(Edit::ModDepthRightEdit, m.ModDepthRight);
    SelectIndex(List::ModFunctionLeft, m.ModFunctionLeft);
    SelectIndex(List::ModFunctionRight, m.ModFunctionRight);
    SetText(Edit::ModPhaseLeftEdit, m.ModPhaseLeft);
    SetText(Edit::ModPhaseRightEdit, m.ModPhaseRight);
    SetText(Edit::fInit, m.fInit);
    SetText(Edit::fFinal, m.fFinal);
    // A final Recompute is still needed when only the page changed, since switching the page fires
    // no handler.
    Recompute();
}

script::ReadResult HeadlessGenerator::ReadScriptLine(script::Command command,
                                                     const script::LineFields& fields)
{
    // Loop is cleared before every line, so a script line never inherits looping from a recalled
    // memory or an earlier line.
    SetBox(loop_, false, &HeadlessGenerator::NoHandler);
    return command == script::Command::Sweep ? script::ReadSweepLine(fields, *this)
                                             : script::ReadToneLine(fields, *this);
}

void HeadlessGenerator::PrepareStart()
{
    // Each pass starts from the first sample, at zero phase and with unit modulation gain, before
    // the amplitude text is normalised.
    State.FillBusy = false;
    State.SampleIndex = 0;
    State.Phase = 0.0;
    State.ModGain = 1.0f;
    AmplitudeExit();
}

void HeadlessGenerator::SelectCommand(script::Command command)
{
    // Switching the page triggers no Recompute on its own.
    sweepPage_ = command == script::Command::Sweep;
}

void HeadlessGenerator::SetText(Edit edit, const std::string& text)
{
    std::string& current = texts_[Slot(edit)];
    // Unchanged text returns early, so no handler runs for a repeated value.
    if (current == text)
        return;
    current = text;
    Changed(edit);
}

void HeadlessGenerator::SetChecked(Check box, bool checked)
{
    switch (box) {
        case Check::mono:
            SetBox(mono_, checked, &HeadlessGenerator::monoClick);
            break;
        case Check::Lefttick:
            SetBox(lefttick_, checked, &HeadlessGenerator::LefttickClick);
            break;
        case Check::RightTick:
            // Both tick boxes share LefttickClick, which reads both flags.
            SetBox(rightTick_, checked, &HeadlessGenerator::LefttickClick);
            break;
        case Check::Logarithmic:
            SetBox(logarithmic_, checked, &HeadlessGenerator::LogarithmicClick);
            break;
        case Check::ModulationOn:
            SetBox(modulationOn_, checked, &HeadlessGenerator::ModulationOnClick);
            break;
    }
}

void HeadlessGenerator::SelectIndex(List list, int32_t index)
{
    switch (list) {
        case List::WaveForm:
            // Indices are stored as given; Switches checks their range when it builds the
            // switches.
            waveForm_ = index;
            break;
        case List::ModFunctionLeft:
            modFunctionLeft_ = index;
            break;
        case List::ModFunctionRight:
            modFunctionRight_ = index;
            break;
    }
}

const std::string& HeadlessGenerator::Text(Edit edit) const
{
    return texts_[Slot(edit)];
}

RecomputeInput HeadlessGenerator::Input() const
{
    return {Text(Edit::fEdit),
            Text(Edit::fInit),
            Text(Edit::fFinal),
            Text(Edit::Duration),
            sweepPage_,
            logarithmic_,
            sep_};
}

SynthSwitches HeadlessGenerator::Switches() const
{
    // An index outside a list leaves it with nothing selected.
    const auto item = [](int32_t raw) { return ValidItemIndex(raw).value_or(-1); };
    SynthSwitches sw;
    sw.SweepPage = sweepPage_;
    // The waveform index goes through its own check, not the one used for the modulation function
    // lists.
    sw.WaveForm = ValidWaveFormIndex(waveForm_).value_or(-1);
    sw.Mono = mono_;
    sw.Loop = loop_;
    sw.Bidirectional = bidirectional_;
    sw.ModulationOn = modulationOn_;
    sw.ModFunctionLeft = item(modFunctionLeft_);
    sw.ModFunctionRight = item(modFunctionRight_);
    return sw;
}

std::optional<std::string> HeadlessGenerator::FrequencyProblem() const
{
    // Half the rate is an exclusive upper bound. At 48000 Hz a frequency must lie above 0 and
    // below 24000.
    const double half = State.SampleRate * 0.5;
    const std::pair<Edit, const char*> fields[] = {{Edit::fEdit, "constant frequency"},
                                                   {Edit::fInit, "sweep start frequency"},
                                                   {Edit::fFinal, "sweep final frequency"}};
    // All three texts are checked in this order and the first problem is returned, whichever page
    // is active.
    for (const auto& [edit, name] : fields) {
        const std::string& text = Text(edit);
        const auto f = TextToFloat(text, sep_);
        if (!f)
            return std::string("the ") + name + " '" + text + "' is not a number";
        // The negated test also rejects NaN, which fails both comparisons.
        if (!(*f > 0.0 && *f < half))
            return std::string("the ") + name + " " + text + " Hz is outside the range above 0 and below " +
                   FloatToText(half, sep_) + " Hz of the rate " + IntToText(State.SampleRate) + " Hz";
    }
    return std::nullopt;
}

void HeadlessGenerator::Changed(Edit edit)
{
    const std::string& text = Text(edit);
    switch (edit) {
        case Edit::fEdit:
        case Edit::fInit:
        case Edit::fFinal:
        case Edit::Duration:
            // Frequency and duration texts have no handler of their own; Recompute reads all four
            // of them together through Input.
            Recompute();
            break;
        case Edit::Amplitude:
            AmplitudeChange(State, text);
            break;
        case Edit::PhaseEdit:
            PhaseEditChange(State, text, sep_);
            break;
        case Edit::ModDepthLeftEdit:
            ModDepthChange(State.LeftModDepth, text, sep_);
            break;
        case Edit::ModDepthRightEdit:
            ModDepthChange(State.RightModDepth, text, sep_);
            break;
        case Edit::ModPhaseLeftEdit:
            ModPhaseChange(State.LeftModPhase, text, sep_);
            break;
        case Edit::ModPhaseRightEdit:
            ModPhaseChange(State.RightModPhase, text, sep_);
            break;
        // A zero period stops only a running output, and none runs here; the
        // synthesis then leaves the carrier unmodulated.
        case Edit::ModPeriodLeftEdit:
            (void)ModPeriodChange(State.LeftModPeriod, text, sep_);
            break;
        case Edit::ModPeriodRightEdit:
            (void)ModPeriodChange(State.RightModPeriod, text, sep_);
            break;
    }
}

void HeadlessGenerator::SetBox(bool& box, bool checked, void (HeadlessGenerator::*click)())
{
    // The handler runs only when the value flips, never for a repeated one.
    if (box == checked)
        return;
    box = checked;
    (this->*click)();
}

// The outcome only stops a running output; the export check recomputes again
// and refuses what this refused.
void HeadlessGenerator::Recompute()
{
    (void)fEditChange(State, Input());
}

void HeadlessGenerator::monoClick()
{
    // Turning mono off does nothing here.
    if (!mono_)
        return;
    SetChecked(Check::Lefttick, true);
    SetChecked(Check::RightTick, true);
    // It is called explicitly because the two SetChecked calls fire it only for a tick that was
    // off.
    LefttickClick();
    SetText(Edit::PhaseEdit, "0");
}

// Both channels off would stop a running output; the renderer refuses that
// layout itself.
void HeadlessGenerator::LefttickClick()
{
    (void)SetChannels(State, lefttick_, rightTick_);
}

void HeadlessGenerator::LogarithmicClick()
{
    orv::LogarithmicClick(State, logarithmic_);
}

void HeadlessGenerator::ModulationOnClick()
{
    // Switching modulation off resets ModGain to 1; switching it on leaves the gain as it is.
    if (!modulationOn_)
        State.ModGain = 1.0f;
    AmplitudeExit();
}

void HeadlessGenerator::AmplitudeExit()
{
    // The text is rewritten by AmplitudeExitText, and SetText fires AmplitudeChange only if the
    // rewrite differs.
    SetText(Edit::Amplitude, AmplitudeExitText(Text(Edit::Amplitude), sep_));
}

}  // namespace orv
