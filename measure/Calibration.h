#pragma once
// Levels in a unit of the world rather than dBFS: the full scale an input is
// calibrated to, a calibration made from a recording of a reference tone and
// kept with what it was made from, and a microphone's response read from its
// calibration file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::measure {

enum class LevelUnit { Dbfs, DbSpl, Dbu, Dbv, Volts };

// "dBFS", "dBSPL", "dBu", "dBV" or "V".
std::string UnitName(LevelUnit unit);
// The unit of a name as UnitName gives it, in any case (dBu and dBV differ
// in their letter, not its case); nothing for any other name.
std::optional<LevelUnit> UnitNamed(std::string_view name);

inline constexpr double kDbuVolts = 0.7745966692414834;  // sqrt(0.6): 1 mW into 600 ohm
inline constexpr double kDbvVolts = 1.0;
inline constexpr double kDbSplPascals = 20e-6;

// What a full-scale sine (0 dBFS) reads at an input: dB in the unit, or its
// RMS in volts for V. Uncalibrated, 0 dBFS.
struct FullScale {
    LevelUnit Unit = LevelUnit::Dbfs;
    double Value = 0.0;
};

// The full scale of the command line's value and unit; nothing, and why in
// problem, for a value or unit it cannot be.
std::optional<FullScale> ParseFullScale(std::string_view value, std::string_view unit, std::string& problem);

// A level in dBFS (a full-scale sine reads 0) in the full scale's unit: dB,
// or volts for V.
double InUnit(const FullScale& scale, double dbfs);
// The RMS volts of a level in dBu, dBV or V; nothing for dBFS and dB SPL.
std::optional<double> Volts(LevelUnit unit, double value);
// The RMS pressure in pascals of a level in dB SPL.
double Pascals(double dbSpl);

// A calibration made by recording a calibrator: the full scale it gives, and
// what it was made from.
struct ToneCalibration {
    FullScale Scale;
    double Reference = 0.0;  // the calibrator's level, in Scale.Unit
    double ReferenceHz = 1000.0;
    double MeasuredDbfs = 0.0;  // the tone's level as recorded
    std::string Device;
    std::string Date;  // UTC, as UtcNow gives it
};

// One line of JSON that keeps a calibration, and the calibration again;
// nothing, and why in problem, for a text that is not one.
std::string CalibrationText(const ToneCalibration& c);
std::optional<ToneCalibration> ParseCalibrationText(std::string_view text, std::string& problem);

// The limits a calibrator's recording is held to.
inline constexpr double kCalibrationMinSeconds = 0.5;
inline constexpr double kCalibrationFrequencyTolerance = 0.01;  // 1 % of the nominal frequency
inline constexpr double kCalibrationMaxSpreadDb = 0.2;          // between its 100 ms blocks
inline constexpr double kCalibrationMinDominanceDb = 20.0;      // the tone over everything else
inline constexpr double kCalibrationClipLevel = 0.999;

struct CalibrationOutcome {
    std::optional<ToneCalibration> Result;
    std::string Error;  // why the recording gives none
};

// The calibration a recording (one channel) of a calibrator's tone of
// `reference` in `unit` at referenceHz gives, refused with the reason when
// the recording is too short, clipped or silent, or its tone is off
// frequency, unsteady or does not stand out of the noise. Device and Date
// are left for the caller.
CalibrationOutcome CalibrateFromTone(const std::vector<double>& x, int32_t rate, LevelUnit unit,
                                     double reference, double referenceHz = 1000.0);

// A microphone's response, dB against frequency: linear between its points
// over log frequency, held at the table's ends.
class MicResponse {
public:
    // Points with finite values, frequencies above 0 and rising.
    explicit MicResponse(std::vector<std::pair<double, double>> points);
    double DbAt(double hz) const;
    const std::vector<std::pair<double, double>>& Points() const { return points_; }

private:
    std::vector<std::pair<double, double>> points_;
};

struct MicCalRead {
    std::optional<MicResponse> Response;
    std::vector<std::string> Skipped;  // header and comment lines, as printable text
    std::string Error;                 // why there is no response, naming the line
};

// Calibration files larger than this are refused unread.
inline constexpr size_t kMaxMicCalBytes = 1 << 20;

// A calibration file's text: lines "Hz dB" or "Hz dB phase" (numbers apart by
// blanks, commas or semicolons); lines that begin with anything but a number
// (quotes, '*', words such as a sensitivity line) are skipped. A line of a
// number with anything but two or three numbers, a number that is not
// finite, a frequency not above 0, one repeated or lower than the line's
// before are refused, naming the line: a table that goes back in frequency
// is more likely two tables pasted together than one to sort.
MicCalRead ParseMicCal(std::string_view text);
// The same from a regular file of at most kMaxMicCalBytes.
MicCalRead ReadMicCal(const std::string& path);

}  // namespace orv::measure
