#pragma once
// The suite: one signal that holds the test sweep with its markers and, after
// it, every tone the sound-card figures need; and the analysis of a
// recording of it. The sweep's analysis finds the signal in the recording
// and gives each channel's latency and the clocks' drift, which place every
// later part; each part is then measured with the tone measurements.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/Analysis.h"
#include "measure/ServerGraph.h"
#include "measure/TestSignal.h"
#include "measure/ToneAnalysis.h"
#include "measure/WaveData.h"

namespace orv::measure {

struct SuiteSettings {
    int32_t Rate = 48000;
    int32_t Channels = 2;
};

inline constexpr double kSuiteToneHz = 1000.0;
inline constexpr double kSuiteTopDbfs = -1.0;
inline constexpr double kSuiteLowDbfs = -60.0;

// Why the settings make no suite, or nothing.
std::optional<std::string> CheckSuite(const SuiteSettings& s);

// The sweep that opens the suite: 20 Hz to 0.48 times the rate, so that a
// band limit below the rate's own shows.
SweepSettings SuiteSweep(const SuiteSettings& s);

// Lowers the suite and its level check (the settings whose level the check
// plays) by headroomDb: where the server's mix of the channels would raise
// them past full scale (HeadroomDb), a live run plays them that much lower.
void LowerForHeadroom(double headroomDb, SweepSettings& levelCheck, std::vector<float>& suite);

enum class PartKind {
    Silence,     // the noise
    Tone,        // 1 kHz at -1 dBFS on every channel
    LowTone,     // 1 kHz at -60 dBFS on every channel
    Alone,       // 1 kHz at -1 dBFS on one channel, the others silent
    Smpte,       // 60 Hz and 7 kHz at 4:1
    Ccif,        // 19 and 20 kHz at 1:1
    Step,        // a linearity step
    Distortion,  // a tone of the distortion against frequency
};

struct SuitePart {
    PartKind Kind = PartKind::Silence;
    int32_t Channel = -1;  // the one channel that plays, -1 for all
    double Hz = 0.0;
    double LevelDbfs = 0.0;
    int64_t At = 0;  // frames from the suite's start
    int64_t Frames = 0;
};

struct SuiteLayout {
    SweepSettings Sweep;
    int64_t SweepSignalFrames = 0;  // the sweep signal, markers and silences included
    std::vector<SuitePart> Parts;
    int64_t TotalFrames = 0;
};

SuiteLayout SuiteLayoutOf(const SuiteSettings& s);
// The whole suite, frames of Channels samples each.
std::vector<float> MakeSuite(const SuiteSettings& s);

// The suite file's settings text (the signal chunk of the WAVE file), and back.
std::string SuiteText(const SuiteSettings& s);
std::optional<SuiteSettings> ParseSuiteText(const std::string& text);
bool IsSuiteText(const std::string& text);

// The suite as a 32-bit floating-point WAVE file that names its settings,
// put in place only when complete; empty on success, else why it failed.
std::string WriteSuiteFile(const std::string& path, const SuiteSettings& s);

struct SuiteRead {
    bool IsSuite = false;  // the file names a suite (Settings, or Error why it is refused)
    std::optional<SuiteSettings> Settings;
    std::string Error;
};
// A suite file as WriteSuiteFile writes it; a file that names no suite
// gives IsSuite false, so that it can be read as a plain signal.
SuiteRead ReadSuiteFile(const std::string& path);

struct SuiteOptions {
    bool AWeighting = false;  // THD+N A-weighted
    int32_t Smoothing = 0;    // of the sweep's response, 1/N octave; 0 for none
};

// A figure the recording cannot give: its signal lies below the noise or
// outside the band, or the part before it has not decayed where it is
// measured. Figure names its JSON key; At the row's frequency or set level
// where the figure is a list's row.
struct WithheldFigure {
    std::string Figure;
    double At = 0.0;
    std::optional<double> BoundDb;  // the most it can be, where that is known
    std::string Reason;
};

// The entry that withholds the figure (at a row), or nothing.
const WithheldFigure* FindWithheld(const std::vector<WithheldFigure>& w, const std::string& figure,
                                   double at = 0.0);

struct ToneDistortionPoint {
    double Hz = 0.0;
    std::optional<double> ThdDb;   // nothing when no harmonic stands clear of the noise
    std::optional<double> ThdNDb;  // nothing when withheld
};

struct SuiteChannel {
    Tone Fundamental;             // of the -1 dBFS tone
    std::optional<double> ThdDb;  // nothing when no harmonic stands clear of the noise
    double ThdNDb = 0.0;
    double ThdNPercent = 0.0;
    double NoiseDbfs = 0.0;  // RMS against full scale 1.0 within the band
    double NoiseDbfsA = 0.0;
    std::optional<double> DynamicRangeDb;  // nothing when the -60 dBFS tone is lost in the noise
    double SnrDb = 0.0;
    std::optional<double> ImdSmptePercent;
    std::optional<double> ImdCcifDb;
    double FrequencyErrorPpm = 0.0;
    std::vector<std::pair<double, std::optional<double>>> LinearityDb;  // set level, deviation
    // Per step: the deviation's uncertainty from the noise, three standard
    // deviations; nothing where the deviation is nothing.
    std::vector<std::optional<double>> LinearityUncertaintyDb;
    std::vector<ToneDistortionPoint> Distortion;
    // For the plots.
    std::vector<SpectrumPoint> NoiseSpectrum;
    std::vector<SpectrumPoint> ToneSpectrum;
    std::vector<SpectrumPoint> SmpteSpectrum;
    std::vector<SpectrumPoint> CcifSpectrum;
    // The figures withheld; a double among the figures above keeps its
    // reading, an optional one is nothing.
    std::vector<WithheldFigure> Withheld;
};

// Where the undriven channel's noise hides the crosstalk, its figure is the
// most the crosstalk can be, and marked a bound.
struct CrosstalkPoint {
    double Hz = 0.0;
    double LeftToRightDb = 0.0;
    double RightToLeftDb = 0.0;
    bool LeftToRightBound = false;
    bool RightToLeftBound = false;
};

// One check of the path: a field of the JSON and a sentence of the report.
struct PathCheck {
    std::string Field;     // "clipping", "level_change", ...
    bool Warning = false;  // the check found something
    std::string Sentence;
};

struct SuiteResult {
    Analysis Sweep;
    std::vector<SuiteChannel> Channels;
    bool AWeighted = false;
    // The level in the undriven channel against the driven one at 1 kHz;
    // nothing with one channel.
    std::optional<double> CrosstalkLeftToRightDb;
    std::optional<double> CrosstalkRightToLeftDb;
    // Narrow-band by third octaves: each band read while the sweep passes it.
    std::vector<CrosstalkPoint> CrosstalkAcrossBand;
    // The crosstalk at 1 kHz withheld ("crosstalk_db.left_to_right", ...).
    std::vector<WithheldFigure> Withheld;
    std::vector<PathCheck> Path;
    std::vector<double> LevelChangeDb;  // per channel: the -1 dBFS tone's arrival less -1 dB
    std::optional<double> BandLimitHz;  // where the response first falls 3 dB below 1 kHz's
    // A part lost, repeated or gained sound on the way: its figures are
    // withheld, and a live run measures again.
    bool Spoilt = false;
    // What the sound server told of a live run's graph.
    std::optional<ServerGraph> Graph;
};

struct SuiteOutcome {
    std::optional<SuiteResult> Result;
    std::string Error;
    // Refused because the recording lost, repeated or gained sound on the
    // way: measuring again may give a result.
    bool Spoilt = false;
};

SuiteOutcome AnalyseSuite(const SuiteSettings& s, const Audio& recording, const SuiteOptions& options);

// Adds the check of a live run's graph against its streams' format: what
// the sound server told, or that it told nothing.
void AddGraphCheck(SuiteResult& r, const ServerGraph& g, const ServerFormat& stream);

// A live run's recording analysed, with the check of what the server told
// of its graph: the streams play and record the suite's rate and channels
// in 32-bit float.
SuiteOutcome AnalyseLiveSuite(const SuiteSettings& s, const Audio& recording, const SuiteOptions& options,
                              const ServerGraph& graph);

// The figures as a short text, and as one JSON object: the sweep's, with
// the suite's added per channel and at the top.
std::string SuiteSummaryText(const SuiteResult& r);
std::string SuiteJsonText(const SuiteResult& r);

}  // namespace orv::measure
