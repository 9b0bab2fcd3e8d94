/*
 * Turns edited text fields into synth state. fEditChange checks the frequencies against half the
 * sample rate, derives the sweep length and step change through Derive, and restarts the pass. The
 * other handlers parse amplitude, channel phase and modulation fields, keeping the old value when
 * the text does not parse or does not fit a float. The exit functions clamp and reformat a field's
 * text, falling back to the highest playable frequency or duration. All parsing uses the caller's
 * decimal separator.
 */
#include "generator/synth/Recompute.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "common/NumberText.h"
#include "common/PrintableText.h"
#include "generator/synth/SweepSteps.h"

namespace orv {

namespace {

constexpr double kPi = std::numbers::pi;

// A value that is not finite or lies beyond the float range cannot be stored
// in a float field.
std::optional<float> ToFloat(double x)
{
    // The magnitude is checked before narrowing, so 1e39 gives nullopt rather than being cast.
    if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(x);
}

struct Derived {
    int32_t SweepLength;
    float StartFreqNorm;
    float FinalFreqNorm;
    float StepAdd;
    float StepFactor;
};

std::optional<Derived> Derive(const SynthState& s, const RecomputeInput& in, double f, double f0, double f1)
{
    const auto duration = TextToFloat(in.Duration, in.DecimalSeparator);
    if (!duration)
        return std::nullopt;
    // The length is duration times rate, rounded. An empty rounding or a result below 1 is
    // refused: at 48000 Hz, 0.00001 s gives 0.48, which rounds to 0.
    const auto length = RoundToInt(*duration * s.SampleRate);
    if (!length || *length < 1)
        return std::nullopt;
    const double rate = s.SampleRate;
    // Without the sweep page, start and final are both f, with addend 0 and factor 1, so the step
    // never changes.
    if (!in.SweepPage) {
        const auto norm = static_cast<float>(f / rate);
        return Derived{*length, norm, norm, 0.0f, 1.0f};
    }
    const auto start = static_cast<float>(f0 / rate);
    const auto final = static_cast<float>(f1 / rate);
    // A logarithmic sweep changes the step by a factor and a linear one by an addend; each keeps
    // the other neutral.
    if (in.Logarithmic) {
        const auto factor = LogStepFactor(start, final, *length);
        if (!factor)
            return std::nullopt;
        return Derived{*length, start, final, 0.0f, *factor};
    }
    const auto add = LinearStepAdd(start, final, *length);
    if (!add)
        return std::nullopt;
    return Derived{*length, start, final, *add, 1.0f};
}

void ResetPass(SynthState& s)
{
    // Clears FillBusy so the next fill is not reported as Busy, then restarts the pass at index 0
    // and phase 0.
    s.FillBusy = false;
    s.SampleIndex = 0;
    s.Phase = 0.0;
}

}  // namespace

RecomputeResult fEditChange(SynthState& s, const RecomputeInput& in)
{
    RecomputeResult result;
    const auto f = TextToFloat(in.fEdit, in.DecimalSeparator);
    const auto f0 = TextToFloat(in.fInit, in.DecimalSeparator);
    const auto f1 = TextToFloat(in.fFinal, in.DecimalSeparator);
    // Unparsable text stops output but leaves the state and pass as they were.
    if (!f || !f0 || !f1) {
        result.StopOutput = true;
        return result;
    }
    const double half = s.SampleRate * 0.5;
    const auto valid = [half](double x) { return x > 0.0 && x < half; };
    // Each frequency must lie strictly between 0 and half the rate; a value out of range also
    // restarts the pass.
    if (!valid(*f) || !valid(*f0) || !valid(*f1)) {
        result.StopOutput = true;
        ResetPass(s);
        return result;
    }
    // The slider position is 1000 x log10(f/2): 2000 Hz gives 3000.
    result.SliderPosition = RoundToInt(1000.0 * std::log10(*f * 0.5));

    const auto derived = Derive(s, in, *f, *f0, *f1);
    // A bad duration or step still stops output, but SliderPosition is already set.
    if (!derived) {
        result.StopOutput = true;
        return result;
    }
    s.SweepLength = derived->SweepLength;
    s.StartFreqNorm = derived->StartFreqNorm;
    s.FinalFreqNorm = derived->FinalFreqNorm;
    s.PhaseStep = PhaseStepOf(s.StartFreqNorm);
    s.StepAdd = derived->StepAdd;
    s.StepFactor = derived->StepFactor;
    ResetPass(s);
    return result;
}

void LogarithmicClick(SynthState& s, bool logarithmic)
{
    // Restarts the pass from StartFreqNorm. If no factor or addend can be derived, the neutral
    // values stay and the tone holds the start frequency.
    s.SampleIndex = 0;
    s.PhaseStep = PhaseStepOf(s.StartFreqNorm);
    s.StepFactor = 1.0f;
    s.StepAdd = 0.0f;
    if (logarithmic) {
        if (const auto factor = LogStepFactor(s.StartFreqNorm, s.FinalFreqNorm, s.SweepLength))
            s.StepFactor = *factor;
    } else if (const auto add = LinearStepAdd(s.StartFreqNorm, s.FinalFreqNorm, s.SweepLength)) {
        s.StepAdd = *add;
    }
}

std::string FrequencyExitText(std::string_view text, int32_t sampleRate, int decimals, char sep)
{
    const float half = static_cast<float>(sampleRate) * 0.5f;
    const std::string clamped = ClampNumberText(text, 0.1f, half, static_cast<float>(decimals), 1000.0f, sep);
    const auto value = TextToFloat(clamped, sep);
    // If the clamped text still does not parse below half the rate, the top frequency text is
    // used.
    if (value && *value < sampleRate * 0.5)
        return clamped;
    return TopFrequencyText(sampleRate, decimals, sep);
}

bool PlayableFrequency(std::string_view text, int32_t sampleRate, char sep)
{
    const auto value = TextToFloat(text, sep);
    // Text that does not parse counts as playable; only a parsed value at or above half the rate
    // is refused.
    return !value || *value < sampleRate * 0.5;
}

std::string UnplayableFrequencyText(std::string_view field, std::string_view text, int32_t sampleRate,
                                    std::string_view played, char sep)
{
    // The text may come from a file: control characters are shown escaped.
    std::string sentence = "The " + std::string(field) + " " + PrintableText(std::string(text)) +
                           " Hz cannot be played at a sample rate of " + IntToText(sampleRate) +
                           " Hz (the limit is " + FloatToText(sampleRate * 0.5, sep) + " Hz)";
    if (!played.empty())
        sentence += ": " + std::string(played) + " Hz plays instead";
    return sentence + ".";
}

std::string TopFrequencyText(int32_t sampleRate, int decimals, char sep)
{
    // Half a whole rate has at most one decimal, so it is a whole number of
    // steps for any decimals from 1 up.
    const double scale = std::pow(10.0, decimals);
    // One step of 10^-decimals below half the rate: 44100 Hz with 1 decimal gives 220500 - 1 =
    // 220499 steps, shown as 22049.9.
    const double steps = std::floor(sampleRate * 0.5 * scale) - 1.0;
    return FloatToText(steps / scale, sep);
}

int32_t TopWholeFrequency(int32_t sampleRate)
{
    // The largest whole frequency strictly below half the rate: 44100 gives 22049, and 44101 gives
    // 22050.
    return (sampleRate - 1) / 2;
}

std::string DurationExitText(std::string_view text, int32_t sampleRate, char sep)
{
    const std::string clamped =
        ClampNumberText(text, 0.1f, std::numeric_limits<float>::infinity(), 4.0f, 1.0f, sep);
    const auto value = TextToFloat(clamped, sep);
    // The clamped duration is kept only while RoundToInt gives a value for duration x rate.
    if (value && RoundToInt(*value * sampleRate))
        return clamped;
    return TopDurationText(sampleRate, sep);
}

std::string TopDurationText(int32_t sampleRate, char sep)
{
    // The pass counts samples in 32 bits; the recomputation rounds
    // duration x rate, so half a sample more still fits.
    const double limit = std::numeric_limits<int32_t>::max() + 0.5;
    // Counted in ten-thousandths of a second and lowered one at a time until rounding succeeds. At
    // 48000 Hz this starts from 447392426, that is 44739.2426 s.
    double steps = std::floor(limit / sampleRate * 1e4);
    while (steps > 1 && !RoundToInt(steps / 1e4 * sampleRate))
        steps -= 1;
    return FloatToText(steps / 1e4, sep);
}

void AmplitudeChange(SynthState& s, std::string_view text)
{
    const auto dbfs = TextToInt(text);
    if (!dbfs)
        return;
    // dBFS to linear gain: -6 gives 10^-0.3, about 0.501. A value that does not fit a float leaves
    // the scale unchanged.
    if (const auto scale = ToFloat(std::pow(10.0, *dbfs * 0.05)))
        s.AmplitudeScale = *scale;
}

std::string AmplitudeExitText(std::string_view text, char sep)
{
    return ClampNumberText(text, -100.0f, 0.0f, 0.0f, 0.0f, sep);
}

namespace {

std::optional<float> DegreesToRadians(std::string_view text, char sep)
{
    const auto degrees = TextToFloat(text, sep);
    if (!degrees)
        return std::nullopt;
    // 90 degrees gives pi/2; a result that does not fit a float gives nullopt.
    return ToFloat(*degrees * kPi * (1.0 / 180.0));
}

}  // namespace

void PhaseEditChange(SynthState& s, std::string_view text, char sep)
{
    if (const auto radians = DegreesToRadians(text, sep))
        s.ChannelPhase = *radians;
}

std::string PhaseEditExit(SynthState& s, std::string_view text, char sep)
{
    const auto radians = DegreesToRadians(text, sep);
    // Rounds back to hundredths of a degree. If parsing or rounding fails, the phase and text both
    // reset to 0.
    const auto hundredths = radians ? RoundToInt(*radians * 18000.0 * (1.0 / kPi)) : std::nullopt;
    if (!hundredths) {
        s.ChannelPhase = 0.0f;
        return "0";
    }
    s.ChannelPhase = *radians;
    // The state keeps the unrounded radians while the text shows the rounded degrees.
    return FloatToText(*hundredths * 0.01, sep);
}

void ModDepthChange(float& depth, std::string_view text, char sep)
{
    // Empty or unparsable text leaves depth unchanged; 50 stores 0.5.
    if (text.empty())
        return;
    const auto percent = TextToFloat(text, sep);
    if (!percent)
        return;
    if (const auto fraction = ToFloat(*percent * 0.01))
        depth = *fraction;
}

bool ModPeriodChange(float& period, std::string_view text, char sep)
{
    if (!text.empty()) {
        const auto seconds = TextToFloat(text, sep);
        const auto stored = seconds ? ToFloat(*seconds) : std::nullopt;
        if (!stored)
            return false;
        period = *stored;
    }
    // Returns whether the period is zero, including after empty text, which keeps the old period.
    // Text that does not parse or fit a float returns false with no change.
    return period == 0.0f;
}

std::string ModPeriodExit(float& period, std::string_view text, char sep)
{
    const auto seconds = TextToFloat(text, sep);
    const auto stored = seconds ? ToFloat(*seconds) : std::nullopt;
    const auto hundredths = stored ? RoundToInt(static_cast<double>(*stored) * 100.0) : std::nullopt;
    // If parsing, narrowing or rounding fails, both the period and its text fall back to one
    // second.
    if (!hundredths) {
        period = 1.0f;
        return "1";
    }
    period = *stored;
    return FloatToText(*hundredths * 0.01, sep);
}

void ModPhaseChange(float& phase, std::string_view text, char sep)
{
    if (const auto radians = DegreesToRadians(text, sep))
        phase = *radians;
}

bool SetChannels(SynthState& s, bool left, bool right)
{
    s.LeftOn = left ? 1 : 0;
    s.RightOn = right ? 1 : 0;
    // True only when both channels are now off.
    return s.LeftOn == 0 && s.RightOn == 0;
}

}  // namespace orv
