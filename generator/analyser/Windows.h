#pragma once
// The analysis windows the live spectrum offers, and their gains.
#include <cstddef>
#include <vector>

namespace orv::analyser {

enum class FftWindow { Hann, BlackmanHarris7, FlatTop, Rectangular };

// The window of n points, periodic (as a block of a stream is cut).
std::vector<double> WindowOf(FftWindow window, size_t n);

}  // namespace orv::analyser
