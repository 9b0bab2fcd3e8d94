/*
 * Runs arbitrary file bytes through the audio reader, the settings parser and checker and the
 * sweep analysis, and returns an empty string when they behave or a short phrase naming what went
 * wrong. A refusal that carries a message counts as behaving; only a refusal without a reason is
 * reported. Analysis runs with fixed small settings, so that any readable file is analysed
 * quickly. Every figure of every channel result must then be finite.
 */
#include "RecordingExercise.h"

#include <cmath>

#include "measure/Analysis.h"
#include "measure/WaveData.h"

namespace orv::measure::test {

namespace {

// Ands together std::isfinite over the scalar figures, each response point's dB and degrees, and
// each harmonic and bound that is present; an empty optional counts as finite.
bool Finite(const ChannelResult& r)
{
    bool finite = std::isfinite(r.LatencySamples) && std::isfinite(r.GainDb) && std::isfinite(r.DriftPpm) &&
                  std::isfinite(r.ThdPercent) && std::isfinite(r.NoiseDbfs) && std::isfinite(r.DcOffset);
    for (const ResponsePoint& p : r.Response)
        finite = finite && std::isfinite(p.Db) && std::isfinite(p.Degrees);
    for (const auto& h : r.HarmonicsDb)
        finite = finite && (!h || std::isfinite(*h));
    for (const auto& h : r.HarmonicsBoundDb)
        finite = finite && (!h || std::isfinite(*h));
    // What the plausibility checks read.
    if (r.Fit)
        finite = finite && std::isfinite(r.Fit->ImpulseShare) && std::isfinite(r.Fit->ResidualDb) &&
                 std::isfinite(r.Fit->ResidualOverNoiseDb) && std::isfinite(r.Fit->ResidualAtSeconds);
    return finite;
}

}  // namespace

std::string ExerciseRecording(std::string_view data)
{
    const AudioRead read = ReadAudioBytes(data);
    if (!read.Data)
        return read.Error.empty() ? "a file refused without a reason" : "";
    const Audio& a = *read.Data;
    // A reader that hands back a zero rate, no channels or a part frame (3 samples for 2 channels)
    // would make the analysis index past its data.
    if (a.Rate <= 0 || a.Channels <= 0 || a.Samples.size() % static_cast<size_t>(a.Channels) != 0)
        return "samples that do not fill whole frames of a positive rate";
    // Settings text that parses must also pass CheckSettings; a truthy result from the check is
    // the fault.
    if (const auto settings = ParseSettingsText(read.Settings); settings && CheckSettings(*settings))
        return "settings that parse but do not check";
    // 8 kHz, 100 to 3000 Hz and 0.5 s keep each analysis short; a file of exactly two channels is
    // analysed as two, any other count as one.
    SweepSettings s;
    s.Rate = 8000;
    s.From = 100;
    s.To = 3000;
    s.Length = 0.5;
    s.Channels = a.Channels == 2 ? 2 : 1;
    const AnalysisOutcome out = Analyse(s, a, {});
    if (!out.Result)
        return out.Error.empty() ? "a recording refused without a reason" : "";
    for (const ChannelResult& r : out.Result->Channels)
        if (!Finite(r))
            return "a result that is not a number";
    return {};
}

}  // namespace orv::measure::test
