#pragma once
// Octave and fractional-octave bands as IEC 61260-1 defines them (base ten,
// G = 10^(3/10), exact mid-band frequencies from 1 kHz), and the level of a
// recording in each. The filters are Butterworth band-passes made from a
// 6th-order low-pass, applied as their power response in the frequency
// domain: well inside the class 1 limits, their effective bandwidths within
// 0.05 dB of the bands'.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::measure {

inline constexpr double kOctaveRatio = 1.9952623149688795;  // 10^(3/10)

struct OctaveBand {
    double MidHz = 0.0;  // exact
    double LowHz = 0.0;
    double HighHz = 0.0;
    std::string Nominal;  // "31.5", "1k", "1.25k", "16k"; 3 digits for narrower bands
};

// 1, 3, 6, 12 or 24.
bool BandsPerOctaveValid(int bandsPerOctave);

// The exact mid-band frequency of band x (x = 0 is 1 kHz for odd counts,
// the band just above it for even counts).
double BandMidHz(int bandsPerOctave, int x);

// The bands whose mid-band frequencies lie within 20 Hz to 20 kHz (the
// nominal 20 Hz and 20 kHz bands included) and whose upper edges lie below
// half the rate, lowest first.
std::vector<OctaveBand> BandsOf(int bandsPerOctave, int32_t rate);

// The band filter's power response at hz (1 at the mid-band frequency, one
// half at the band's edges).
double BandPower(const OctaveBand& band, int bandsPerOctave, double hz);

// The power on each band of a stretch of samples, as the mean square over
// its length (full scale 1.0) of what passes the band's filter, ringing
// included; `weight` gives a power response to apply on top of it (the
// frequency weighting), nothing for none. What lies more than 200 dB down a
// filter's skirts is left out.
std::vector<double> BandMeanSquares(const std::vector<double>& x, int32_t rate, int bandsPerOctave,
                                    const std::vector<OctaveBand>& bands,
                                    const std::function<double(double)>& weight);

}  // namespace orv::measure
