#pragma once
// The recomputation of SynthState from the window's texts and switches, and
// the field rules of the signal controls. Qt-free: the window passes texts in
// and applies the outcome (stopping the output, writing texts back).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "generator/synth/SynthState.h"

namespace orv {

struct RecomputeInput {
    std::string fEdit;     // constant frequency, Hz
    std::string fInit;     // sweep start frequency, Hz
    std::string fFinal;    // sweep final frequency, Hz
    std::string Duration;  // seconds
    bool SweepPage = false;
    bool Logarithmic = false;
    char DecimalSeparator = '.';
};

struct RecomputeResult {
    bool StopOutput = false;  // the caller must StopNow
    // Round(1000 log10(F/2)), unclamped. Set as soon as all three frequencies
    // are valid, also when a later step (the duration) then fails.
    std::optional<int32_t> SliderPosition;
};

// The full recomputation. Frequencies outside (0, SampleRate/2) stop the
// output and restart the pass with the previous values. A text that does not
// parse, or a computation that cannot give a usable result (a duration of
// less than one sample, or of one sample on the Sweep page, a sample count
// beyond 32 bits, a logarithmic step that is not a normal float), stops the
// output and leaves SynthState exactly as it was.
RecomputeResult fEditChange(SynthState& s, const RecomputeInput& in);

// The partial recomputation from the stored normalised frequencies. Where no
// sweep step can be derived (a pass shorter than two samples, a normalised
// frequency of 0 before any valid recomputation) the step stays constant:
// StepFactor 1, StepAdd 0.
void LogarithmicClick(SynthState& s, bool logarithmic);

// Field rules. Each change rule leaves the field as it was when the text does
// not parse or its value does not fit the field. Exit rules return the
// normalised text the edit must show.
// The exit rule of a frequency field: clamped to 0.1 .. half the rate and
// rounded to the field's decimals. Half the rate itself is refused by the
// recomputation, so the top is the largest value with those decimals below it.
std::string FrequencyExitText(std::string_view text, int32_t sampleRate, int decimals, char sep);
// Whether the rate can play the frequency the text gives: true also for a
// text that is no number, which the change rule refuses on its own.
bool PlayableFrequency(std::string_view text, int32_t sampleRate, char sep);
// The sentence for a frequency the rate cannot play: "The final frequency
// 20000 Hz cannot be played at a sample rate of 22050 Hz (the limit is
// 11025 Hz)", and ": 11024.999 Hz plays instead" when `played` is given.
std::string UnplayableFrequencyText(std::string_view field, std::string_view text, int32_t sampleRate,
                                    std::string_view played, char sep);
// That top: 22049.9999 for 44100 Hz and four decimals.
std::string TopFrequencyText(int32_t sampleRate, int decimals, char sep);
// The largest whole hertz below half the rate (22049 for 44100 Hz).
int32_t TopWholeFrequency(int32_t sampleRate);
// The exit rule of the duration: at least 0.1 s, four decimals, and no
// longer than the longest pass the output can count at the rate, so the
// field never shows a duration the recomputation refuses.
std::string DurationExitText(std::string_view text, int32_t sampleRate, char sep);
// That longest duration: 48695.7743 for 44100 Hz.
std::string TopDurationText(int32_t sampleRate, char sep);
void AmplitudeChange(SynthState& s, std::string_view text);
std::string AmplitudeExitText(std::string_view text, char sep);  // then bar position := -value
void PhaseEditChange(SynthState& s, std::string_view text, char sep);
std::string PhaseEditExit(SynthState& s, std::string_view text, char sep);
void ModDepthChange(float& depth, std::string_view text, char sep);
// Returns true when the period is now 0: a running output must then stop and
// the edit show "1".
bool ModPeriodChange(float& period, std::string_view text, char sep);
std::string ModPeriodExit(float& period, std::string_view text, char sep);
void ModPhaseChange(float& phase, std::string_view text, char sep);
// Returns true when both channels are now off (the output must stop).
bool SetChannels(SynthState& s, bool left, bool right);

}  // namespace orv
