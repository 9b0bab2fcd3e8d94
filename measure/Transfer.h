#pragma once
// The transfer function between a reference (the signal sent) and a
// measurement (what came back) from whatever plays: the delay between them
// by correlation, the clocks' drift, and H1 = Gxy / Gxx with the ordinary
// coherence from Hann-windowed blocks, half overlapped. Frequencies the
// reference leaves out, or where the measurement does not follow it, are
// marked and carry no figure in a readout.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/Fft.h"

namespace orv::measure {

inline constexpr size_t kMinTransferFft = 256;
inline constexpr size_t kMaxTransferFft = 262144;
// Fewer blocks make the coherence read high whatever the measurement holds
// (one block always gives 1).
inline constexpr size_t kMinTransferBlocks = 8;
// How far the measurement may lag or lead the reference.
inline constexpr double kMaxDelaySeconds = 2.0;
// Clocks of one nominal rate never differ by more; beyond it the rates
// differ, and no correlation window finds a sharp peak.
inline constexpr double kMaxDriftPpm = 1000.0;
// A point's reference power below this, against the reference's mean power
// per bin within the band, leaves too little to divide by.
inline constexpr double kReferenceFloorDb = -60.0;
// The points' spacing and the band each averages over.
inline constexpr int kPointsPerOctave = 24;

// Sums the cross and auto spectra of block pairs. The caller hands blocks of
// FftSize() samples, the measurement's read the delay's whole samples later
// than the reference's. Planned and sized once: Add neither plans nor
// allocates. One thread at a time.
class TransferAccumulator {
public:
    // averages 0 sums every block since the last Reset; N sums the last N.
    explicit TransferAccumulator(size_t fftSize, size_t averages = 0);
    size_t FftSize() const { return n_; }
    size_t Bins() const { return n_ / 2 + 1; }
    void Add(const double* reference, const double* measured);
    void Reset();
    // The blocks the sums hold.
    size_t Blocks() const;
    // conj(X) Y, |X|^2 and |Y|^2 summed per bin.
    const std::vector<std::complex<double>>& Cross() const { return cross_; }
    const std::vector<double>& ReferencePower() const { return xx_; }
    const std::vector<double>& MeasuredPower() const { return yy_; }

private:
    void Recount();

    size_t n_;
    size_t averages_;
    size_t added_ = 0;
    std::vector<double> window_;
    ForwardPlan plan_;
    std::vector<std::complex<double>> x_;
    std::vector<std::complex<double>> cross_;
    std::vector<double> xx_, yy_;
    // With averages > 0, each held block's spectra, oldest overwritten.
    std::vector<std::complex<double>> ringCross_;
    std::vector<double> ringXx_, ringYy_;
};

enum class PointMark {
    None,
    LowReference,  // the reference carries too little: no figure at all
    LowCoherence,  // measured, but too little of it follows the reference
};

struct TransferPoint {
    double Hz = 0.0;
    std::complex<double> Response;  // H1 with the delay removed
    double Coherence = 0.0;         // |Gxy|^2 / (Gxx Gyy), 0 to 1
    PointMark Mark = PointMark::None;
    double MagnitudeDb() const;
    double PhaseDeg() const;
};

struct TransferEstimate {
    double BinHz = 0.0;
    size_t Blocks = 0;  // those the sums held; with fewer than kMinTransferBlocks every point is marked
    // Every 1/24 octave from 1 kHz across the band from the second bin up,
    // each from the spectra summed over its 1/24 octave (complex values:
    // with the delay removed the phase turns slowly).
    std::vector<TransferPoint> Points;
    // The inverse transform of H1 per bin with the delay removed, FftSize
    // samples, the bins the reference leaves out taken as nothing; what
    // comes before the delay wraps to the end.
    std::vector<double> ImpulseResponse;
};

// The estimate from the sums; `fractionalDelay` is the part of the delay
// the blocks' alignment left (samples, about half of one), taken out as
// phase.
TransferEstimate EstimateTransfer(const TransferAccumulator& sums, int32_t rate, double fractionalDelay);

// The lowest and highest frequency of the longest run of unmarked points;
// nothing when there is none.
std::optional<std::pair<double, double>> CoherentBand(const std::vector<TransferPoint>& points);

struct FoundDelay {
    double Samples = 0.0;   // positive when the measurement lags
    double Strength = 0.0;  // the peak against the envelope's RMS
};

// The delay of measured against reference[from, from + length) within
// +-maxLag samples, to a small part of a sample: the peak of the envelope
// of the correlation weighted by the phase transform (GCC-PHAT), refined
// on its band-limited interpolation. Nothing when no peak stands out.
std::optional<FoundDelay> FindDelay(const std::vector<double>& reference, const std::vector<double>& measured,
                                    size_t from, size_t length, size_t maxLag);

struct TransferSettings {
    size_t FftSize = 16384;
    size_t Averages = 0;  // blocks averaged from the start, 0 for all
};

struct TransferResult {
    int32_t Rate = 0;
    size_t FftSize = 0;
    // The delay the blocks were aligned by; with the drift followed, at the
    // reference's first sample.
    double DelaySamples = 0.0;
    // The measurement's clock against the reference's, positive when it
    // runs fast; nothing when the files are too short to tell, or no delay
    // stands out at their start or end.
    std::optional<double> DriftPpm;
    bool DriftFollowed = false;  // the measurement was read on the reference's time scale
    TransferEstimate Estimate;
};

struct TransferOutcome {
    std::optional<TransferResult> Result;
    std::string Error;
};

// The whole measurement of two recordings at one rate: the delay in three
// stretches (start, middle, end), whose change over time gives the drift.
// A drift that moves the delay by more than a tenth of a sample is
// followed: told first from short stretches, which it smears less, then
// the measurement read on the reference's time scale and the delay found
// there again until it stays put. A delay that does not change evenly is
// refused. Then the blocks averaged.
TransferOutcome AnalyseTransfer(const std::vector<double>& reference, const std::vector<double>& measured,
                                int32_t rate, const TransferSettings& settings);

}  // namespace orv::measure
