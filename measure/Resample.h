#pragma once
// Band-limited reading of a signal between its samples, and a signal read
// on a time scale stretched about an anchor.
#include <vector>

namespace orv::measure {

// x at time t (in samples), by a windowed sinc of 64 taps; zero outside x.
double Interpolate(const std::vector<double>& x, double t);

// y[m] = x at anchor + (m - anchor) * scale, as long as x.
std::vector<double> Stretched(const std::vector<double>& x, double anchor, double scale);

}  // namespace orv::measure
